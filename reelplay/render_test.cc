#include "reelplay/render.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/lowpass.h"

namespace reelplay {
namespace {

using tapeimage::bit_order;

// Keeps every sample as its plain value (the top bits shifted back down),
// or refuses blocks after `budget` samples.
class vector_sink : public sample_sink {
 public:
  explicit vector_sink(unsigned bits) : shift_(bits == 16 ? 0 : 8) {}
  bool write(std::span<const std::int16_t> s) override { return take(s); }
  bool write(std::span<const std::int32_t> s) override { return take(s); }

  std::vector<std::int32_t> samples;
  std::size_t budget = SIZE_MAX;
  int blocks = 0;
  int refused = 0;

 private:
  template <typename T>
  bool take(std::span<const T> s) {
    if (s.size() > budget) {
      ++refused;
      return false;
    }
    budget -= s.size();
    ++blocks;
    for (const T v : s) {
      EXPECT_EQ(static_cast<std::int32_t>(v) % (1 << shift_), 0) << "low bits must be zero";
      samples.push_back(static_cast<std::int32_t>(v) / (1 << shift_));
    }
    return true;
  }
  unsigned shift_;
};

// The samples of `bytes` in time order (0 or 1), the first `bits` of them.
std::vector<int> unpack(const std::vector<unsigned char>& bytes, bool msb, std::uint64_t bits) {
  std::vector<int> samples;
  for (std::uint64_t i = 0; i < bits; ++i) {
    const unsigned bit = static_cast<unsigned>(i % 8);
    samples.push_back((bytes[i / 8] >> (msb ? 7 - bit : bit)) & 1);
  }
  return samples;
}

// round(peak * (2 high - a) / a), half away from zero, in plain integers.
std::int32_t model_value(std::int64_t peak, std::int64_t high, std::int64_t a) {
  const std::int64_t num = peak * (2 * high - a);
  const std::int64_t mag = (2 * std::abs(num) + a) / (2 * a);
  return static_cast<std::int32_t>(num < 0 ? -mag : mag);
}

// Area sampling by brute force: sound sample j covers [j - 1/2, j + 1/2) /
// sound seconds, tape sample k covers [k - 1/2, k + 1/2) / tape; the
// overlaps are measured in 1/(2 tape sound) s. Outside the tape the signal
// is low.
std::vector<std::int32_t> model(const std::vector<int>& samples, std::int64_t tape,
                                std::int64_t sound, std::int64_t peak) {
  std::vector<std::int32_t> out;
  if (samples.empty()) return out;
  const auto n = static_cast<std::int64_t>(samples.size());
  const std::int64_t frames = (n * sound + tape - 1) / tape;
  for (std::int64_t j = 0; j < frames; ++j) {
    const std::int64_t lo = (2 * j - 1) * tape;
    const std::int64_t hi = (2 * j + 1) * tape;
    std::int64_t high = 0;
    for (std::int64_t k = 0; k < n; ++k) {
      const std::int64_t from = std::max(lo, (2 * k - 1) * sound);
      const std::int64_t to = std::min(hi, (2 * k + 1) * sound);
      if (to > from) high += samples[static_cast<std::size_t>(k)] * (to - from);
    }
    // Reduced by the gcd as the renderer does: the rounding is the same.
    out.push_back(model_value(peak, high, 2 * tape));
  }
  return out;
}

// Renders `bytes` (and a partial byte of `tail_bits` after them) in pieces.
std::vector<std::int32_t> render(const render_settings& s, const std::vector<unsigned char>& bytes,
                                 std::size_t piece, unsigned tail_bits = 0,
                                 unsigned char tail = 0) {
  vector_sink sink(s.bits);
  renderer r(s, &sink);
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    const std::size_t n = std::min(piece, bytes.size() - i);
    EXPECT_TRUE(r.play(std::span(bytes).subspan(i, n)));
  }
  EXPECT_TRUE(r.play_partial(tail, tail_bits));
  EXPECT_TRUE(r.finish());
  EXPECT_EQ(r.frames(), sink.samples.size());
  return sink.samples;
}

TEST(Render, AmplitudeFromDecibels) {
  const struct {
    double db;
    unsigned bits;
    std::int32_t peak;
  } cases[] = {
      {-6, 16, 16422},  {0, 16, 32767},  {0, 8, 127},       {-6, 8, 64},   {-6, 24, 4204263},
      {0, 24, 8388607}, {-20, 16, 3277}, {-3.5, 16, 21900}, {-100, 16, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(amplitude(c.db, c.bits), c.peak) << c.db << " " << c.bits;
}

TEST(Render, SoundLengthIsTheTapesRoundedUp) {
  const struct {
    std::uint64_t bits;
    std::uint32_t tape, sound;
    std::uint64_t frames;
  } cases[] = {
      {0, 44100, 48000, 0},
      {1, 44100, 48000, 2},
      {147, 44100, 48000, 160},
      {148, 44100, 48000, 162},
      {158760000, 44100, 48000, 172800000},
      {7, 44100, 44100, 7},
      {1000000, 1000000, 44100, 44100},
      {1, 1000000, 44100, 1},
      // (2^64 - 1) * 384000 / (2^31 - 1), rounded up: no overflow on the way.
      {UINT64_MAX, 2147483647, 384000, 3298534884864001ull},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sound_frames(c.bits, c.tape, c.sound), c.frames)
        << c.bits << " " << c.tape << " " << c.sound;
  }
}

TEST(Render, AtTheTapesRateEachSampleIsOneBit) {
  const std::vector<unsigned char> bytes = {0x00, 0xff, 0x80, 0x01, 0xc5, 0x3a, 0xaa, 0x00, 0x0f};
  for (const unsigned bits : {8u, 16u, 24u}) {
    for (const bool msb : {true, false}) {
      for (const bool invert : {false, true}) {
        for (const double db : {-6.0, 0.0, -20.0}) {
          render_settings s{.tape_rate = 22050,
                            .sound_rate = 22050,
                            .bits = bits,
                            .level_db = db,
                            .invert = invert,
                            .order = msb ? bit_order::msb_first : bit_order::lsb_first};
          const std::int32_t peak = amplitude(db, bits);
          // With 5 samples of a last partial byte 0xb8: 1 0 1 1 1 msb, 0 0 0 1 1 lsb.
          std::vector<unsigned char> all = bytes;
          all.push_back(0xb8);
          const auto bits_in = unpack(all, msb, 8 * bytes.size() + 5);
          std::vector<std::int32_t> want;
          for (const int b : bits_in) want.push_back((b == 1) != invert ? peak : -peak);
          const std::string what = std::to_string(bits) + (msb ? " msb" : " lsb") +
                                   (invert ? " inverted " : " ") + std::to_string(db);
          EXPECT_EQ(render(s, bytes, 4, 5, 0xb8), want) << what;
          EXPECT_EQ(render(s, bytes, 1, 5, 0xb8), want) << what;
        }
      }
    }
  }
}

TEST(Render, OtherRatesAverageTheSignalOverEachSoundSample) {
  std::mt19937 random(12);
  // Random bytes, runs of silence, and lone edges.
  std::vector<unsigned char> bytes;
  for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<unsigned char>(random()));
  bytes.insert(bytes.end(), 40, 0x00);
  bytes.insert(bytes.end(), 33, 0xff);
  for (int i = 0; i < 50; ++i) bytes.push_back(i % 2 ? 0x01 : 0x7f);
  bytes.insert(bytes.end(), 3, 0x00);
  const struct {
    std::uint32_t tape, sound;
  } rates[] = {
      {44100, 48000},   {48000, 44100}, {8000, 44100},      {44100, 8000},
      {1000000, 44100}, {44100, 22050}, {22050, 44100},     {3, 2},
      {2, 3},           {44100, 44101}, {71582788, 384000},
  };
  for (const auto& r : rates) {
    for (const bool msb : {true, false}) {
      for (const unsigned tail : {0u, 3u}) {
        render_settings s{.tape_rate = r.tape,
                          .sound_rate = r.sound,
                          .bits = 16,
                          .order = msb ? bit_order::msb_first : bit_order::lsb_first};
        std::vector<unsigned char> all = bytes;
        all.push_back(0x6d);
        const auto want =
            model(unpack(all, msb, 8 * bytes.size() + tail), r.tape, r.sound, amplitude(-6, 16));
        const std::string what = std::to_string(r.tape) + " -> " + std::to_string(r.sound) +
                                 (msb ? " msb" : " lsb") + " tail " + std::to_string(tail);
        EXPECT_EQ(render(s, bytes, 7, tail, 0x6d), want) << what;
        EXPECT_EQ(render(s, bytes, 4096, tail, 0x6d), want) << what;
        EXPECT_EQ(sound_frames(8 * bytes.size() + tail, r.tape, r.sound), want.size()) << what;
      }
    }
  }
}

// The high time in [0, u) of a square wave high for `high` of every
// `period` tape samples, u in units of 1/b tape sample.
std::int64_t high_time(std::int64_t u, std::int64_t b, std::int64_t period, std::int64_t high) {
  return u / (period * b) * high * b + std::min(u % (period * b), high * b);
}

TEST(Render, NoDriftAfterAnHour) {
  // An hour at 44100 Hz played at 48000 Hz: a square wave high for 37 of
  // every 100 tape samples, so that its edges fall everywhere between sound
  // samples. Sound samples are checked against the closed form of the
  // wave's high time (a = 147 units per sound sample, b = 160 per tape one):
  // every one of the last minute, and one in 1009 before it.
  constexpr std::int64_t kPeriod = 100, kHigh = 37, kA = 147, kB = 160;
  constexpr std::uint64_t kBits = 158760000;  // one hour
  constexpr std::int64_t kLastMinute = 172800000 - 60 * 48000;
  std::vector<unsigned char> period_bytes(kPeriod);  // 8 periods, 800 samples
  for (std::size_t i = 0; i < 8 * kPeriod; ++i) {
    if (static_cast<std::int64_t>(i) % kPeriod < kHigh) {
      period_bytes[i / 8] = static_cast<unsigned char>(period_bytes[i / 8] | (0x80u >> (i % 8)));
    }
  }
  std::vector<unsigned char> piece;
  for (int i = 0; i < 100; ++i) piece.insert(piece.end(), period_bytes.begin(), period_bytes.end());

  // Checks each block as it comes, so that the hour needs no memory.
  class checking_sink : public sample_sink {
   public:
    bool write(std::span<const std::int16_t> s) override {
      const std::int64_t peak = amplitude(-6, 16);
      for (const std::int16_t v : s) {
        const std::int64_t j = next++;
        if (j % 1009 != 0 && j < kLastMinute) continue;
        ++checked;
        // Sound sample j covers [(2j - 1) a + b, (2j + 1) a + b) half units.
        // After the tape's end the signal is low.
        const auto at = [](std::int64_t u) {
          return high_time(std::min<std::int64_t>(u, 2 * kB * std::int64_t{kBits}), 2 * kB, kPeriod,
                           kHigh);
        };
        const std::int64_t h = at((2 * j + 1) * kA + kB) - at((2 * j - 1) * kA + kB);
        if (v != model_value(peak, h, 2 * kA) && wrong++ < 5) {
          ADD_FAILURE() << "sample " << j << ": " << v << ", not " << model_value(peak, h, 2 * kA);
        }
      }
      return true;
    }
    bool write(std::span<const std::int32_t>) override { return false; }
    std::int64_t next = 0;
    std::int64_t checked = 0;
    int wrong = 0;
  } sink;
  renderer r({.tape_rate = 44100, .sound_rate = 48000, .bits = 16}, &sink);
  std::uint64_t played = 0;
  while (played < kBits) {
    const std::uint64_t n = std::min<std::uint64_t>(piece.size(), (kBits - played) / 8);
    ASSERT_TRUE(r.play(std::span(piece).first(static_cast<std::size_t>(n))));
    played += 8 * n;
  }
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(sink.next, 172800000);
  EXPECT_EQ(sink.wrong, 0);
  EXPECT_EQ(sink.checked, 2880000 + 168405);
}

TEST(Render, AnEdgeAfterAnHourLandsOnItsExactTime) {
  // An hour of silence, one tape sample high, then low again, at 48000 Hz
  // from 44100 Hz: the pulse covers [158760000 - 1/2, 158760000 + 1/2) tape
  // samples, that is sound time 172800000 -+ 0.544...: sample 172800000 is
  // all high, samples 172799999 and 172800001 are 13/294 high each.
  class edge_sink : public sample_sink {
   public:
    bool write(std::span<const std::int16_t> s) override {
      for (const std::int16_t v : s) {
        if (v != -16422) seen.push_back({next, v});
        ++next;
      }
      return true;
    }
    bool write(std::span<const std::int32_t>) override { return false; }
    std::int64_t next = 0;
    std::vector<std::pair<std::int64_t, std::int32_t>> seen;
  } sink;
  renderer r({.tape_rate = 44100, .sound_rate = 48000, .bits = 16}, &sink);
  const std::vector<unsigned char> silence(1 << 20, 0x00);
  std::uint64_t bytes = 158760000 / 8;
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, silence.size()));
    ASSERT_TRUE(r.play(std::span(silence).first(n)));
    bytes -= n;
  }
  const std::vector<unsigned char> pulse = {0x80, 0x00};
  ASSERT_TRUE(r.play(pulse));
  ASSERT_TRUE(r.finish());
  // 16422 * (2 * 13 - 294) / 294 = -14969.7
  const std::vector<std::pair<std::int64_t, std::int32_t>> want = {
      {172799999, -14970}, {172800000, 16422}, {172800001, -14970}};
  EXPECT_EQ(sink.seen, want);
}

