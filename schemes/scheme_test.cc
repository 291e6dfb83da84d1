#include "schemes/scheme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using schemes::block;
using schemes::block_kind;
using schemes::loaded_block;
using schemes::outcome;
using schemes::pulse;

// Short leaders keep the tests quick; every loader still finds them.
constexpr double test_leader = 0.1;

std::vector<unsigned char> pattern(std::size_t size, unsigned seed) {
  std::vector<unsigned char> bytes(size);
  unsigned x = seed;
  for (auto& byte : bytes) {
    x = x * 1103515245U + 12345U;
    byte = static_cast<unsigned char>(x >> 16);
  }
  return bytes;
}

// A header (its name already in its bytes, where each scheme keeps it: at
// offset 1 for rom, 0 for the others), then two data blocks, the last the
// longest.
std::vector<block> tape(const schemes::scheme& s) {
  const std::string name = "TAPE NAME ";
  std::vector<unsigned char> header(17, 0x20);
  const std::size_t at = s.name == "rom" ? 1 : 0;
  for (std::size_t i = 0; i < name.size(); ++i)
    header[at + i] = static_cast<unsigned char>(name[i]);
  header[0] = s.name == "rom" ? 3 : header[0];
  return {block{block_kind::header, header, ""}, block{block_kind::data, pattern(40, 1), ""},
          block{block_kind::data, pattern(200, 2), ""}};
}

std::vector<pulse> rendered(const schemes::scheme& s, const std::vector<block>& blocks,
                            schemes::render_options options = {}) {
  options.leader = test_leader;
  return schemes::render(s, blocks, options);
}

// `pulses` stretched by `factor`, their edges then put on the nearest
// sample at `rate` (pulses of no samples vanish, their neighbours join).
std::vector<pulse> recorded(const std::vector<pulse>& pulses, double factor, double rate) {
  std::vector<pulse> out;
  double time = 0;
  long long edge = 0;
  for (const pulse& p : pulses) {
    time += p.seconds * factor;
    const long long next = rate > 0 ? std::llround(time * rate) : 0;
    const double seconds = rate > 0 ? static_cast<double>(next - edge) / rate : p.seconds * factor;
    edge = next;
    if (seconds <= 0) continue;
    if (!out.empty() && out.back().high == p.high) {
      out.back().seconds += seconds;
    } else {
      out.push_back(pulse{seconds, p.high});
    }
  }
  return out;
}

void expect_loaded(const std::vector<block>& blocks, const std::vector<loaded_block>& loaded,
                   const std::string& name) {
  ASSERT_EQ(loaded.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(loaded[i].result, outcome::ok);
    EXPECT_EQ(loaded[i].kind, blocks[i].kind);
    EXPECT_EQ(loaded[i].bytes, blocks[i].bytes);
    EXPECT_EQ(loaded[i].scheme, name);
    EXPECT_EQ(loaded[i].name, blocks[i].kind == block_kind::header ? "TAPE NAME" : "");
    if (i > 0) {
      EXPECT_GT(loaded[i].start, loaded[i - 1].start + 1.0);  // the pause between them
    }
  }
}

class EveryScheme : public testing::TestWithParam<std::string> {
 protected:
  const schemes::scheme& s() const { return *schemes::find(GetParam()); }
};

TEST_P(EveryScheme, CleanRenderingLoadsAtAnySpeedAndRate) {
  const std::vector<block> blocks = tape(s());
  const std::vector<pulse> pulses = rendered(s(), blocks);
  for (const double rate : {0.0, 22050.0, 44100.0, 48000.0}) {
    for (const double factor : {0.92, 1.0, 1.08}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << " speed " << factor);
      // 5327 Hz 8 % fast at 22050 Hz: half-cycles under two samples, too
      // short for any one-bit tape to hold.
      if (GetParam() == "fsk600" && rate == 22050.0 && factor < 1) continue;
      const std::vector<loaded_block> loaded = schemes::load(s(), recorded(pulses, factor, rate));
      expect_loaded(blocks, loaded, GetParam());
      if (loaded.empty()) continue;
      EXPECT_GT(loaded[1].pilot.count + (GetParam() == "bursts" ? 1U : 0U), 0U);
      EXPECT_GT(loaded[1].shorter.count, 0U);
      EXPECT_GT(loaded[1].longer.count, 0U);
      EXPECT_LT(loaded[1].shorter.mean(), loaded[1].longer.mean());
    }
  }
}

