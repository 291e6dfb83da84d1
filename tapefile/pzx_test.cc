/*
 * Tests PZX reading on hand-built block bytes placed after a fixed PZXT header. The tests check
 * the runs and block list that read_pzx gives, its error texts, and the exact bytes that
 * pzx_writer puts out for given runs.
 */
#include "tapefile/pzx.h"

#include <gtest/gtest.h>

#include "tapefile/runs_testutil.h"

namespace tapefile {
namespace {

using bytes = std::vector<unsigned char>;

// A PZXT block of size 2 holding version 1.0, the same header that the writer puts first.
const bytes pzxt = {'P', 'Z', 'X', 'T', 2, 0, 0, 0, 1, 0};

struct read_result {
  outcome o;
  file_info info;
  std::vector<timed> runs;
};

read_result read(const bytes& blocks) {
  bytes file = pzxt;
  file.insert(file.end(), blocks.begin(), blocks.end());
  read_result r;
  source in = bytes_source(file);
  timed_keeper kept;
  r.o = read_pzx(in, &kept, &r.info);
  r.runs = kept.runs;
  return r;
}

constexpr std::uint32_t T = tstate_clock;

TEST(PzxRead, ReadsPulsesDataAndPauses) {
  const read_result
      r =
          read(
              {
                  'P',  'U',  'L',  'S',  16,   0,    0,    0, 0x03, 0x80, 0xe8, 0x03,  // 3 x 1000
                  0x00, 0x00,                                                           // 0: a flip
                  0x01, 0x80, 0x01, 0x80, 0x00, 0x00,  // 1 x 0x10000, long form
                  0x00, 0x80, 0x34, 0x12,              // 0x1234, long form without a count
                  'D',  'A',  'T',  'A',  16,   0,    0,    0, 3,    0,    0,    0x80, 50,
                  0,    2,    1,                       // 3 bits from high, tail 50, p0 2, p1 1
                  100,  0,    100,  0,    0x2c, 0x01,  // 0: 100 100; 1: 300
                  0xa0,                                // 1 0 1
                  0,                                   // a spare byte in the block
                  'B',  'R',  'W',  'S',  2,    0,    0,    0, 'h',  'i',  'P',  'A',  'U',
                  'S',  4,    0,    0,    0,    0x58, 0x1b, 0, 0x80,  // 7000 high
              });
  ASSERT_TRUE(r.o.ok) << r.o.why;
  // Trace: after the 0 pulse flips the level, 0x10000 is low. DATA's 3 bits start high with p0 =
  // 100,100 and p1 = 300, giving 300 high, 100 low, 100 high, 300 low, then the tail of 50 high.
  EXPECT_EQ(r.runs, (std::vector<timed>{{0, 1000, T},
                                        {1, 1000, T},
                                        {0, 1000, T},
                                        {0, 0x10000, T},
                                        {1, 0x1234, T},
                                        {1, 300, T},
                                        {0, 100, T},
                                        {1, 100, T},
                                        {0, 300, T},
                                        {1, 50, T},
                                        {1, 7000, T}}));
  // The five blocks are PZXT, PULS, DATA, BRWS and PAUS; the spare DATA byte and the BRWS text are
  // skipped.
  ASSERT_EQ(r.info.blocks.size(), 5u);
  EXPECT_EQ(r.info.blocks[3].id, "BRWS");
  EXPECT_FALSE(r.info.blocks[3].rendered);
  EXPECT_EQ(r.info.version, "1.0");
}

TEST(PzxRead, DamageIsSaid) {
  // A 3-byte body: the second word has only 1 byte left.
  EXPECT_EQ(read({'P', 'U', 'L', 'S', 3, 0, 0, 0, 1, 0, 2}).o.why,
            "a pulse runs past its block's end");
  // The size is 4, but the file holds only 2 bytes of body.
  EXPECT_EQ(read({'P', 'U', 'L', 'S', 4, 0, 0, 0, 1, 0}).o.why, "the file ends inside a block");
  // 9 bits need 2 bytes, and the body has none left after its 8-byte fixed part.
  EXPECT_EQ(read({'D', 'A', 'T', 'A', 8, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0}).o.why,
            "a data block's bits run past its end");
  const bytes no_header = {'P', 'U', 'L', 'S', 0, 0, 0, 0};
  source in = bytes_source(no_header);
  timed_keeper kept;
  file_info info;
  EXPECT_EQ(read_pzx(in, &kept, &info).why, "not a PZX file");
}

TEST(PzxWrite, CountsRepeatsWritesLongPulsesLongAndStartsLow) {
  bytes file;
  sink out = bytes_sink(&file);
  pzx_writer w(&out, 35000);  // 100 T-states a sample
  ASSERT_TRUE(w.run(1, 2));
  ASSERT_TRUE(w.run(0, 2));
  ASSERT_TRUE(w.run(1, 2));
  ASSERT_TRUE(w.run(0, 700000));
  ASSERT_TRUE(w.finish());
  bytes expected = pzxt;
  // At 100 T-states a sample, the first run is high, so a 0 pulse flips the new block's low start.
  // The three runs of 200 share one count word, and 700000 samples is 70000000 T-states in the
  // long form.
  const bytes puls = {'P',  'U',  'L',  'S',  12,   0,   0, 0, 0x00, 0x00,  // 0: start high
                      0x03, 0x80, 0xc8, 0x00,                               // 3 x 200
                      0x01, 0x80, 0x2c, 0x84, 0x80, 0x1d};                  // 70000000
  expected.insert(expected.end(), puls.begin(), puls.end());
  EXPECT_EQ(file, expected);
}

TEST(PzxWrite, RoundsOnTheRunningTotal) {
  // 44100 Hz: one sample is 79.37 T-states; three are 238.1.
  bytes file;
  sink out = bytes_sink(&file);
  pzx_writer w(&out, 44100);
  ASSERT_TRUE(w.run(0, 1));
  ASSERT_TRUE(w.run(1, 1));
  ASSERT_TRUE(w.run(0, 1));
  ASSERT_TRUE(w.finish());
  // Edges at 79.4 -> 79, 158.7 -> 159, 238.1 -> 238: 79, 80, 79.
  EXPECT_EQ(bytes(file.begin() + 18, file.end()), (bytes{79, 0, 80, 0, 79, 0}));
}

}  // namespace
}  // namespace tapefile