TEST(Render, LowPassFollowsTheButterworthResponse) {
  // A sine through the filter: the gain after settling (from the mean
  // square, which a few samples a period measure exactly) against
  // 1 / sqrt(1 + (f / fc)^4).
  constexpr double kRate = 48000, kCorner = 4000;
  for (const double f : {250.0, 2000.0, 4000.0, 8000.0, 16000.0}) {
    audio::lowpass lp(kCorner, kRate);
    double square_sum = 0;
    for (int n = 0; n < 48000; ++n) {
      const double y = lp(std::sin(2 * std::numbers::pi * f * n / kRate));
      if (n >= 24000) square_sum += y * y;
    }
    const double peak = std::sqrt(2 * square_sum / 24000);
    // The bilinear transform bends frequencies: f maps to an analogue
    // frequency tan(pi f / rate), and the corner likewise.
    const double ratio =
        std::tan(std::numbers::pi * f / kRate) / std::tan(std::numbers::pi * kCorner / kRate);
    EXPECT_NEAR(peak, 1 / std::sqrt(1 + std::pow(ratio, 4)), 0.002) << f;
  }
}

TEST(Render, LowPassStartsSettledAndStaysInRange) {
  // A long low, a long high, at full scale: the first sample is already at
  // the low level, the end settles at the high level, and the overshoot of
  // the step is clipped to the width's range.
  std::vector<unsigned char> bytes(2000, 0x00);
  bytes.insert(bytes.end(), 2000, 0xff);
  for (const unsigned bits : {8u, 16u, 24u}) {
    const render_settings s{
        .tape_rate = 44100, .sound_rate = 44100, .bits = bits, .level_db = 0, .lowpass_hz = 5000};
    const auto out = render(s, bytes, 333);
    const std::int32_t limit = (1 << (bits - 1)) - 1;
    ASSERT_EQ(out.size(), 32000u);
    EXPECT_EQ(out.front(), -limit) << bits;
    EXPECT_EQ(out.back(), limit) << bits;
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), limit) << bits;  // clipped, not wrapped
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -limit) << bits;
  }
  // A 22050 Hz alternation through a 4 kHz low-pass all but vanishes.
  const std::vector<unsigned char> fast(4000, 0xaa);
  const auto out = render({.lowpass_hz = 4000}, fast, 4000);
  const auto tail = std::vector<std::int32_t>(out.begin() + 1000, out.end());
  EXPECT_LT(*std::max_element(tail.begin(), tail.end()), 16422 / 20);
  EXPECT_GT(*std::min_element(tail.begin(), tail.end()), -16422 / 20);
}

