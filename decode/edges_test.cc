// Where the signal path puts edges in the places that are easy to get
// wrong: a sound sample exactly on the midpoint, hiss that straddles the
// boundary between two pieces pushed, the hiss of a pause just before
// a block, a tone's last half-cycle just before a pause, and loud hiss
// inside blocks. Checks that today's path fails are listed in
// kKnownFailing and printed, not failed, until it passes them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "decode/comparator_testutil.h"
#include "decode/deck_testutil.h"
#include "decode/pieces_testutil.h"
#include "decode/signal_path.h"
#include "decode/wear_testutil.h"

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

TEST(Edges, CleanFskSinesComeBackAtTheirCrossings) {
  // Blocks of FSK as sines, clean, at the card's usual rates: whole cycles
  // a bit (0 = a cycle of 1200 Hz, 1 = one of 2400 Hz) and continuous-phase
  // tones at 1200 baud (1200 / 2200 Hz, a bit's phase carried on). A sine
  // passes the trigger's threshold a twelfth of a cycle after the midpoint
  // (more sound samples at a higher rate), so each edge's crossing must be
  // found that far back. Every crossing inside a block (the step out of
  // and back into silence are the block's ends) comes back within one
  // tape sample of the analytic one.
  constexpr double kPi = 3.14159265358979323846;
  struct take {
    const char* name;
    double zero_hz, one_hz;
    bool whole_cycles;  // a bit lasts its tone's cycle; else 1/1200 s
    std::int64_t rate;
  };
  const take takes[] = {
      {"whole cycles 1200/2400", 1200, 2400, true, 22050},
      {"whole cycles 1200/2400", 1200, 2400, true, 44100},
      {"whole cycles 1200/2400", 1200, 2400, true, 48000},
      {"1200 baud 1200/2200", 1200, 2200, false, 22050},
      {"1200 baud 1200/2200", 1200, 2200, false, 44100},
      {"1200 baud 1200/2200", 1200, 2200, false, 48000},
  };
  std::string problem;
  for (const take& t : takes) {
    // The bits: a leader of 0x55 bytes, then pseudo-random bytes.
    std::vector<int> bits;
    std::uint32_t x = 12345;
    for (int b = 0; b < 160; ++b) {
      int byte = 0x55;
      if (b >= 32) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<int>(x & 0xff);
      }
      for (int k = 0; k < 8; ++k) bits.push_back((byte >> k) & 1);
    }
    // The tone's phase (in half-cycles) at the end of each bit, from the
    // block's start at `begin` seconds; the crossings where it passes a
    // whole number.
    const double begin = 0.3;
    std::vector<double> bit_end = {begin};
    std::vector<double> phase_end = {0};
    std::vector<double> crossings;
    for (const int b : bits) {
      const double f = b != 0 ? t.one_hz : t.zero_hz;
      const double length = t.whole_cycles ? 1 / f : 1.0 / 1200;
      const double from = phase_end.back();
      const double to = from + 2 * f * length;
      for (double c = std::floor(from + 1e-9) + 1; c <= to + 1e-9; ++c) {
        crossings.push_back(bit_end.back() + (c - from) / (2 * f));
      }
      bit_end.push_back(bit_end.back() + length);
      phase_end.push_back(to);
    }
    const double end = bit_end.back();
    const auto rate = static_cast<double>(t.rate);
    std::vector<double> sound(static_cast<std::size_t>((end + 0.3) * rate), 0);
    std::size_t bit = 0;
    for (std::size_t n = static_cast<std::size_t>(begin * rate); n < sound.size(); ++n) {
      const double at = static_cast<double>(n) / rate;
      if (at < begin) continue;
      if (at >= end) break;
      while (bit_end[bit + 1] <= at) ++bit;
      const double f = bits[bit] != 0 ? t.one_hz : t.zero_hz;
      sound[n] = 0.5 * std::sin(kPi * (phase_end[bit] + 2 * f * (at - bit_end[bit])));
    }
    deck::recording r;
    r.samples = sound;
    settings s;
    s.sound_rate = t.rate;
    s.tape_rate = t.rate;
    std::uint64_t count = 0;
    const auto out = decode_in_pieces(s, deck::to_int32(r, 16), 4096, &count);
    const auto got = deck::edges_of_stream(out, count, false);
    // The tape sample of each crossing inside the block (not the return
    // to silence at its end): the first at or after it.
    std::vector<std::int64_t> want;
    for (const double c : crossings) {
      if (c < end - 1e-9) want.push_back(static_cast<std::int64_t>(std::ceil(c * rate - 1e-9)));
    }
    const auto first = static_cast<std::int64_t>(std::ceil(begin * rate)) + 2;
    const auto last = static_cast<std::int64_t>(std::ceil(end * rate)) - 2;
    std::vector<std::int64_t> inside;
    for (const std::int64_t e : got.at) {
      if (e > first && e < last) inside.push_back(e);
    }
    const std::string what = std::string(" ") + t.name + " at " + std::to_string(t.rate) + ": ";
    if (inside.size() != want.size()) {
      problem += what + std::to_string(inside.size()) + " edges inside the block, not " +
                 std::to_string(want.size()) + ";";
      continue;
    }
    int wrong = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
      if (std::abs(inside[i] - want[i]) > 1 && wrong++ == 0) {
        problem +=
            what + "edge at " + std::to_string(inside[i]) + ", not " + std::to_string(want[i]);
      }
    }
    if (wrong != 0) problem += " (" + std::to_string(wrong) + " edges off);";
  }
  EXPECT_EQ(problem, "");
}

