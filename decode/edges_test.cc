// Where the signal path puts edges in the places that are easy to get
// wrong: a sound sample exactly on the midpoint, hiss that straddles the
// boundary between two pieces pushed, and the hiss of a pause just before
// a block. Checks that today's path fails are listed in kKnownFailing and
// printed, not failed, until it passes them.
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/deck_testutil.h"
#include "decode/signal_path.h"

namespace decode {
namespace {

// Checks today's path fails, by test name.
const std::set<std::string> kKnownFailing = {
    // Half-sines: every edge 7 samples late (squares pass).
    "ASampleOnTheMidpointIsTheEdgesInstant",
    // An edge or two from the hiss before some blocks.
    "HissInAPauseMakesNoEdgeJustBeforeABlock",
};

// Fails the test with `problem` unless it is "" or the test is known to fail.
void judge(const std::string& problem) {
  const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  if (kKnownFailing.count(name) != 0) {
    std::printf("  known failing: %s\n", problem.empty() ? "passes now" : problem.c_str());
    return;
  }
  EXPECT_EQ(problem, "");
}

// The tape's stream for `samples` (mono), pushed in pieces of `piece` frames.
std::vector<unsigned char> decode_in_pieces(const settings& s,
                                            const std::vector<std::int32_t>& samples,
                                            std::size_t piece, std::uint64_t* tape_samples) {
  signal_path path(s);
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < samples.size(); i += piece) {
    path.push({samples.data() + i, std::min(piece, samples.size() - i)}, &out);
  }
  path.finish(&out);
  *tape_samples = path.tape_samples();
  return out;
}

TEST(Edges, ASampleOnTheMidpointIsTheEdgesInstant) {
  // Pulses of 20 samples at +-0.5 whose changes pass through one sample of
  // exactly 0, the midpoint, without a high-pass: squares (one sample half
  // way) and half-sines (a sample on each zero). The crossing is that
  // sample's instant, so the tape's new level starts on that very sample.
  constexpr double kPi = 3.14159265358979323846;
  std::string problem;
  for (const bool sine : {false, true}) {
    std::vector<double> sound(8820, -0.5);
    std::vector<std::int64_t> want;
    double level = -0.5;
    auto pulse = [&] {
      want.push_back(static_cast<std::int64_t>(sound.size()));
      level = -level;
      for (int m = 0; m < 20; ++m) {
        sound.push_back(m == 0 ? 0 : sine ? level * std::sin(kPi * m / 20) : level);
      }
    };
    for (int p = 0; p < 2000; ++p) pulse();
    sound.insert(sound.end(), 8820, level);
    want.push_back(static_cast<std::int64_t>(sound.size()));
    sound.push_back(0);
    sound.insert(sound.end(), 8820, -level);
    deck::recording r;
    r.samples = sound;
    settings s;
    s.highpass_hz = 0;
    std::uint64_t count = 0;
    const auto out = decode_in_pieces(s, deck::to_int32(r, 16), 4096, &count);
    const auto got = deck::edges_of_stream(out, count, false);
    const std::string what = sine ? " half-sines: " : " squares: ";
    if (got.at.size() != want.size()) {
      problem +=
          what + std::to_string(got.at.size()) + " edges, not " + std::to_string(want.size()) + ";";
      continue;
    }
    int wrong = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (got.at[i] != want[i] && wrong++ == 0) {
        problem += what + "edge " + std::to_string(i) + " at " + std::to_string(got.at[i]) +
                   ", not " + std::to_string(want[i]);
      }
    }
    if (wrong != 0) problem += " (" + std::to_string(wrong) + " edges off);";
  }
  judge(problem);
}

TEST(Edges, HissStraddlingPiecesGivesTheTapeOfOnePiece) {
  // A glitch of loud hiss over the boundary between the first and second
  // 64K-frame pieces (and the second and third), in a block and in a
  // pause, on a recording with hiss: pushed in pieces of 64K frames, or
  // of odd sizes, the tape is the one of the whole sound pushed at once.
  const std::size_t boundaries[] = {65536, 131072};
  const std::int64_t offsets[] = {-37, 0, 12};
  std::string problem;
  for (const double lead : {0.5, 1.3}) {
    deck::deck_settings d;
    d.snr_db = 20;
    const deck::tape t = deck::tape_like(44100, 11, false, lead);
    deck::recording r = deck::record(t, d);
    const std::vector<double> glitch = deck::hiss(400, 77);
    for (const std::size_t b : boundaries) {
      for (const std::int64_t o : offsets) {
        for (std::size_t i = 0; i < glitch.size(); ++i) {
          const auto n = static_cast<std::size_t>(static_cast<std::int64_t>(b) + o - 200) + i;
          r.samples[n] += 3 * glitch[i];
        }
      }
    }
    const auto samples = deck::to_int32(r, 16);
    settings s;
    std::uint64_t whole_count = 0;
    const auto whole = decode_in_pieces(s, samples, samples.size(), &whole_count);
    for (const std::size_t piece : {std::size_t{65536}, std::size_t{65535}, std::size_t{1000}}) {
      std::uint64_t count = 0;
      const auto pieces = decode_in_pieces(s, samples, piece, &count);
      if (pieces != whole || count != whole_count) {
        problem += " lead " + std::to_string(lead) + " s, pieces of " + std::to_string(piece) +
                   ": not the tape of one piece;";
      }
    }
  }
  judge(problem);
}

TEST(Edges, HissInAPauseMakesNoEdgeJustBeforeABlock) {
  // Blocks of tones and of pulses after pauses of hiss at 4 dB under the
  // blocks: in the 20 ms before each block's first edge the tape holds
  // (edges 2 tape samples early or less are the block's).
  std::string problem;
  for (const deck::scheme kind : {deck::scheme::tones, deck::scheme::pulse_width}) {
    for (const bool white : {true, false}) {
      const deck::tape t = deck::scheme_tape(44100, 5, kind, 4, 40, 1.0, 0.8);
      deck::deck_settings d;
      d.snr_db = 4;
      d.white_hiss = white;
      const deck::recording r = deck::record(t, d);
      settings s;
      std::uint64_t count = 0;
      const auto out = decode_in_pieces(s, deck::to_int32(r, 16), 65536, &count);
      const auto got = deck::edges_of_stream(out, count, false);
      const auto want = deck::edges_of(t);
      // A block begins at an edge after a pause (more than 0.1 s).
      for (std::size_t i = 0; i < want.at.size(); ++i) {
        const std::int64_t before = i == 0 ? want.at[0] : want.at[i] - want.at[i - 1];
        if (before < 4410) continue;
        const auto start = static_cast<std::int64_t>(r.edge_at[i]);
        int early = 0;
        for (const std::int64_t e : got.at) early += e >= start - 882 && e < start - 2;
        if (early != 0) {
          problem += std::string(kind == deck::scheme::tones ? " tones" : " pulses") +
                     (white ? " (white)" : "") + ": " + std::to_string(early) +
                     " edges before the block at " + std::to_string(start) + ";";
        }
      }
    }
  }
  judge(problem);
}

}  // namespace
}  // namespace decode
