// The smoothing's width: the shortest cluster of pulse lengths, and a
// real machine's tape whose long pilot fills the look-ahead. The whole
// table runs where TAPE_FULL_DECK=1, a slice elsewhere.
#include "decode/smoothing.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/deck_testutil.h"
#include "decode/pieces_testutil.h"
#include "decode/scheme_deck_testutil.h"
#include "decode/signal_path.h"
#include "decode/wear_testutil.h"
#include "schemes/scheme.h"

namespace decode {
namespace {

// Whether the whole table runs (TAPE_FULL_DECK=1), not a slice.
bool full_deck() {
  const char* v = std::getenv("TAPE_FULL_DECK");
  return v != nullptr && std::string(v) == "1";
}

// Runs of `length`, `count` of them, appended to *runs.
void add(std::vector<std::int64_t>* runs, std::int64_t length, int count) {
  runs->insert(runs->end(), static_cast<std::size_t>(count), length);
}

struct cluster_case {
  std::string name;
  std::vector<std::pair<std::int64_t, int>> histogram;  // length, count
  std::int64_t cluster;                                 // shortest_cluster
  std::int64_t shortest;                                // shortest_pulse
  int width;                                            // width_for(shortest)
};

TEST(Smoothing, TakesTheShortestClusterOfPulsesNotTheHissTailNorTheBulk) {
  const std::vector<cluster_case> cases = {
      // A ROM loader's look-ahead: pilot pulses of 27-28 samples, a few
      // hundred bit pulses of 11 and 22, the odd short run of hiss.
      {"pilot with a few bits",
       {{1, 18},
        {2, 15},
        {3, 7},
        {5, 7},
        {9, 6},
        {10, 4},
        {11, 227},
        {12, 2},
        {22, 77},
        {27, 4719},
        {28, 4718},
        {29, 10}},
       11,
       11,
       7},
      // Tones: most runs in the short cluster; its 10% point is kept.
      {"two tones",
       {{7, 6}, {8, 1227}, {9, 6848}, {10, 3227}, {11, 164}, {17, 150}, {18, 323}, {19, 195}},
       9,
       8,
       5},
      // Hiss alone makes short runs, spread thin: no cluster, the 10% point.
      {"hiss tail only", {{2, 3}, {3, 4}, {4, 3}, {5, 2}, {6, 3}, {40, 400}}, 40, 40, 27},
      // A broad cluster of short runs whose shortest side holds most.
      {"broad",
       {{3, 90}, {4, 467}, {5, 1157}, {6, 1124}, {7, 1165}, {8, 1387}, {9, 719}, {62, 264}},
       5,
       5,
       3},
      {"too few", {{11, 19}}, 11, 0, 1},
  };
  for (const auto& c : cases) {
    std::vector<std::int64_t> runs;
    for (const auto& [length, count] : c.histogram) add(&runs, length, count);
    const std::int64_t cluster = smoothing::shortest_cluster(runs);
    const std::int64_t shortest = smoothing::shortest_pulse(runs);
    EXPECT_EQ(cluster, c.cluster) << c.name;
    EXPECT_EQ(shortest, c.shortest) << c.name;
    EXPECT_EQ(smoothing::width_for(shortest), c.width) << c.name;
  }
}

// The tape the signal path makes of `samples` (mono, 44100 Hz) pushed in
// pieces of `piece` frames; its figures in *figures.
std::vector<unsigned char> decoded(const std::vector<std::int32_t>& samples, std::size_t piece,
                                   statistics* figures, std::uint64_t* count) {
  settings s;
  s.measure = true;
  return decode_in_pieces(s, samples, piece, count, figures);
}

TEST(Smoothing, ARomTapeWhosePilotFillsTheLookAheadLoadsUnderHiss) {
  // The published pilots (5 s before the header, 2 s before the data), and
  // one 1.7 times as long (8.5 s: the look-ahead holds nothing else). White
  // hiss at 12 dB: the bits of 11 and 22 samples must not be smoothed away
  // by a width fitted to the pilot's 27, wherever they begin; in any pieces
  // the tape is the same.
  const schemes::scheme* rom = schemes::find("rom");
  ASSERT_NE(rom, nullptr);
  const auto want = scheme_deck::blocks(3, 200);
  // Under the sanitizers and elsewhere, where the deck runs a slice: the
  // long pilot, whole and in one size of pieces.
  const bool full = full_deck();
  for (const double leader : {1.7, 1.0}) {
    if (!full && leader != 1.7) continue;
    schemes::render_options options;
    options.pause = 0.5;
    options.leader = leader;
    const auto rendered = schemes::render(*rom, want, options);
    ASSERT_EQ(scheme_deck::count(scheme_deck::loaded(*rom, rendered, want)), 2);
    wear::conditions c;
    c.snr_db = 12;
    c.seed = 5;
    const deck::recording rec =
        wear::record(scheme_deck::wear_pulses(rendered), wear::shape::square, c);
    const auto samples = deck::to_int32(rec, 16);
    statistics figures;
    std::uint64_t count = 0;
    const auto whole = decoded(samples, samples.size(), &figures, &count);
    const auto got = scheme_deck::loaded(
        *rom, scheme_deck::pulses_of_levels(scheme_deck::unpack(whole, count), c.rate), want);
    EXPECT_EQ(scheme_deck::count(got), 2)
        << "leader " << leader << ", smoothed over " << figures.smoothing << " in the look-ahead, "
        << figures.smoothing_least << " to " << figures.smoothing_most << " after";
    // 0.7 times the bit pulses' 11 samples at most, somewhere.
    EXPECT_LE(std::min(figures.smoothing, figures.smoothing_least), 7) << "leader " << leader;
    for (const std::size_t piece : {std::size_t{12288}, std::size_t{65536}}) {
      if (!full && piece != 12288) continue;
      statistics other;
      std::uint64_t other_count = 0;
      EXPECT_EQ(decoded(samples, piece, &other, &other_count), whole)
          << "leader " << leader << ", pieces of " << piece;
      EXPECT_EQ(other_count, count);
    }
  }
}

TEST(Smoothing, HissWithNoPauseBeforeTheDataIsSmoothedToo) {
  // No lead-in and no pause between the blocks: the hiss is measured under
  // the signal. White hiss at 10 dB, tone schemes.
  // Where the deck runs a slice, the first.
  const bool full = full_deck();
  for (const char* name : {"fsk1200", "kcs300", "crc1200"}) {
    if (!full && std::string(name) != "fsk1200") continue;
    const schemes::scheme* scheme = schemes::find(name);
    ASSERT_NE(scheme, nullptr) << name;
    const auto want = scheme_deck::blocks(9, 48);
    schemes::render_options options;
    options.leader = 0.25;
    options.pause = 0;
    const auto rendered = schemes::render(*scheme, want, options);
    ASSERT_EQ(scheme_deck::count(scheme_deck::loaded(*scheme, rendered, want)), 2) << name;
    wear::conditions c;
    c.snr_db = 10;
    c.lead_seconds = 0;
    c.seed = 11;
    const deck::recording rec =
        wear::record(scheme_deck::wear_pulses(rendered), scheme_deck::shape_of(*scheme), c);
    statistics figures;
    std::uint64_t count = 0;
    const auto tape = decoded(deck::to_int32(rec, 16), 65536, &figures, &count);
    const auto got = scheme_deck::loaded(
        *scheme, scheme_deck::pulses_of_levels(scheme_deck::unpack(tape, count), c.rate), want);
    EXPECT_EQ(scheme_deck::count(got), 2) << name << ", smoothed over " << figures.smoothing;
  }
}

}  // namespace
}  // namespace decode
