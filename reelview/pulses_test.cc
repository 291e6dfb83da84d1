// The pulse statistics against a plain model that walks the samples one by
// one, and the peaks of the histogram.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "reelview/peaks.h"
#include "reelview/pulses.h"

namespace reelview {
namespace {

using tapeimage::bit_order;

// Samples (0 or 1) packed eight to a byte in `order`, the last byte padded.
std::vector<unsigned char> pack(const std::vector<int>& samples, bit_order order) {
  std::vector<unsigned char> bytes((samples.size() + 7) / 8);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) continue;
    const unsigned bit = order == bit_order::msb_first ? 7 - i % 8 : i % 8;
    bytes[i / 8] = static_cast<unsigned char>(bytes[i / 8] | (1u << bit));
  }
  return bytes;
}

// The model: every pulse as (column, level, length), a column being
// floor(start * columns / n).
std::map<std::tuple<int, int, std::uint64_t>, std::uint64_t> model(const std::vector<int>& s,
                                                                   int columns) {
  std::map<std::tuple<int, int, std::uint64_t>, std::uint64_t> pulses;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= s.size(); ++i) {
    if (i < s.size() && s[i] == s[start]) continue;
    const int column = static_cast<int>(start * static_cast<std::size_t>(columns) / s.size());
    ++pulses[{column, s[start], i - start}];
    start = i;
  }
  return pulses;
}

// Checks every count of `stats` against the model of `samples`.
void expect_model(const pulse_stats& stats, const std::vector<int>& samples, int columns,
                  const std::string& what) {
  const auto pulses = model(samples, columns);
  std::vector<std::uint64_t> cells(static_cast<std::size_t>(columns) * length_bins);
  std::vector<std::uint64_t> per_column(static_cast<std::size_t>(columns));
  std::uint64_t total = 0;
  std::map<std::pair<int, std::uint64_t>, std::uint64_t> exact;
  for (const auto& [key, n] : pulses) {
    const auto [column, level, length] = key;
    const int bin = static_cast<int>(std::floor(8 * std::log2(static_cast<double>(length))));
    cells[static_cast<std::size_t>(column) * length_bins + static_cast<std::size_t>(bin)] += n;
    per_column[static_cast<std::size_t>(column)] += n;
    exact[{level, length}] += n;
    total += n;
  }
  ASSERT_EQ(stats.total_pulses(), total) << what;
  for (int c = 0; c < columns; ++c) {
    ASSERT_EQ(stats.pulses(c), per_column[static_cast<std::size_t>(c)]) << what << " column " << c;
    for (int b = 0; b < 40; ++b) {
      ASSERT_EQ(stats.cell(c, b),
                cells[static_cast<std::size_t>(c) * length_bins + static_cast<std::size_t>(b)])
          << what << " column " << c << " bin " << b;
    }
  }
  for (int level = 0; level < 2; ++level) {
    for (std::uint64_t l = 1; l < 600; ++l) {
      const auto it = exact.find({level, l});
      ASSERT_EQ(stats.exact(static_cast<unsigned>(level), l), it == exact.end() ? 0 : it->second)
          << what << " level " << level << " length " << l;
    }
  }
}

// Signals that a byte-wise counter can get wrong: runs that end on and
// across byte boundaries, whole bytes of one level, single samples.
std::vector<std::pair<const char*, std::vector<int>>> signals() {
  std::vector<std::pair<const char*, std::vector<int>>> all;
  std::mt19937 random(7);
  std::vector<int> noise(4000);
  for (int& s : noise) s = static_cast<int>(random() & 1u);
  all.push_back({"random samples", noise});
  std::vector<int> runs;
  for (int i = 0; runs.size() < 5000; ++i) {
    const int length = 1 + static_cast<int>(random() % 40);
    runs.insert(runs.end(), static_cast<std::size_t>(length), i % 2);
  }
  all.push_back({"random runs", runs});
  std::vector<int> square;
  for (int i = 0; i < 3001; ++i) square.push_back((i / 10) % 2);
  all.push_back({"square wave of 10, cut in a byte", square});
  std::vector<int> alternating;
  for (int i = 0; i < 64; ++i) alternating.push_back(i % 2);
  all.push_back({"every sample a pulse", alternating});
  all.push_back({"one pulse", std::vector<int>(200, 1)});
  return all;
}

TEST(PulseStats, CountsWhatThePlainModelCounts) {
  for (const auto& [what, samples] : signals()) {
    for (const bit_order order : {bit_order::msb_first, bit_order::lsb_first}) {
      for (const int columns : {1, 7, 100}) {
        const auto bytes = pack(samples, order);
        pulse_stats stats(samples.size(), columns, 1000000);
        const std::size_t whole = samples.size() / 8;
        // Fed in uneven pieces, then the samples of the last byte.
        for (std::size_t at = 0; at < whole;) {
          const std::size_t n = std::min<std::size_t>(whole - at, 1 + at % 13);
          stats.bytes(std::span(bytes).subspan(at, n), order);
          at += n;
        }
        if (samples.size() % 8 != 0) {
          stats.bits(bytes.back(), 0, static_cast<unsigned>(samples.size() % 8), order);
        }
        stats.finish();
        expect_model(stats, samples, columns,
                     std::string(what) + (order == bit_order::msb_first ? " msb " : " lsb ") +
                         std::to_string(columns) + " columns");
      }
    }
  }
}