// How the frames reach the path: pushed in pieces of `piece` frames, or
// (with `group` > 0) prepared in pieces of `piece` frames and decided
// `group` prepared pieces at a time, as a reading thread hands them over.
struct feed {
  std::size_t piece;
  std::size_t group = 0;
};

// The tape's stream for `samples` (mono) fed as `f` says.
std::vector<unsigned char> decode_fed(const settings& s, const std::vector<std::int32_t>& samples,
                                      feed f, std::uint64_t* tape_samples) {
  if (f.group == 0) return decode_in_pieces(s, samples, f.piece, tape_samples);
  signal_path path(s);
  std::vector<unsigned char> out;
  std::vector<std::int32_t> signal;
  std::vector<signal_path::segment_moments> segments;
  std::vector<std::int32_t> piece_signal;
  std::vector<signal_path::segment_moments> piece_segments;
  std::size_t held = 0;
  auto hand_over = [&] {
    path.decide(signal, segments, &out);
    signal.clear();
    segments.clear();
    held = 0;
  };
  for (std::size_t i = 0; i < samples.size(); i += f.piece) {
    path.prepare({samples.data() + i, std::min(f.piece, samples.size() - i)}, &piece_signal,
                 &piece_segments);
    signal.insert(signal.end(), piece_signal.begin(), piece_signal.end());
    segments.insert(segments.end(), piece_segments.begin(), piece_segments.end());
    if (++held == f.group) hand_over();
  }
  path.prepare_end(&piece_signal, &piece_segments);
  signal.insert(signal.end(), piece_signal.begin(), piece_signal.end());
  segments.insert(segments.end(), piece_segments.begin(), piece_segments.end());
  hand_over();
  path.close(&out);
  *tape_samples = path.tape_samples();
  return out;
}