TEST_P(EveryScheme, AFlippedBitFailsItsBlockOnly) {
  const std::vector<block> blocks = tape(s());
  // Bits in the flag, the length, the payload and the check.
  const std::size_t frame = GetParam() == "rom" ? 42 : GetParam() == "crc1200" ? 45 : 44;
  for (const std::size_t bit : std::vector<std::size_t>{0, 9, 8 * 20 + 3, 8 * frame - 1}) {
    SCOPED_TRACE(bit);
    schemes::render_options options;
    options.flip_block = 1;
    options.flip_bit = bit;
    const std::vector<loaded_block> loaded = schemes::load(s(), rendered(s(), blocks, options));
    ASSERT_EQ(loaded.size(), 3U);
    EXPECT_EQ(loaded[0].result, outcome::ok);
    // A longer length (40 to 42) runs the frame into the pause; a flipped
    // bit breaks a three-pulse byte's parity first; else the check fails.
    const outcome expected = bit == 9 && GetParam() != "rom" ? outcome::cut_off
                             : GetParam() == "three-pulse"   ? outcome::parity
                                                             : outcome::checksum;
    EXPECT_EQ(schemes::outcome_name(loaded[1].result), schemes::outcome_name(expected));
    EXPECT_EQ(loaded[2].result, outcome::ok);
    EXPECT_EQ(loaded[2].bytes, blocks[2].bytes);
  }
}

TEST_P(EveryScheme, ATapeCutOffFailsItsLastBlockAsCutOff) {
  const std::vector<block> blocks = tape(s());
  const std::vector<pulse> whole = rendered(s(), blocks);
  const std::size_t before = rendered(s(), {blocks[0], blocks[1]}).size();
  const std::vector<pulse> cut(
      whole.begin(), whole.end() - static_cast<std::ptrdiff_t>((whole.size() - before) / 4));
  const std::vector<loaded_block> loaded = schemes::load(s(), cut);
  ASSERT_EQ(loaded.size(), 3U);
  EXPECT_EQ(loaded[0].result, outcome::ok);
  EXPECT_EQ(loaded[1].result, outcome::ok);
  EXPECT_EQ(loaded[2].result, outcome::cut_off);
  EXPECT_LT(loaded[2].bytes.size(), blocks[2].bytes.size());
}

TEST_P(EveryScheme, AHeadersNameIsWrittenIntoItsBytes) {
  const std::vector<block> blocks = {block{block_kind::header, {}, "AB"}};
  const std::vector<loaded_block> loaded = schemes::load(s(), rendered(s(), blocks));
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].result, outcome::ok);
  EXPECT_EQ(loaded[0].name, "AB");
  const std::string expected = GetParam() == "rom" ? std::string("\0AB        ", 11) : "AB        ";
  EXPECT_EQ(std::string(loaded[0].bytes.begin(), loaded[0].bytes.end()), expected);
}

