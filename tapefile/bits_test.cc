/*
 * Checks the packer and the unpacker against a bit-by-bit model built from random runs. The packer
 * must give the model's bytes and last-byte count, whether fed one run at a time or in odd-sized
 * batches through add_runs(). flush() must put only whole bytes and keep the partial one. The
 * unpacker, fed the model's bytes in both bit orders and in odd-sized pieces, must give back each
 * run with its alternating level.
 */
#include "tapefile/bits.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tapefile/runs_testutil.h"

namespace tapefile {
namespace {

// Runs of alternating level, the first high: short ones, ones across a
// 64-sample word, and a few long enough to cross the packer's 16 KiB block.
std::vector<std::uint32_t> some_runs(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint32_t> runs(20000);
  for (auto& r : runs) {
    // About 80 runs in 100 have 1-8 samples, 19 have up to 150 and 1 has up to 20000. The +1 keeps
    // every run non-empty, since an empty run would merge its neighbours in the unpacker's output.
    const auto kind = static_cast<unsigned>(random() % 100);
    r = static_cast<std::uint32_t>(kind < 80   ? random() % 8 + 1
                                   : kind < 99 ? random() % 150 + 1
                                               : random() % 20000 + 1);
  }
  return runs;
}

// The model: every sample one bit, first in time in bit 7 of each byte.
std::vector<unsigned char> packed_by_hand(const std::vector<std::uint32_t>& runs,
                                          std::uint64_t* samples) {
  std::vector<bool> bits;
  unsigned level = 1;
  for (const std::uint32_t r : runs) {
    // Each run adds its samples, and the level flips between runs.
    bits.insert(bits.end(), r, level != 0);
    level ^= 1u;
  }
  *samples = bits.size();
  std::vector<unsigned char> bytes((bits.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Sample i sets bit 7 - i%8 of byte i/8, so sample 9 is 0x40 in byte 1; the unused tail of the
    // last byte stays 0.
    if (bits[i]) bytes[i / 8] = static_cast<unsigned char>(bytes[i / 8] | (0x80u >> (i % 8)));
  }
  return bytes;
}

TEST(BitPacker, PacksRunsOneByOneOrAtOnceAsTheModelDoes) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const std::vector<std::uint32_t> runs = some_runs(seed);
    std::uint64_t samples = 0;
    const std::vector<unsigned char> model = packed_by_hand(runs, &samples);
    for (const bool at_once : {false, true}) {
      std::vector<unsigned char> bytes;
      sink out = bytes_sink(&bytes);
      bit_packer p(&out);
      if (at_once) {
        // In batches of odd sizes; each batch's first level follows on.
        std::size_t i = 0;
        // Batch sizes run 1, 4, 13, 40, 121, 364, 93, ..., so batches end at many points in the
        // run list.
        for (std::size_t n = 1; i < runs.size(); n = n * 3 % 1001 + 1) {
          const std::size_t k = std::min(n, runs.size() - i);
          // Run i is high when i is even, so each batch starts at the level the runs before it
          // left.
          ASSERT_TRUE(p.add_runs(i % 2 == 0 ? 1 : 0, {runs.data() + i, k}));
          i += k;
        }
      } else {
        unsigned level = 1;
        for (const std::uint32_t r : runs) {
          ASSERT_TRUE(p.add(level, r));
          level ^= 1u;
        }
      }
      EXPECT_EQ(p.samples(), samples);
      unsigned last = 0;
      ASSERT_TRUE(p.finish(&last));
      ASSERT_TRUE(out.flush());
      // The last byte holds samples % 8 samples, or 8 when that remainder is 0.
      EXPECT_EQ(last, samples % 8 == 0 ? 8 : samples % 8) << seed;
      EXPECT_TRUE(bytes == model) << seed << " " << at_once;
    }
  }
}

TEST(BitPacker, FlushPutsEveryWholeByteAndKeepsThePartOne) {
  // 13 samples: 1111 0000 0111 1, then 0; flushed after each run.
  std::vector<unsigned char> bytes;
  sink out = bytes_sink(&bytes);
  bit_packer p(&out);
  ASSERT_TRUE(p.add(1, 4));
  ASSERT_TRUE(p.add(0, 5));
  ASSERT_TRUE(p.flush());
  EXPECT_EQ(p.partial_bits(), 1u);
  // After 9 samples, one whole byte (0xf0) is put, and one low sample is kept, giving 0x00.
  EXPECT_EQ(p.partial_byte(), 0x00);
  ASSERT_TRUE(p.add(1, 4));
  ASSERT_TRUE(p.flush());
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(bytes, (std::vector<unsigned char>{0xf0}));
  EXPECT_EQ(p.partial_bits(), 5u);
  // The kept low sample and four high ones, left-aligned, give 01111000, which is 0x78. They make
  // no whole byte, so the second flush put nothing more.
  EXPECT_EQ(p.partial_byte(), 0x78);
}

TEST(BitUnpacker, GivesTheRunsOfTheBytesInEitherOrder) {
  const std::vector<std::uint32_t> runs = some_runs(4);
  std::uint64_t samples = 0;
  const std::vector<unsigned char> bytes = packed_by_hand(runs, &samples);
  for (const bool msb : {true, false}) {
    std::vector<unsigned char> fed = bytes;
    if (!msb) {
      for (auto& b : fed) {
        const unsigned v = b;
        unsigned r = 0;
        // Bit i moves to bit 7 - i, giving the lsb-first form of the same samples.
        for (unsigned i = 0; i < 8; ++i) r |= ((v >> i) & 1u) << (7u - i);
        b = static_cast<unsigned char>(r);
      }
    }
    timed_keeper kept;
    bit_unpacker u(8000, msb, &kept);
    // In pieces of odd sizes, the last byte's samples only as far as the tape goes.
    const std::size_t whole = samples / 8;
    // Piece sizes run 1, 8, 57, 400, 2801, 4599, ..., so runs cross piece ends and must still come
    // out whole.
    for (std::size_t i = 0, n = 1; i < whole; n = n * 7 % 5003 + 1) {
      const std::size_t k = std::min(n, whole - i);
      ASSERT_TRUE(u.feed({fed.data() + i, k}));
      i += k;
    }
    if (samples % 8 != 0) {
      // The model's last byte holds the tail samples, so only that many of its bits are fed.
      ASSERT_TRUE(u.feed_partial(fed.back(), static_cast<unsigned>(samples % 8)));
    }
    ASSERT_TRUE(u.finish());
    // Equal counts show no run was split or merged across pieces, batches or the partial byte.
    ASSERT_EQ(kept.runs.size(), runs.size()) << msb;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(kept.runs[i].ticks, runs[i]) << msb << " run " << i;
      ASSERT_EQ(kept.runs[i].level, i % 2 == 0 ? 1u : 0u) << msb << " run " << i;
    }
  }
}

}  // namespace
}  // namespace tapefile