TEST(PulseStats, SpreadsAPauseOverTheColumnsItCovers) {
  // 10 columns of 100 samples: a pause from sample 150 to 420.
  pulse_stats stats(1000, 10, 100);
  stats.run(1, 150);
  stats.run(0, 270);
  stats.run(1, 580);
  stats.finish();
  const std::uint64_t expected[10] = {100, 100, 50, 100, 100, 100, 100, 100, 100, 100};
  // The first pulse (150) and the last (580) are pauses too.
  std::uint64_t paused[10] = {};
  for (int c = 0; c < 10; ++c) paused[c] = stats.paused(c);
  for (int c = 0; c < 10; ++c) EXPECT_EQ(paused[c], expected[c] + (c == 2 ? 50 : 0)) << c;
  EXPECT_EQ(stats.pulses(0), 1u);
  EXPECT_EQ(stats.pulses(1), 1u);
  EXPECT_EQ(stats.pulses(4), 1u);
  EXPECT_EQ(stats.shortest_octave(), 7);  // 128 <= 150 < 256
  EXPECT_EQ(stats.longest_octave(), 9);   // 512 <= 580 < 1024
}

TEST(PulseStats, ShadesAPauseThatBeginsAndEndsInOneColumnOfASlowTape) {
  // A tape of 100 Hz: pauses from 10 samples, shorter than the pulses
  // counted per column. Two columns of 500 samples; pulses of 5 around a
  // pause of 30 in the first.
  pulse_stats stats(1000, 2, 10);
  for (unsigned i = 0; i < 20; ++i) stats.run(i % 2, 5);
  stats.run(0, 30);
  for (unsigned i = 0; i < 174; ++i) stats.run((i + 1) % 2, 5);
  stats.finish();
  EXPECT_EQ(stats.paused(0), 30u);
  EXPECT_EQ(stats.paused(1), 0u);
  EXPECT_EQ(stats.pulses(0), 20u + 1u + 74u);
  EXPECT_EQ(stats.pulses(1), 100u);
}

TEST(Peaks, AreTheCommonestLengthsOfEachLevel) {
  // High pulses of 10 and 20 samples, low pulses of 10 and 31, and a few
  // strays that are no peak.
  pulse_stats stats(100000, 1, 1000000);
  for (int i = 0; i < 300; ++i) {
    stats.run(1, i % 2 == 0 ? 10 : 20);
    stats.run(0, i % 3 == 0 ? 31 : 10);
  }
  stats.run(1, 11);
  stats.run(0, 100);
  stats.finish();
  const auto high = find_peaks(stats, 1);
  ASSERT_EQ(high.size(), 2u);
  EXPECT_EQ(high[0].length, 10u);
  EXPECT_EQ(high[1].length, 20u);
  EXPECT_EQ(high[1].count, 150u);
  const auto low = find_peaks(stats, 0);
  ASSERT_EQ(low.size(), 2u);
  EXPECT_EQ(low[0].length, 10u);
  EXPECT_EQ(low[1].length, 31u);
}

TEST(Peaks, NeedOnePercentOfTheLevelsPulsesAndOneBinOfEqualNeighbours) {
  // 1000 high pulses: 931 of 10 samples, 50 of 100 (5 %), 10 of 1000
  // (1 %), 9 of 30000 (0.9 %: no peak); every low one 10 samples.
  pulse_stats stats(400000, 1, 1000000000);
  const struct {
    std::uint64_t length;
    int count;
  } highs[] = {{10, 931}, {100, 50}, {1000, 10}, {30000, 9}};
  for (const auto& h : highs) {
    for (int i = 0; i < h.count; ++i) {
      stats.run(1, h.length);
      stats.run(0, 10);
    }
  }
  stats.finish();
  const auto high = find_peaks(stats, 1);
  ASSERT_EQ(high.size(), 3u);
  EXPECT_EQ(high[0].length, 10u);
  EXPECT_EQ(high[1].length, 100u);
  EXPECT_EQ(high[1].count, 50u);
  EXPECT_EQ(high[2].length, 1000u);
  EXPECT_EQ(high[2].count, 10u);

  // Two neighbouring bins of equal counts (10 in bin 26, 11 in bin 27): one
  // peak, the shorter.
  pulse_stats pair(10000, 1, 1000000000);
  for (int i = 0; i < 100; ++i) {
    pair.run(1, i % 2 == 0 ? 10 : 11);
    pair.run(0, 40);
  }
  pair.finish();
  const auto peaks = find_peaks(pair, 1);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_EQ(peaks[0].bin, 26);
  EXPECT_EQ(peaks[0].length, 10u);
}

}  // namespace
}  // namespace reelview