TEST_P(EveryScheme, NothingIsFoundInOtherSchemesTapes) {
  for (const schemes::scheme& other : schemes::all()) {
    if (other.name == GetParam()) continue;
    SCOPED_TRACE(other.name);
    for (const loaded_block& b : schemes::load(s(), rendered(other, tape(other)))) {
      EXPECT_NE(b.result, outcome::ok) << "a block at " << b.start << " s";
    }
  }
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const schemes::scheme& s : schemes::all()) out.emplace_back(s.name);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Schemes, EveryScheme, testing::ValuesIn(names()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           for (char& c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// fsk1200: the first byte (flag 0xff) after the data leader's 800
// half-cycles is a start bit (two half-cycles of 1200 Hz), eight 1 bits and
// two stop bits (four half-cycles of 2400 Hz each). A first stop bit made a
// cycle of 1200 Hz, a 0, fails the block as framing.
TEST_P(EveryScheme, PulsesInBatchesLoadAsPulsesOneAtATime) {
  // Noise, the scheme's blocks, noise, the blocks again, once more with a
  // stray pulse of 20 us cut off the end of every fifth pulse over 1 ms
  // (gaps, pauses), and once 15 % slow with noise in place of every 500th
  // to 900th pulse (a leader's speed kept where its block broke off): an
  // idle loader passes over the pulses too short to wake it, the stray ones
  // among them where a loader idles inside a block, and the runs that end
  // before they make a leader, and must find the same blocks at the same
  // times as pulse by pulse.
  const std::vector<pulse> blocks = rendered(s(), tape(s()));
  std::vector<pulse> pulses;
  std::uint32_t x = 99;
  const auto noise = [&pulses, &x](int n) {
    for (int i = 0; i < n; ++i) {
      x = x * 1103515245U + 12345U;
      pulses.push_back({1e-5 * (1 + (x >> 16) % 300), (i & 1) != 0});
    }
  };
  int long_ones = 0;
  for (int round = 0; round < 4; ++round) {
    noise(3000);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const pulse& p = blocks[i];
      if (round == 3) {
        if (i % 1000 >= 500 && i % 1000 < 900) {
          if (i % 1000 == 500) noise(400);
        } else {
          pulses.push_back({p.seconds * 1.15, p.high});
        }
      } else if (round == 2 && p.seconds > 1e-3 && long_ones++ % 5 == 0) {
        pulses.push_back({p.seconds - 20e-6, p.high});
        pulses.push_back({20e-6, !p.high});
      } else {
        pulses.push_back(p);
      }
    }
  }
  const auto load = [&](bool batches) {
    std::vector<loaded_block> got;
    auto l = s().make_loader([&got](loaded_block&& b) { got.push_back(std::move(b)); });
    if (batches) {
      std::vector<std::unique_ptr<schemes::loader>> one_loader;
      one_loader.push_back(std::move(l));
      schemes::feeder f(std::move(one_loader));
      for (std::size_t i = 0; i < pulses.size(); ++i) {
        f.add(pulses[i]);
        if (f.held() == 1000) f.flush();
      }
      f.finish();
    } else {
      for (const pulse& p : pulses) l->feed(p);
      l->finish();
    }
    return got;
  };
  const std::vector<loaded_block> one = load(false);
  const std::vector<loaded_block> batched = load(true);
  EXPECT_GE(one.size(), 2 * tape(s()).size());
  ASSERT_EQ(batched.size(), one.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "block " << i);
    EXPECT_EQ(batched[i].start, one[i].start);
    EXPECT_EQ(batched[i].kind, one[i].kind);
    EXPECT_EQ(batched[i].bytes, one[i].bytes);
    EXPECT_EQ(batched[i].result, one[i].result);
    EXPECT_EQ(batched[i].pilot.count, one[i].pilot.count);
    EXPECT_EQ(batched[i].shorter.count, one[i].shorter.count);
  }
}

// A run of half-cycles near the 2400 Hz leader's (its mean within 25 %,
// the last 8 of 150 and seven of 270 us, a mean of 255 us) that the leader's
// first half-cycle ends: in the 8 from there, 150 us gone and 208 us come,
// the mean is 262 us, over 1.25 times 208.3. That half-cycle went to the
// run, so the leader found starts at the one after it. Loaders fed in
// batches, the three schemes of this leader together, pass over such a
// run at once and must start at the same half-cycle as pulse by pulse.
TEST(Schemes, ALeaderStartsAfterTheHalfCycleThatEndedARun) {
  std::vector<pulse> run;
  for (const double us :
       {250, 250, 250, 250, 250, 250, 250, 150, 270, 270, 270, 270, 270, 270, 270}) {
    run.push_back({us * 1e-6, run.size() % 2 == 0});
  }
  double run_end = 0;
  for (const pulse& p : run) run_end += p.seconds;
  const std::vector<std::string> names = {"fsk1200", "kcs300", "crc1200"};
  std::vector<std::vector<loaded_block>> together(names.size());
  std::vector<std::unique_ptr<schemes::loader>> loaders;
  std::vector<std::vector<pulse>> tapes;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const schemes::scheme& s = *schemes::find(names[k]);
    std::vector<pulse> pulses = run;
    for (const pulse& p : rendered(s, {block{block_kind::data, pattern(10, 3), ""}})) {
      pulses.push_back({p.seconds, pulses.size() % 2 == 0});
    }
    const std::vector<loaded_block> alone = schemes::load(s, pulses);
    ASSERT_EQ(alone.size(), 1U) << names[k];
    EXPECT_EQ(alone[0].result, outcome::ok) << names[k];
    EXPECT_EQ(alone[0].start, run_end + pulses[run.size()].seconds) << names[k];
    tapes.push_back(pulses);
  }
  // All three fed the same tape: each scheme's in turn, a second of silence apart.
  for (std::size_t k = 0; k < names.size(); ++k) {
    loaders.push_back(schemes::find(names[k])->make_loader(
        [&together, k](loaded_block&& b) { together[k].push_back(std::move(b)); }));
  }
  schemes::feeder f(std::move(loaders));
  std::vector<pulse> all;
  for (const std::vector<pulse>& t : tapes) {
    all.push_back({1.0, all.size() % 2 == 0});
    for (const pulse& p : t) all.push_back({p.seconds, all.size() % 2 == 0});
  }
  for (const pulse& p : all) f.add(p);
  f.finish();
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::vector<loaded_block> alone = schemes::load(*schemes::find(names[k]), all);
    ASSERT_EQ(together[k].size(), alone.size()) << names[k];
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(together[k][i].start, alone[i].start) << names[k] << " block " << i;
      EXPECT_EQ(together[k][i].pilot.count, alone[i].pilot.count) << names[k] << " block " << i;
      EXPECT_EQ(together[k][i].result, alone[i].result) << names[k] << " block " << i;
    }
  }
}

