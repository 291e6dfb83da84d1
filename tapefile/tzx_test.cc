/*
 * Checks the TZX reader and writer against byte strings built by hand. read() puts the 10-byte
 * header before a test's blocks, runs read_tzx into a timed_keeper, and returns the outcome, the
 * file_info and the kept runs. Expected runs are written as level, length and clock. The writer
 * tests compare whole output files byte for byte, and most write the same runs twice: once run by
 * run and once as a batch.
 */
#include "tapefile/tzx.h"

#include <gtest/gtest.h>

#include "tapefile/runs_testutil.h"

namespace tapefile {
namespace {

using bytes = std::vector<unsigned char>;

const bytes header = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1a, 1, 20};

struct read_result {
  outcome o;
  file_info info;
  std::vector<timed> runs;
};

// A test gives only the bytes after the header. The outcome is kept even when reading failed, so
// the damage tests can check why.
read_result read(const bytes& blocks) {
  bytes file = header;
  file.insert(file.end(), blocks.begin(), blocks.end());
  read_result r;
  source in = bytes_source(file);
  timed_keeper kept;
  r.o = read_tzx(in, &kept, &r.info);
  r.runs = kept.runs;
  return r;
}

// Runs of the pulse blocks are counted in T-states and carry this clock. Runs of a 0x15 or 0x18
// block carry that block's own sample rate instead.
constexpr std::uint32_t T = tstate_clock;

TEST(TzxRead, RendersPulseBlocksLevelsAndDirectRecordings) {
  // The 0x15 block stores 70 T-states a sample, so it plays at 3500000 / 70 = 50000 Hz. Its 2 data
  // bytes, with 4 bits used in the last, hold 8 + 4 samples.
  const read_result r = read({
      0x2B, 1,    0,    0,    0,    1,                          // level high
      0x12, 0xe8, 0x03, 2,    0,                                // 2 x 1000
      0x13, 2,    0xf4, 0x01, 0x58, 0x02,                       // 500, 600
      0x20, 2,    0,                                            // 2 ms
      0x30, 3,    'a',  'b',  'c',                              // text
      0x15, 70,   0,    0,    0,    4,    2, 0, 0, 0xf0, 0xa0,  // 12 samples at 50000 Hz
  });
  ASSERT_TRUE(r.o.ok) << r.o.why;
  // The tone starts low because its first edge flips the high level the 0x2B set. The pause's
  // first 1 ms (3500 T-states) stays high and comes out as a run of its own after the 600 pulse.
  // The bytes 0xf0 0xa0 read as 11110000 1010.
  EXPECT_EQ(r.runs, (std::vector<timed>{{0, 1000, T},
                                        {1, 1000, T},
                                        {0, 500, T},
                                        {1, 600, T},
                                        {1, 3500, T},
                                        {0, 3500, T},
                                        {1, 4, 50000},
                                        {0, 4, 50000},
                                        {1, 1, 50000},
                                        {0, 1, 50000},
                                        {1, 1, 50000},
                                        {0, 1, 50000}}));
  EXPECT_EQ(r.info.version, "1.20");
  EXPECT_EQ(r.info.rate, 50000u);
  // Tone and sequence 2 + 2, the recording's 6 runs; pauses are none.
  EXPECT_EQ(r.info.pulses, 10u);
  // The list counts the skipped text block too. blocks[4] is the 0x30: it is listed but not
  // rendered.
  ASSERT_EQ(r.info.blocks.size(), 6u);
  EXPECT_EQ(r.info.blocks[4].id, "0x30");
  EXPECT_EQ(r.info.blocks[4].name, "text description");
  EXPECT_FALSE(r.info.blocks[4].rendered);
  EXPECT_TRUE(r.info.blocks[5].rendered);
}

TEST(TzxRead, RendersDataBlocksWithTheirTimings) {
  // 0x10: one byte 0x00 (a header flag: 8063 pilot pulses), pause 1 ms.
  const read_result standard = read({0x10, 1, 0, 1, 0, 0x00});
  ASSERT_TRUE(standard.o.ok) << standard.o.why;
  // The runs are 8063 pilot pulses, 2 sync pulses and 16 bit pulses for eight zero bits, plus one
  // pause run. A 1 ms pause is all high, so no low part is left.
  ASSERT_EQ(standard.runs.size(), 8063u + 2 + 16 + 1);
  std::uint64_t total = 0;
  for (const timed& t : standard.runs) total += t.ticks;
  EXPECT_EQ(total, 8063u * 2168 + 667 + 735 + 16 * 855 + 3500);
  // A data flag of 0xFF: 3223 pilot pulses.
  EXPECT_EQ(read({0x10, 0, 0, 1, 0, 0xff}).runs.size(), 3223u + 2 + 16);
  // 0x14: bits 1 0 1 (3 used), zero 100, one 200.
  const read_result pure = read({0x14, 100, 0, 200, 0, 3, 0, 0, 1, 0, 0, 0xa0});
  // 0xa0 is 10100000. With 3 bits used, only 1 0 1 are rendered, each bit as two pulses of its
  // length. The first pulse is high, after the edge from the low starting level.
  ASSERT_TRUE(pure.o.ok) << pure.o.why;
  EXPECT_EQ(pure.runs,
            (std::vector<timed>{
                {1, 200, T}, {0, 200, T}, {1, 100, T}, {0, 100, T}, {1, 200, T}, {0, 200, T}}));
  // 0x11: pilot 10 x 2, sync 3 and 4, bit 1 of 5/6 (1 used).
  const read_result turbo =
      read({0x11, 10, 0, 3, 0, 4, 0, 5, 0, 6, 0, 2, 0, 1, 0, 0, 1, 0, 0, 0x80});
  ASSERT_TRUE(turbo.o.ok) << turbo.o.why;
  // A pilot count of 2 gives one pulse of 10 at each level. The single used bit of 0x80 is a 1, so
  // it gives two pulses of 6.
  EXPECT_EQ(turbo.runs, (std::vector<timed>{
                            {1, 10, T}, {0, 10, T}, {1, 3, T}, {0, 4, T}, {1, 6, T}, {0, 6, T}}));
}

TEST(TzxRead, ReadsACswBlockAtTheLevelSetBeforeIt) {
  // The body is a length of 12 (10 + 2 data bytes), pause 0, rate 0x5622 = 22050, compression 1
  // (RLE) and a pulse count of 3, but only the pulses 7 and 9 follow. The first run is low, the
  // level the 0x2B set. The mismatch in count is a warning, not a failure.
  const read_result r = read({0x2B, 1,  0, 0, 0, 0,  // low
                              0x18, 12, 0, 0, 0, 0, 0, 0x22, 0x56, 0, 1, 3, 0, 0, 0, 7, 9});
  ASSERT_TRUE(r.o.ok) << r.o.why;
  EXPECT_EQ(r.runs, (std::vector<timed>{{0, 7, 22050}, {1, 9, 22050}}));
  EXPECT_EQ(r.info.warnings,
            (std::vector<std::string>{"a CSW recording block counts 3 pulses, its data holds 2"}));
}

TEST(TzxRead, DamageIsSaidAndUnknownBlocksSkipped) {
  // The sequence announces 3 lengths but holds only 2.
  EXPECT_EQ(read({0x13, 3, 1, 0, 2, 0}).o.why, "the file ends inside a block");
  EXPECT_EQ(read({0x15, 0, 0, 0, 0, 8, 1, 0, 0, 0xff}).o.why,
            "a direct recording of 0 T-states a sample");
  // The length field says 12, but only 11 body bytes follow it.
  EXPECT_EQ(read({0x18, 12, 0, 0, 0, 0, 0, 0x22, 0x56, 0, 1, 2, 0, 0, 0, 7}).o.why,
            "the file ends inside a block");
  // The bytes after 0x99 form a 4-byte length of 2 and then two body bytes. The reader skips them
  // and still renders the 0x12 that follows as its one run.
  const read_result unknown = read({0x99, 2, 0, 0, 0, 1, 2, 0x12, 1, 0, 1, 0});
  ASSERT_TRUE(unknown.o.ok) << unknown.o.why;
  EXPECT_EQ(unknown.runs.size(), 1u);
  EXPECT_EQ(unknown.info.blocks[0].id, "0x99");
  EXPECT_FALSE(unknown.info.blocks[0].rendered);
}

TEST(TzxWrite, WritesADirectRecording) {
  bytes file;
  sink out = bytes_sink(&file);
  bytes expected = header;
  // 70 T-states for 50000 Hz, no pause, 4 bits used, 2 bytes. The runs 4, 4, 1, 3, starting high,
  // give 11110000 1000, which is 0xf0 0x80.
  const bytes block = {0x15, 70, 0, 0, 0, 4, 2, 0, 0, 0xf0, 0x80};
  expected.insert(expected.end(), block.begin(), block.end());
  // Run by run, and as one batch.
  for (const bool batch : {false, true}) {
    file.clear();
    sink fresh = bytes_sink(&file);
    tzx_writer w(&fresh, 50000, tzx_block::direct, csw_compression::zrle);
    const std::vector<std::uint32_t> runs = {4, 4, 1, 3};
    // runs() takes the first level and alternates it, which matches the levels the loop below
    // passes to run() one by one.
    if (batch) {
      ASSERT_TRUE(w.runs(1, runs));
    } else {
      for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_TRUE(w.run(i % 2 ? 0 : 1, runs[i]));
    }
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(file, expected) << batch;
    // 50000 Hz is exactly 70 T-states, so there is nothing to note.
    EXPECT_EQ(w.rate_note(), "");
  }
  // These writers are built only to read their rate notes; nothing is written through out.
  tzx_writer cd(&out, 44100, tzx_block::direct, csw_compression::zrle);
  // 3500000 / 44100 is about 79.4, stored as 79. The note gives the rate that then plays back and
  // its error.
  EXPECT_EQ(cd.rate_note(), "44100 Hz stored as 79 T-states a sample (44303 Hz, +0.46 %)");
  tzx_writer low(&out, 48000, tzx_block::direct, csw_compression::zrle);
  EXPECT_EQ(low.rate_note(), "48000 Hz stored as 73 T-states a sample (47945 Hz, -0.11 %)");
}

TEST(TzxWrite, StartsANewDirectBlockEach16MiB) {
  bytes file;
  sink out = bytes_sink(&file);
  tzx_writer w(&out, 50000, tzx_block::direct, csw_compression::zrle);
  // The first block fills up at 0xffffff bytes, the largest 3-byte length. The last 3 samples go
  // to a second block as one byte, 0xe0, with 3 bits used.
  ASSERT_TRUE(w.run(1, std::uint64_t{0xffffff} * 8 + 3));
  ASSERT_TRUE(w.finish());
  // The file is the 10-byte header, two 9-byte block headers, the 0xffffff full bytes and the
  // second block's one byte.
  ASSERT_EQ(file.size(), 10u + 9 + 0xffffff + 9 + 1);
  EXPECT_EQ(bytes(file.begin() + 10, file.begin() + 19),
            (bytes{0x15, 70, 0, 0, 0, 8, 0xff, 0xff, 0xff}));
  const auto second = file.begin() + 19 + 0xffffff;
  EXPECT_EQ(bytes(second, file.end()), (bytes{0x15, 70, 0, 0, 0, 3, 1, 0, 0, 0xe0}));
  // A batch of runs that crosses the block's end: 2 samples left in it,
  // then 0 once, 1 twice (one in each block), 0 three times.
  file.clear();
  sink fresh = bytes_sink(&file);
  tzx_writer b(&fresh, 50000, tzx_block::direct, csw_compression::zrle);
  // This run leaves the first block 2 samples short. Its last byte becomes six high samples, then
  // 0 and the first 1, so 11111101 = 0xfd. The second block gets the other 1 and three 0s: 1000 =
  // 0x80, with 4 bits used.
  ASSERT_TRUE(b.run(1, std::uint64_t{0xffffff} * 8 - 2));
  ASSERT_TRUE(b.runs(0, std::vector<std::uint32_t>{1, 2, 3}));
  ASSERT_TRUE(b.finish());
  ASSERT_EQ(file.size(), 10u + 9 + 0xffffff + 9 + 1);
  EXPECT_EQ(bytes(file.begin() + 10, file.begin() + 19),
            (bytes{0x15, 70, 0, 0, 0, 8, 0xff, 0xff, 0xff}));
  EXPECT_EQ(file[19 + 0xffffff - 2], 0xff);
  EXPECT_EQ(file[19 + 0xffffff - 1], 0xfd);
  EXPECT_EQ(bytes(file.begin() + 19 + 0xffffff, file.end()),
            (bytes{0x15, 70, 0, 0, 0, 4, 1, 0, 0, 0x80}));
}

TEST(TzxWrite, WritesALevelAndACswBlock) {
  bytes file;
  bytes expected = header;
  // A 0x2B sets the first level high. Then comes the 0x18 block with rate 22050, compression 1 for
  // RLE, a pulse count of 2 and the RLE bytes 7 and 9.
  const bytes blocks = {0x2B, 1,    0,    0, 0, 1, 0x18, 12, 0, 0, 0, 0,
                        0,    0x22, 0x56, 0, 1, 2, 0,    0,  0, 7, 9};
  expected.insert(expected.end(), blocks.begin(), blocks.end());
  for (const bool batch : {false, true}) {
    file.clear();
    sink fresh = bytes_sink(&file);
    tzx_writer w(&fresh, 22050, tzx_block::csw, csw_compression::rle);
    if (batch) {
      ASSERT_TRUE(w.runs(1, std::vector<std::uint32_t>{7, 9}));
    } else {
      ASSERT_TRUE(w.run(1, 7));
      ASSERT_TRUE(w.run(0, 9));
    }
    ASSERT_TRUE(w.finish());
    EXPECT_EQ(file, expected) << batch;
  }
}

}  // namespace
}  // namespace tapefile
