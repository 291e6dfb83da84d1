// The run packer against literal bytes, in both bit orders.
#include "decode/run_packer.h"

#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace decode {
namespace {

using tapeimage::bit_order;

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

}  // namespace
}  // namespace decode