// fsk600 15 % fast, its leader's half-cycles 84 and 76 us in turn: each
// 84 us one starts a run of fsk2400's leader too (83.3 to 130.2 us), which
// the next ends (a mean of 80 us). Fed together, fsk600 must still find
// its own leader where fsk2400 finds runs that end.
TEST(Schemes, ALoaderPassesOverTheRunsOfItsOwnLeaderOnly) {
  const schemes::scheme& s = *schemes::find("fsk600");
  std::vector<pulse> pulses;
  pulses.push_back({1.0, false});
  bool leader = true;
  for (const pulse& p : rendered(s, {block{block_kind::data, pattern(10, 3), ""}})) {
    leader = leader && std::abs(p.seconds - 0.5 / 5327) < 1e-6;
    const double jitter = pulses.size() % 2 == 0 ? -4e-6 : 4e-6;
    pulses.push_back(
        {leader ? 80e-6 + jitter : p.seconds * 80e-6 * 2 * 5327, pulses.size() % 2 == 0});
  }
  const std::vector<loaded_block> alone = schemes::load(s, pulses);
  ASSERT_EQ(alone.size(), 1U);
  EXPECT_EQ(alone[0].result, outcome::ok);
  std::vector<loaded_block> together;
  std::vector<std::unique_ptr<schemes::loader>> loaders;
  loaders.push_back(schemes::find("fsk2400")->make_loader([](loaded_block&&) {}));
  loaders.push_back(
      s.make_loader([&together](loaded_block&& b) { together.push_back(std::move(b)); }));
  schemes::feeder f(std::move(loaders));
  for (const pulse& p : pulses) f.add(p);
  f.finish();
  ASSERT_EQ(together.size(), 1U);
  EXPECT_EQ(together[0].start, alone[0].start);
  EXPECT_EQ(together[0].result, outcome::ok);
}

TEST(Schemes, AStopBitOfZeroIsAFramingError) {
  const schemes::scheme& s = *schemes::find("fsk1200");
  std::vector<pulse> pulses = rendered(s, {block{block_kind::data, pattern(10, 3), ""}});
  const std::size_t stop = 800 + 2 + 32;
  for (std::size_t i = 0; i < stop + 8; ++i) {
    ASSERT_NEAR(pulses[i].seconds, i == 800 || i == 801 ? 1 / 2400.0 : 1 / 4800.0, 1e-9) << i;
  }
  const std::vector<loaded_block> clean = schemes::load(s, pulses);
  ASSERT_EQ(clean.size(), 1U);
  EXPECT_EQ(clean[0].result, outcome::ok);
  pulses.erase(pulses.begin() + stop, pulses.begin() + stop + 2);
  pulses[stop].seconds = pulses[stop + 1].seconds = 1 / 2400.0;
  const std::vector<loaded_block> broken = schemes::load(s, pulses);
  ASSERT_EQ(broken.size(), 1U);
  EXPECT_EQ(broken[0].result, outcome::framing);
  EXPECT_EQ(broken[0].bytes, pattern(10, 3));
}

TEST(Schemes, TableHasEachNameOnce) {
  const std::vector<std::string> expected = {"rom",     "fsk1200",  "fsk2400",     "kcs300",
                                             "crc1200", "bell202",  "three-pulse", "bursts",
                                             "fsk600",  "leader770"};
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(schemes::find("none"), nullptr);
}

TEST(Schemes, LengthsGiveMeanAndSpread) {
  schemes::lengths l;
  for (const double x : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) l.add(x);
  EXPECT_EQ(l.count, 8U);
  EXPECT_DOUBLE_EQ(l.mean(), 5.0);
  EXPECT_NEAR(l.spread(), std::sqrt(32.0 / 7), 1e-12);
}

}  // namespace