TEST(Render, StopsAtTheFirstRefusedBlock) {
  for (const std::uint32_t sound : {44100u, 48000u}) {
    vector_sink sink(16);
    sink.budget = 1;  // the first block is refused, whatever its size
    renderer r({.sound_rate = sound}, &sink);
    const std::vector<unsigned char> bytes(100000, 0x5a);  // more than a block
    EXPECT_FALSE(r.play(bytes)) << sound;
    EXPECT_FALSE(r.play(bytes)) << sound;
    EXPECT_FALSE(r.play_partial(0x5a, 3)) << sound;
    EXPECT_FALSE(r.finish()) << sound;
    EXPECT_EQ(sink.blocks, 0) << sound;
    EXPECT_EQ(sink.refused, 1) << sound;
  }
  // A sink that takes everything gets every sample once, in whole blocks.
  vector_sink all(16);
  renderer r({}, &all);
  const std::vector<unsigned char> bytes(100000, 0x5a);
  ASSERT_TRUE(r.play(bytes));
  ASSERT_TRUE(r.finish());
  EXPECT_EQ(all.samples.size(), 800000u);
  EXPECT_EQ(r.frames(), 800000u);
}

TEST(Render, SilenceChangesNothingWhenTheOrderIsChosenLate) {
  // Leading 0x00 and 0xff read alike in either order, so the order can be
  // set after they were played.
  const std::vector<unsigned char> lead = {0x00, 0x00, 0xff, 0x00};
  const std::vector<unsigned char> rest = {0x12, 0x34, 0x56};
  for (const std::uint32_t sound : {44100u, 48000u}) {
    vector_sink late(16);
    renderer r({.sound_rate = sound}, &late);
    ASSERT_TRUE(r.play(lead));
    r.set_order(bit_order::lsb_first);
    ASSERT_TRUE(r.play(rest));
    ASSERT_TRUE(r.finish());
    std::vector<unsigned char> all = lead;
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(late.samples, render({.sound_rate = sound, .order = bit_order::lsb_first}, all, 100))
        << sound;
  }
}

}  // namespace
}  // namespace reelplay
