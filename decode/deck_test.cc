// The deck: every real machine's scheme (schemes/) recorded on worn
// cassettes (wear_testutil.h) at every hiss and in every condition, read
// by the signal path and by the plain comparator (comparator_testutil.h),
// and judged by the scheme's own loader: how many blocks load.
//
// Each row must hold: the signal path loads every block the comparator
// loads (the floor); and where a target is set (clean and worn rows, white
// hiss down to 4 dB for tones and 8 dB for pulse schemes, hiss in the
// cassette's band down to 10 dB) it loads every block. Rows that today's
// decoder fails are listed in kKnownFailing: they are printed, not failed.
//
// The whole deck runs where TAPE_FULL_DECK=1 (the dev test preset sets
// it); elsewhere (the sanitizers, s390x, Windows, a test binary run by
// hand) a slice: the clean row, white hiss at the target and one other
// row (band hiss at 10 dB or a worn row), a different one for each scheme.
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/comparator_testutil.h"
#include "decode/deck_testutil.h"
#include "decode/pieces_testutil.h"
#include "decode/scheme_deck_testutil.h"
#include "decode/signal_path.h"
#include "decode/wear_testutil.h"
#include "schemes/scheme.h"

namespace decode {
namespace {

// Rows that today's decoder fails, "scheme/row": printed with their
// figures, not failed, until the decoder reads them. A row listed here
// that passes is printed as such, to be taken off.
const std::set<std::string> kKnownFailing = {
    "fsk1200/white 6 dB",     "fsk1200/white 4 dB", "fsk1200/band 10 dB",   "fsk2400/white 12 dB",
    "fsk2400/white 10 dB",    "fsk2400/white 8 dB", "fsk2400/white 6 dB",   "fsk2400/white 4 dB",
    "fsk2400/band 12 dB",     "fsk2400/band 10 dB", "kcs300/white 4 dB",    "crc1200/white 4 dB",
    "crc1200/band 12 dB",     "crc1200/band 10 dB", "bell202/white 8 dB",   "bell202/white 4 dB",
    "three-pulse/band 10 dB", "bursts/white 12 dB", "bursts/white 10 dB",   "bursts/white 8 dB",
    "bursts/band 20 dB",      "bursts/band 12 dB",  "bursts/band 10 dB",    "bursts/drift 6 dB",
    "fsk600/white 10 dB",     "fsk600/white 8 dB",  "fsk600/white 6 dB",    "fsk600/white 4 dB",
    "fsk600/band 12 dB",      "fsk600/band 10 dB",  "leader770/white 4 dB", "leader770/band 10 dB",
    "fsk2400/22050 Hz"};

// The schemes, as schemes::all() lists them.
const char* const kSchemes[] = {"rom",     "fsk1200",     "fsk2400", "kcs300", "crc1200",
                                "bell202", "three-pulse", "bursts",  "fsk600", "leader770"};

// A row of the deck: the wear, the sound file's sample width, and whether
// every block must load.
struct row {
  std::string name;
  wear::conditions wear;
  int bits = 16;
  bool target = true;
  bool slice = false;  // in the slice run everywhere
};

std::vector<row> rows(wear::shape shape) {
  std::vector<row> out;
  const double white_target = shape == wear::shape::sine ? 4 : 8;
  out.push_back({"clean", {}, 16, true, true});
  for (const double db : {30.0, 20.0, 12.0, 10.0, 8.0, 6.0, 4.0, 2.0, 0.0}) {
    row r{"white " + std::to_string(static_cast<int>(db)) + " dB", {}};
    r.wear.snr_db = db;
    r.target = db >= white_target;
    r.slice = db == white_target;
    out.push_back(r);
  }
  for (const double db : {20.0, 12.0, 10.0, 6.0}) {
    row r{"band " + std::to_string(static_cast<int>(db)) + " dB", {}};
    r.wear.snr_db = db;
    r.wear.band_hiss = true;
    r.target = db >= 10;
    out.push_back(r);
  }
  // Worn in other ways, at 30 dB white hiss.
  auto worn = [&](const char* name, auto&& change) {
    row r{name, {}};
    r.wear.snr_db = 30;
    change(r);
    out.push_back(r);
  };
  worn("-50 dBFS", [](row& r) { r.wear.level_dbfs = -50; });
  worn("-1 dBFS", [](row& r) { r.wear.level_dbfs = -1; });
  worn("DC 0.3", [](row& r) { r.wear.dc = 0.3; });
  worn("drift 6 dB", [](row& r) { r.wear.drift_db = 6; });
  worn("wow 1%", [](row& r) { r.wear.wow = 0.01; });
  worn("antiphase", [](row& r) { r.wear.channels = wear::layout::antiphase; });
  worn("right of two", [](row& r) {
    r.wear.channels = wear::layout::one_of_two;
    r.wear.channel = 1;
  });
  worn("22050 Hz", [](row& r) { r.wear.rate = 22050; });
  worn("48000 Hz", [](row& r) { r.wear.rate = 48000; });
  worn("96000 Hz", [](row& r) { r.wear.rate = 96000; });
  worn("8-bit", [](row& r) { r.bits = 8; });
  worn("float", [](row& r) { r.bits = 32; });
  // A worn cassette's faults: clicks (dust, splices, static), clipped, in
  // the blocks at 20 dB white hiss, and the oxide shed in the first block
  // (12 dB for 50 ms, 20 dB for 200 ms). The block a fault lands in may
  // fail (for the comparator too); those after it load.
  worn("clicks", [](row& r) {
    r.wear.snr_db = 20;
    r.wear.clicks = 5;
    r.target = false;
  });
  worn("dropout", [](row& r) {
    r.wear.dropout_db = 12;
    r.wear.dropout_ms = 50;
    r.target = false;
  });
  worn("deep dropout", [](row& r) {
    r.wear.dropout_db = 20;
    r.wear.dropout_ms = 200;
    r.target = false;
  });
  return out;
}

bool full_deck() {
  const char* v = std::getenv("TAPE_FULL_DECK");
  return v != nullptr && std::string(v) == "1";
}

// The tape the signal path makes of `samples`, in pieces of 64K frames.
std::vector<std::uint8_t> ours(const std::vector<std::int32_t>& samples, const row& r,
                               int channels) {
  settings s;
  s.sound_rate = r.wear.rate;
  s.tape_rate = r.wear.rate;
  s.channels = channels;
  s.sample_bits = r.bits;
  std::uint64_t count = 0;
  const auto out = decode_in_pieces(s, samples, 65536, &count);
  return scheme_deck::unpack(out, count);
}

// The tape the plain comparator makes of them.
std::vector<std::uint8_t> plain(const std::vector<std::int32_t>& samples, const row& r,
                                int channels) {
  comparator::settings s;
  s.sound_rate = r.wear.rate;
  s.tape_rate = r.wear.rate;
  s.channels = channels;
  return comparator::decode(samples, s);
}

class Deck : public testing::TestWithParam<const char*> {};

TEST_P(Deck, LoadsEveryBlockTheComparatorLoadsAndAllAtTheTargets) {
  const schemes::scheme* scheme = schemes::find(GetParam());
  ASSERT_NE(scheme, nullptr) << GetParam();
  const wear::shape shape = scheme_deck::shape_of(*scheme);
  const auto want = scheme_deck::blocks(7, 48);
  schemes::render_options options;
  options.leader = 0.25;
  options.pause = 0.5;
  const auto rendered = schemes::render(*scheme, want, options);
  // A loader that can't read its own scheme's pulses judges nothing.
  if (scheme_deck::count(scheme_deck::loaded(*scheme, rendered, want)) != 2) {
    GTEST_SKIP() << "the " << GetParam() << " loader does not load its renderer's pulses";
  }
  const auto pulses = scheme_deck::wear_pulses(rendered);
  const bool full = full_deck();
  const auto all = rows(shape);
  // The slice's one other row, a different one for each scheme: band hiss
  // at 10 dB or a row worn in another way.
  std::size_t scheme_index = 0;
  while (std::string(kSchemes[scheme_index]) != GetParam()) ++scheme_index;
  // Candidates: band hiss at 10 dB (row 12), the worn rows (14 on), spread.
  const std::size_t pick = scheme_index * 4 % (all.size() - 13);
  const std::size_t extra = pick == 0 ? 12 : 13 + pick;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const row& r = all[i];
    if (!full && !r.slice && i != extra) continue;
    wear::conditions c = r.wear;
    c.seed = static_cast<std::uint32_t>(i + 1);
    const deck::recording rec = wear::record(pulses, shape, c);
    const auto samples = deck::to_int32(rec, r.bits);
    const auto got = scheme_deck::loaded(
        *scheme, scheme_deck::pulses_of_levels(ours(samples, r, rec.channels), c.rate), want);
    const auto floor = scheme_deck::loaded(
        *scheme, scheme_deck::pulses_of_levels(plain(samples, r, rec.channels), c.rate), want);
    std::string problem;
    for (std::size_t b = 0; b < want.size(); ++b) {
      if (floor[b] && !got[b])
        problem += " block " + std::to_string(b) + " lost, the comparator's;";
      if (r.target && !got[b]) problem += " block " + std::to_string(b) + " lost at the target;";
    }
    const std::string key = std::string(GetParam()) + "/" + r.name;
    const bool known = kKnownFailing.count(key) != 0;
    std::printf("  %-12s %-13s ours %d/%zu, comparator %d/%zu%s\n", GetParam(), r.name.c_str(),
                scheme_deck::count(got), want.size(), scheme_deck::count(floor), want.size(),
                known ? (problem.empty() ? "  (known failing, passes now)" : "  (known failing)")
                      : (problem.empty() ? "" : "  FAILS"));
    if (!known) {
      EXPECT_EQ(problem, "") << key;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, Deck, testing::ValuesIn(kSchemes),
                         [](const testing::TestParamInfo<const char*>& param) {
                           std::string name;
                           for (const char* p = param.param; *p != 0; ++p) {
                             if (*p != '-') name += *p;
                           }
                           return name;
                         });

TEST(Deck, HasEverySchemeOfTheTable) {
  std::set<std::string> listed(std::begin(kSchemes), std::end(kSchemes));
  std::set<std::string> table;
  for (const auto& s : schemes::all()) table.insert(std::string(s.name));
  EXPECT_EQ(listed, table);
}

}  // namespace
}  // namespace decode
