// The run packer against literal bytes, in both bit orders.
#include "decode/run_packer.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

using tapeimage::bit_order;

// Each case appends its runs in order, then calls finish, and expects the given bytes in each bit
// order. For example, runs 1×3, 0×6, 1×1 make samples 11100000 and then 01, which is padded to
// 0xe0 0x40 in MSB order or 0x07 0x02 in LSB order.
TEST(RunPacker, PacksRunsInEitherBitOrder) {
  const struct {
    std::vector<std::pair<unsigned, std::uint64_t>> runs;
    std::vector<unsigned char> msb, lsb;
  } cases[] = {
      {{{1, 1}}, {0x80}, {0x01}},
      {{{0, 3}, {1, 2}}, {0x18}, {0x18}},
      {{{1, 3}, {0, 6}, {1, 1}}, {0xe0, 0x40}, {0x07, 0x02}},
      {{{0, 7}, {1, 10}}, {0x01, 0xff, 0x80}, {0x80, 0xff, 0x01}},
      {{{1, 64}}, std::vector<unsigned char>(8, 0xff), std::vector<unsigned char>(8, 0xff)},
      {{{0, 63}, {1, 66}},
       {0, 0, 0, 0, 0, 0, 0, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x80},
       {0, 0, 0, 0, 0, 0, 0, 0x80, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {{{1, 129}, {0, 1}},
       std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0x80},
       std::vector<unsigned char>{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                  0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    for (const bit_order order : {bit_order::msb_first, bit_order::lsb_first}) {
      run_packer packer(order);
      std::vector<unsigned char> out;
      for (const auto& [level, count] : c.runs) packer.append(level, count, &out);
      packer.finish(&out);
      EXPECT_EQ(out, order == bit_order::msb_first ? c.msb : c.lsb) << c.runs.size() << " runs";
    }
  }
}

// The packer output is compared with a model that sets one bit per sample, using a fixed-seed LCG
// so every run is reproducible.
TEST(RunPacker, PacksLongSequencesOfRunsAsOneSampleAtATime) {
  // Runs of 0 to 200 samples, mostly pulse-like, against a model that sets
  // one bit a sample.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const bit_order order : {bit_order::msb_first, bit_order::lsb_first}) {
    run_packer packer(order);
    std::vector<unsigned char> out;
    std::vector<unsigned char> want;
    std::uint64_t samples = 0;
    for (int r = 0; r < 5000; ++r) {
      const unsigned level = next() & 1u;
      // A quarter of the runs are up to 200 samples, long enough to cross whole words through the
      // long path. A count of 0 is possible too: `count - 1` wraps around, which sends it to the
      // long path, and that path returns at once.
      const std::uint64_t count = next() % 4 == 0 ? next() % 201 : next() % 24;
      packer.append(level, count, &out);
      for (std::uint64_t i = 0; i < count; ++i, ++samples) {
        // A new zero byte is started every 8 samples, so the model's unfilled low bits match the 0
        // padding that finish adds.
        if (samples % 8 == 0) want.push_back(0);
        const unsigned bit = order == bit_order::msb_first ? 7 - samples % 8 : samples % 8;
        if (level != 0) want.back() = static_cast<unsigned char>(want.back() | (1u << bit));
      }
      // Whole bytes are out as soon as they are complete.
      ASSERT_EQ(out.size(), samples / 64 * 8) << r;
    }
    // Finishing flushes the up to 63 samples still held, so the totals must match exactly.
    packer.finish(&out);
    EXPECT_TRUE(out == want);
  }
}

}  // namespace
}  // namespace decode
