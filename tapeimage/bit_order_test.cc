/*
 * Checks the sample order within a byte and the bit order detector on signals made up for the
 * test. Helpers build sample sequences (square waves, pulses of random lengths, random bits), and
 * pack() turns them into bytes in a chosen order, so each test knows the right answer. The
 * detector tests cover signals whose order it must find, signals where both readings look alike
 * and it must stay at the default, skipping leading silence, stopping at the first decision or at
 * the look limit, and input fed in pieces of any size.
 */
#include "tapeimage/bit_order.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tapeimage {
namespace {

// Packs samples (time order, 0 or 1) eight to a byte: the first sample of a
// byte goes to mask 0x80 when `msb`, else to mask 0x01. A trailing partial
// byte is dropped.
std::vector<unsigned char> pack(const std::vector<int>& samples, bool msb) {
  // The vector holds whole bytes only, so the loop stops at bytes.size() * 8 and leaves the
  // remaining samples out.
  std::vector<unsigned char> bytes(samples.size() / 8);
  for (std::size_t i = 0; i < bytes.size() * 8; ++i) {
    if (samples[i] == 0) continue;
    const unsigned bit = static_cast<unsigned>(i % 8);
    // Sample i goes to bit i % 8 of byte i / 8, counted from 0x80 down when msb and from 0x01 up
    // otherwise. For example, sample 9 packed msb is mask 0x40 of byte 1.
    bytes[i / 8] = static_cast<unsigned char>(bytes[i / 8] | (msb ? 0x80u >> bit : 1u << bit));
  }
  return bytes;
}

// A square wave of period num/den samples (high for the first half of each
// period), starting `phase` samples in: `count` samples.
std::vector<int> square(std::uint64_t num, std::uint64_t den, std::uint64_t phase,
                        std::size_t count) {
  std::vector<int> samples(count);
  // Adding 1 before % 2 makes even half-periods high. For num 3, den 1 and phase 0, 2k/3 floors to
  // 0, 0, 1, 2, 2, 3, so the samples run 1 1 0 1 1 0. A den of 2 allows half-sample periods such
  // as 7.5.
  for (std::size_t k = 0; k < count; ++k) {
    // Half-periods passed at sample k: floor(2 (k + phase) den / num).
    samples[k] = static_cast<int>((2 * (k + phase) * den / num + 1) % 2);
  }
  return samples;
}

// Pulses of random whole lengths from `lengths`, as a tape's data blocks.
std::vector<int> pulses(std::vector<int> lengths, std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> samples;
  // The level starts high and flips after every pulse. The resize below cuts off the last pulse.
  int level = 1;
  while (samples.size() < count) {
    // The seeded mt19937 makes each seed give the same lengths on every run.
    const int n = lengths[random() % lengths.size()];
    samples.insert(samples.end(), static_cast<std::size_t>(n), level);
    level ^= 1;
  }
  samples.resize(count);
  return samples;
}

std::vector<int> random_bits(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<int> samples(count);
  // Each sample is the low bit of its own draw.
  for (auto& s : samples) s = static_cast<int>(random() & 1u);
  return samples;
}

TEST(BitOrder, SamplesOfAByteInEitherOrder) {
  const struct {
    unsigned char byte;
    std::array<std::uint8_t, 8> msb;
    std::array<std::uint8_t, 8> lsb;
  } cases[] = {
      {0x00, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {0xff, {1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}},
      {0x80, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1}},
      {0x01, {0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0}},
      {0xc5, {1, 1, 0, 0, 0, 1, 0, 1}, {1, 0, 1, 0, 0, 0, 1, 1}},
      {0x3a, {0, 0, 1, 1, 1, 0, 1, 0}, {0, 1, 0, 1, 1, 1, 0, 0}},
  };
  // Each case is checked in both directions and in both orders. For example, 0xc5 is 1 1 0 0 0 1 0
  // 1 MSB first, and the same samples reversed LSB first.
  for (const auto& c : cases) {
    EXPECT_EQ(unpack_samples(c.byte, bit_order::msb_first), c.msb) << int{c.byte};
    EXPECT_EQ(unpack_samples(c.byte, bit_order::lsb_first), c.lsb) << int{c.byte};
    EXPECT_EQ(pack_samples(c.msb, bit_order::msb_first), c.byte) << int{c.byte};
    EXPECT_EQ(pack_samples(c.lsb, bit_order::lsb_first), c.byte) << int{c.byte};
  }
  EXPECT_EQ(reverse_bits(0x01), 0x80);
  EXPECT_EQ(reverse_bits(0xc5), 0xa3);
  // For all 256 bytes, reversing twice gives the byte back. Reading the reversed byte LSB first
  // gives the same samples as the byte read MSB first.
  for (unsigned b = 0; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    EXPECT_EQ(reverse_bits(reverse_bits(byte)), byte);
    EXPECT_EQ(unpack_samples(reverse_bits(byte), bit_order::lsb_first),
              unpack_samples(byte, bit_order::msb_first));
  }
  EXPECT_STREQ(bit_order_name(bit_order::msb_first), "msb");
  EXPECT_STREQ(bit_order_name(bit_order::lsb_first), "lsb");
  EXPECT_EQ(default_bit_order, bit_order::msb_first);
}

TEST(BitOrder, FoundFromSignalsWhoseOrderShows) {
  // At 8 samples a byte this is 200 KiB of stream, under the 384 KiB look limit, so the detector
  // sees the whole signal unless it decides sooner.
  constexpr std::size_t kSamples = 8 * 200 * 1024;
  // Under the wrong order, a boundary pairs samples 15 apart. For periods 3, 5 and 15 those
  // samples are always equal, so that reading shows no changes at boundaries. Only comparing each
  // reading with the change rate within bytes tells the orders apart.
  const struct {
    const char* what;
    std::vector<int> samples;
  } cases[] = {
      // "Fewest changes" picks the wrong order for periods that divide 15.
      {"period 3", square(3, 1, 0, kSamples)},
      {"period 3, phase 1", square(3, 1, 1, kSamples)},
      {"period 5", square(5, 1, 2, kSamples)},
      {"period 7.5", square(15, 2, 0, kSamples)},
      {"period 7.5, phase 4", square(15, 2, 4, kSamples)},
      {"period 15", square(15, 1, 3, kSamples)},
      {"period 6", square(6, 1, 0, kSamples)},
      {"period 10", square(10, 1, 1, kSamples)},
      {"period 22", square(22, 1, 5, kSamples)},
      {"period 30", square(30, 1, 0, kSamples)},
      {"period 54", square(54, 1, 7, kSamples)},
      {"period 12.5", square(25, 2, 0, kSamples)},
      {"pulses of 11 and 22 samples", pulses({11, 22}, kSamples, 1)},
      {"pulses of 4 to 40 samples", pulses({4, 9, 17, 25, 40}, kSamples, 2)},
  };
  for (const auto& c : cases) {
    for (const bool msb : {true, false}) {
      const bit_order want = msb ? bit_order::msb_first : bit_order::lsb_first;
      // Each signal is packed in both orders and must be found as the order it was packed in.
      const bit_order_finding f = find_bit_order(pack(c.samples, msb));
      EXPECT_TRUE(f.found) << c.what << (msb ? ", msb" : ", lsb") << ": z " << f.z;
      EXPECT_EQ(f.order, want) << c.what << (msb ? ", msb" : ", lsb");
    }
  }
}

TEST(BitOrder, UndeterminedWhenBothOrdersLookAlike) {
  constexpr std::size_t kSamples = 8 * 200 * 1024;
  // Silence never ends the leading silence, so nothing is counted. Periods 2, 4, 8 and 16 all
  // divide 16, so every byte boundary meets the wave at the same phases, and the test expects both
  // readings to look alike there.
  const struct {
    const char* what;
    std::vector<int> samples;
  } cases[] = {
      {"silence, low", std::vector<int>(kSamples, 0)},
      {"silence, high", std::vector<int>(kSamples, 1)},
      {"random bits", random_bits(kSamples, 7)},
      {"random bits, another seed", random_bits(kSamples, 8)},
      {"period 2", square(2, 1, 0, kSamples)},
      {"period 4", square(4, 1, 0, kSamples)},
      {"period 4, phase 1", square(4, 1, 1, kSamples)},
      {"period 8, phase 3", square(8, 1, 3, kSamples)},
      {"period 16", square(16, 1, 0, kSamples)},
      {"period 16, phase 4", square(16, 1, 4, kSamples)},
      {"period 16, phase 9", square(16, 1, 9, kSamples)},
      {"nothing at all", {}},
  };
  for (const auto& c : cases) {
    for (const bool msb : {true, false}) {
      const bit_order_finding f = find_bit_order(pack(c.samples, msb));
      EXPECT_FALSE(f.found) << c.what << (msb ? ", msb" : ", lsb") << ": z " << f.z;
      // An undetermined finding keeps the default order, MSB first.
      EXPECT_EQ(f.order, bit_order::msb_first) << c.what;
    }
  }
}

TEST(BitOrder, SkipsLeadingSilenceAndLooksNoFurtherThanNeeded) {
  // A minute of silence at 44100 Hz, then a clear signal in LSB-first order.
  std::vector<unsigned char> stream(330750, 0x00);
  stream.insert(stream.end(), 1000, 0xff);
  // A period-3 wave packed LSB first, 100000 bytes long.
  const auto signal = pack(square(3, 1, 0, 8 * 100000), false);
  stream.insert(stream.end(), signal.begin(), signal.end());
  bit_order_detector d;
  const std::size_t taken = d.look(stream);
  EXPECT_TRUE(d.done());
  EXPECT_TRUE(d.finding().found);
  EXPECT_EQ(d.finding().order, bit_order::lsb_first);
  // Found at the first decision, after 16 KiB of signal.
  EXPECT_EQ(taken, 331750u + 16384u);
}

TEST(BitOrder, StopsAtTheLookLimitWhileUndetermined) {
  // Undetermined far past the limit, then a clear signal it must not reach.
  auto stream = pack(square(16, 1, 4, 8 * 1024 * 1024), true);
  const auto late = pack(square(3, 1, 0, 8 * 100000), false);
  stream.insert(stream.end(), late.begin(), late.end());
  bit_order_detector d;
  // Fed in pieces of odd sizes: the pieces must not change the outcome.
  std::size_t taken = 0;
  // The piece sizes 1, 4, 13, 40, ... grow as x3 + 1, so decision points and the limit fall inside
  // pieces.
  for (std::size_t piece = 1; taken < stream.size() && !d.done(); piece = piece * 3 + 1) {
    const std::size_t n = std::min(piece, stream.size() - taken);
    const std::size_t got = d.look(std::span(stream).subspan(taken, n));
    // look() takes a whole piece unless it became done partway through it.
    EXPECT_TRUE(got == n || d.done());
    taken += got;
  }
  EXPECT_TRUE(d.done());
  EXPECT_FALSE(d.finding().found);
  // The 384 KiB limit is a multiple of the 16 KiB decision step, so the detector stops exactly at
  // the limit, short of the late signal.
  EXPECT_EQ(taken, bit_order_detector::look_limit);
}

TEST(BitOrder, PiecesGiveTheSameCountsAsOneBuffer) {
  // 20000 bytes reaches past the first decision at 16384, so both detectors make at least one
  // decision.
  const auto stream = pack(pulses({11, 22}, 8 * 20000, 3), false);
  bit_order_detector whole;
  whole.look(stream);
  bit_order_detector pieces;
  // The detector keeps the last byte of each 7-byte piece, so a boundary between pieces counts as
  // it would inside one buffer. z can be compared exactly because both detectors compute it from
  // the same integer counts.
  for (std::size_t i = 0; i < stream.size(); i += 7) {
    pieces.look(std::span(stream).subspan(i, std::min<std::size_t>(7, stream.size() - i)));
  }
  EXPECT_EQ(whole.finding().z, pieces.finding().z);
  EXPECT_EQ(whole.finding().order, pieces.finding().order);
  EXPECT_EQ(whole.finding().found, pieces.finding().found);
}

}  // namespace
}  // namespace tapeimage