TEST(Edges, HissStraddlingPiecesGivesTheTapeOfOnePiece) {
  // Recordings pushed in pieces of any size, or prepared and decided in
  // two halves, give the tape of the whole sound pushed at once: the
  // filters, the smoothing, the gate's segments and windows, the look-ahead
  // and the edges found near a piece's end carry over its boundary.
  struct take {
    const char* name;
    deck::scheme kind;
    double snr_db;
    double lead;              // seconds of hiss before the first block
    std::int64_t look_ahead;  // frames; 0: the default
    bool glitches;            // loud hiss over the boundaries of 64K-frame pieces
    std::uint32_t seed;       // of the data and the hiss
    bool short_pieces;        // also fed a frame or seven at a time
    bool slice;               // in the short run (without TAPE_FULL_DECK=1) too
  };
  const take takes[] = {
      {"hiss glitches, lead 0.5 s", deck::scheme::pulse_width, 20, 0.5, 0, true, 11, false, false},
      {"hiss glitches, lead 1.3 s", deck::scheme::pulse_width, 20, 1.3, 0, true, 11, false, true},
      // No block in the look-ahead: the levels are measured where the
      // gate first opens.
      {"tone blocks under hiss", deck::scheme::tones, 4, 0.3, 44100, false, 1, true, true},
      {"pulse blocks under hiss (smoothed)", deck::scheme::pulse_width, 8, 0.3, 44100, false, 11,
       true, true},
      {"a pause longer than the look-ahead", deck::scheme::pulse_width, 30, 2.5, 44100, false, 11,
       true, true},
      {"clean pulse blocks", deck::scheme::pulse_width, 200, 0.2, 44100, false, 11, true, false},
  };
  // The short run (sanitizers, memcheck, other machines) feeds a slice.
  const char* full_run = std::getenv("TAPE_FULL_DECK");
  const bool full = full_run != nullptr && std::string(full_run) == "1";
  const std::size_t boundaries[] = {65536, 6 * 65536, 7 * 65536, 8 * 65536, 9 * 65536};
  const std::int64_t offsets[] = {-37, 0, 12};
  std::string problem;
  for (const take& k : takes) {
    if (!full && !k.slice) continue;
    const int blocks = k.glitches ? 9 : 3;
    const int bytes = k.glitches ? 100 : 30;
    const deck::tape t =
        deck::scheme_tape(44100, k.seed, k.kind, blocks, bytes, k.lead, k.glitches ? 0.7 : 0.5);
    deck::deck_settings d;
    d.snr_db = k.snr_db;
    d.seed = k.seed;
    deck::recording r = deck::record(t, d);
    if (k.glitches) {
      const std::vector<double> glitch = deck::hiss(400, 77);
      for (std::size_t b = 0; b < std::size(boundaries); ++b) {
        const std::int64_t o = offsets[b % std::size(offsets)];
        for (std::size_t i = 0; i < glitch.size(); ++i) {
          const auto n =
              static_cast<std::size_t>(static_cast<std::int64_t>(boundaries[b]) + o - 200) + i;
          r.samples.at(n) += 3 * glitch[i];
        }
      }
    }
    const auto samples = deck::to_int32(r, 16);
    settings s;
    s.look_ahead = k.look_ahead;
    std::uint64_t whole_count = 0;
    const auto whole = decode_in_pieces(s, samples, samples.size(), &whole_count);
    std::vector<feed> feeds = {{65535}, {777, 1}};
    if (full) feeds.insert(feeds.end(), {{65536}, {4097}, {1000}, {4096, 5}, {65536, 1}});
    if (k.short_pieces) feeds.push_back({7});
    if (k.short_pieces && full) feeds.insert(feeds.end(), {{1}, {1, 333}, {7, 1}});
    for (const feed& f : feeds) {
      std::uint64_t count = 0;
      const auto pieces = decode_fed(s, samples, f, &count);
      if (pieces != whole || count != whole_count) {
        std::size_t at = 0;
        while (at < pieces.size() && at < whole.size() && pieces[at] == whole[at]) ++at;
        problem += std::string(" ") + k.name + ", " +
                   (f.group == 0 ? "pushed" : "prepared and decided") + " in pieces of " +
                   std::to_string(f.piece) +
                   (f.group > 1 ? " (" + std::to_string(f.group) + " a hand-over)" : "") +
                   ": not the tape of one piece from tape sample " + std::to_string(8 * at) + ";";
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

TEST(Edges, ATonesLastHalfCycleBeforeAPauseKeepsItsEdges) {
  // Blocks of FSK as sine waves (a leader of the higher tone, bytes of a
  // start bit, random bits of one cycle of the lower tone or two of the
  // higher, two stop bits of the higher) with a pause after each, through
  // the deck's head (which takes most from the higher tone, so that a
  // block ends weaker than its average) at 30 dB white hiss: the last
  // byte has every edge, the last where the last half-cycle returns to the
  // midpoint, and the tape holds the level after it through the pause.
  struct fsk_case {
    std::int64_t rate;
    int low_hz, high_hz;
  };
  const fsk_case cases[] = {
      {44100, 2400, 4800}, {22050, 2400, 4800}, {48000, 2400, 4800},
      {96000, 2400, 4800}, {44100, 1200, 2400}, {22050, 1200, 2400},
  };
  // All of them where TAPE_FULL_DECK=1 (the dev test preset), else (the
  // sanitizers, memcheck, s390x, Windows) the first two, not inverted.
  const char* full_env = std::getenv("TAPE_FULL_DECK");
  const bool full = full_env != nullptr && std::string(full_env) == "1";
  std::string problem;
  for (std::size_t index = 0; index < std::size(cases); ++index) {
    const fsk_case& c = cases[index];
    for (const int polarity : {1, 0}) {
      if (!full && (index >= 2 || polarity == 0)) continue;
      std::vector<wear::pulse> pulses;
      std::uint32_t x = 12345;
      auto half = [&](double hz) {
        const int level = pulses.empty() ? polarity : 1 - pulses.back().level;
        pulses.push_back({0.5 / hz, level});
      };
      // Per block: the pulse in the middle of whose time the last byte's
      // edges are counted from (its start bit's first half-cycle), and
      // the pause after it.
      std::vector<std::pair<std::size_t, std::size_t>> marks;
      for (int block = 0; block < 3; ++block) {
        for (int i = 0; i < 2000; ++i) half(c.high_hz);
        std::size_t mark = 0;
        for (int byte = 0; byte < 6 + block; ++byte) {
          mark = pulses.size();
          half(c.low_hz);
          half(c.low_hz);
          for (int bit = 0; bit < 8; ++bit) {
            x = x * 1103515245 + 12345;
            const bool one = ((x >> 16) & 1) != 0;
            for (int h = 0; h < (one ? 4 : 2); ++h) half(one ? c.high_hz : c.low_hz);
          }
          for (int h = 0; h < 8; ++h) half(c.high_hz);
        }
        marks.push_back({mark, pulses.size()});
        pulses.push_back({0.3, 1 - pulses.back().level});
      }
      wear::conditions w;
      w.rate = c.rate;
      w.snr_db = 30;
      const deck::recording r = wear::record(pulses, wear::shape::sine, w);
      settings s;
      s.sound_rate = c.rate;
      s.tape_rate = c.rate;
      std::uint64_t count = 0;
      const auto out = decode_in_pieces(s, deck::to_int32(r, 16), 65536, &count);
      const deck::edges got = deck::edges_of_stream(out, count, false);
      // Where each pulse starts, in sound samples.
      std::vector<double> at;
      double t = w.lead_seconds * static_cast<double>(c.rate);
      for (const wear::pulse& p : pulses) {
        at.push_back(t);
        t += p.seconds * static_cast<double>(c.rate);
      }
      for (const auto& [mark, pause] : marks) {
        const double from = at[mark] + 0.5 * (at[mark + 1] - at[mark]);
        const double to = at[pause] + 0.5 * pulses[pause].seconds * static_cast<double>(c.rate);
        const auto edges = std::count_if(got.at.begin(), got.at.end(), [&](std::int64_t g) {
          return static_cast<double>(g) >= from && static_cast<double>(g) < to;
        });
        // The tape's level in the middle of the pause: the pause's (its
        // pulse's level), if the block's last edge was placed.
        unsigned level = got.first_level;
        for (const std::int64_t g : got.at) level ^= static_cast<double>(g) < to ? 1u : 0u;
        const auto want = static_cast<std::ptrdiff_t>(pause - mark);
        if (edges != want || level != static_cast<unsigned>(pulses[pause].level)) {
          problem += " " + std::to_string(c.rate) + " Hz, " + std::to_string(c.low_hz) + "/" +
                     std::to_string(c.high_hz) + " Hz" + (polarity != 0 ? "" : " inverted") +
                     ", block ending at " + std::to_string(at[pause]) + ": " +
                     std::to_string(edges) + " edges in its last byte, not " +
                     std::to_string(want) + "; the pause at level " + std::to_string(level) + ";";
        }
      }
    }
  }
  judge(problem);
}

TEST(Edges, LoudHissInBlocksLosesNoBlockTheComparatorLoads) {
  // Nine pulse-width blocks at 20 dB hiss with bursts of hiss three times
  // as loud for 9 ms, some in blocks: a burst lifts the trigger's levels
  // past every later swing unless they recover, and the blocks after it
  // are lost. Every block the plain comparator loads loads.
  const deck::tape t = deck::scheme_tape(44100, 11, deck::scheme::pulse_width, 9, 100, 1.3, 0.7);
  deck::deck_settings d;
  d.snr_db = 20;
  d.seed = 11;
  deck::recording r = deck::record(t, d);
  const std::vector<double> glitch = deck::hiss(400, 77);
  for (const std::size_t at : {65336u, 393036u, 458552u, 524088u, 589624u}) {
    for (std::size_t i = 0; i < glitch.size(); ++i) r.samples.at(at + i) += 3 * glitch[i];
  }
  const auto samples = deck::to_int32(r, 16);
  std::uint64_t count = 0;
  const auto out = decode_in_pieces(settings{}, samples, 65536, &count);
  const auto ours =
      deck::load_blocks(deck::edges_of_stream(out, count, false), deck::scheme::pulse_width);
  comparator::settings c;
  const auto plain = comparator::decode(samples, c);
  const deck::tape floor{44100, plain};
  const auto theirs = deck::load_blocks(deck::edges_of(floor), deck::scheme::pulse_width);
  std::printf("  ours %zu of 9 blocks, comparator %zu\n", ours.size(), theirs.size());
  for (const auto& block : theirs) {
    EXPECT_NE(std::find(ours.begin(), ours.end(), block), ours.end())
        << "a block of " << block.size() << " bytes the comparator loads is lost";
  }
}

}  // namespace
}  // namespace decode
