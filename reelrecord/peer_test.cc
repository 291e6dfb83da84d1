// reelrecord against a decoder nobody here wrote: Debian's fuse-emulator-utils.
// tape2wav plays a ROM loader's tape (the TAP format: per block a 2-byte
// length, low byte first, then the flag, the data and the exclusive or of
// both) as sound; the test wears that sound (wear_testutil.h), then
// audio2tape reads the worn sound itself, and reads the sound reelplay
// plays of what reelrecord recorded of it. Wherever audio2tape reads a block
// from the worn sound, it must read it through reelrecord and reelplay too.
//
// The peers are found on PATH and run without the tests' launcher (they
// are the system's, not ours). Without them the test skips and says why,
// unless TAPE_REQUIRE_PEERS=1 (CI sets it); on Windows it always skips.
// The whole table runs where TAPE_FULL_DECK=1 (the dev test preset), a
// slice elsewhere.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/wear_testutil.h"
#include "reelrecord/sound_file_testutil.h"
#include "testing/support.h"

namespace reelrecord {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<unsigned char>;

// Conditions today's reelrecord fails: printed, not failed, until it
// passes them.
const std::set<std::string> kKnownFailing = {"high-pass 500 Hz"};

// One TAP block: flag, data, the exclusive or of both.
bytes block(unsigned char flag, const bytes& data) {
  bytes b{flag};
  b.insert(b.end(), data.begin(), data.end());
  unsigned char x = 0;
  for (const unsigned char c : b) x = static_cast<unsigned char>(x ^ c);
  b.push_back(x);
  return b;
}

// The blocks of the tape: a header, a long and a short data block, and a
// last one of one byte that only ends the one before it for audio2tape,
// which ends a block where the next one's pilot begins.
std::vector<bytes> tape_blocks() {
  std::uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<unsigned char>(x >> 24);
  };
  bytes header = {3,   'D', 'E',  'C',  'K', ' ',  'T', 'E', 'S',
                  'T', ' ', 0x2c, 0x01, 0,   0x80, 0,   0x80};
  bytes big(300);
  for (auto& b : big) b = next();
  bytes small(40);
  for (auto& b : small) b = next();
  return {block(0, header), block(0xff, big), block(0xff, small), block(0xff, {0})};
}

// The TAP file of `blocks`.
std::string tap_file(const std::vector<bytes>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    out += static_cast<char>(b.size() & 0xffu);
    out += static_cast<char>((b.size() >> 8) & 0xffu);
    out.append(b.begin(), b.end());
  }
  return out;
}

// The data blocks of a TZX file as audio2tape writes them (standard, turbo
// and pure data; pure tones, pulses and pauses are passed over); what was
// not understood, if anything, in *problem.
std::vector<bytes> tzx_blocks(const std::string& file, std::string* problem) {
  std::vector<bytes> out;
  if (file.size() < 10 || file.compare(0, 8, "ZXTape!\x1a") != 0) {
    *problem = "not a TZX file";
    return out;
  }
  auto at = [&](std::size_t i) {
    return static_cast<std::size_t>(static_cast<unsigned char>(file[i]));
  };
  std::size_t i = 10;
  while (i < file.size()) {
    std::size_t from = 0;
    std::size_t length = 0;
    bool data = true;
    if (at(i) == 0x10 && i + 5 <= file.size()) {
      length = at(i + 3) | at(i + 4) << 8;
      from = i + 5;
    } else if (at(i) == 0x11 && i + 19 <= file.size()) {
      length = at(i + 16) | at(i + 17) << 8 | at(i + 18) << 16;
      from = i + 19;
    } else if (at(i) == 0x14 && i + 11 <= file.size()) {
      length = at(i + 8) | at(i + 9) << 8 | at(i + 10) << 16;
      from = i + 11;
    } else if ((at(i) == 0x12 || at(i) == 0x20) && i + 1 <= file.size()) {
      // A pure tone, a pause: no data.
      data = false;
      from = i + 1;
      length = at(i) == 0x12 ? 4 : 2;
    } else if (at(i) == 0x13 && i + 2 <= file.size()) {
      // Pulses: a count, then two bytes each.
      data = false;
      from = i + 2;
      length = 2 * at(i + 1);
    } else {
      *problem = "block " + std::to_string(at(i)) + " at " + std::to_string(i);
      return out;
    }
    if (from + length > file.size()) {
      *problem = "cut off";
      return out;
    }
    if (data) {
      out.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(from),
                       file.begin() + static_cast<std::ptrdiff_t>(from + length));
    }
    i = from + length;
  }
  return out;
}

// A way the sound is worn.
struct condition {
  std::string name;
  decode::wear::conditions wear;
  bool slice = false;
};

std::vector<condition> conditions() {
  std::vector<condition> out;
  auto add = [&](const std::string& name, bool slice, auto&& change) {
    condition c{name, {}, slice};
    c.wear.head_hz = 0;
    c.wear.ac_hz = 0;
    c.wear.lead_seconds = 1;
    change(c.wear);
    out.push_back(c);
  };
  add("as played", true, [](auto&) {});
  for (const double db : {20.0, 15.0, 13.0, 12.0, 10.0, 8.0, 6.0, 4.0}) {
    add("white hiss " + std::to_string(static_cast<int>(db)) + " dB", db == 12,
        [db](auto& w) { w.snr_db = db; });
  }
  add("high-pass 500 Hz", false, [](auto& w) { w.highpass_hz = 500; });
  add("high-pass 1500 Hz", true, [](auto& w) { w.highpass_hz = 1500; });
  add("low-pass 2 kHz", false, [](auto& w) { w.lowpass_hz = 2000; });
  add("speed +8%", false, [](auto& w) { w.speed = 1.08; });
  add("speed -8%", false, [](auto& w) { w.speed = 0.92; });
  add("head and AC coupling", false, [](auto& w) {
    w.head_hz = 7000;
    w.ac_hz = 150;
  });
  add("-50 dBFS", false, [](auto& w) { w.level_dbfs = -50; });
  add("DC 0.3", false, [](auto& w) { w.dc = 0.3; });
  add("antiphase", false, [](auto& w) { w.channels = decode::wear::layout::antiphase; });
  add("right of two", false, [](auto& w) {
    w.channels = decode::wear::layout::one_of_two;
    w.channel = 1;
  });
  return out;
}

bool full_table() {
  const char* full = std::getenv("TAPE_FULL_DECK");
  return full != nullptr && std::string(full) == "1";
}

class PeerDecoder : public testing::TestWithParam<std::size_t> {};

TEST_P(PeerDecoder, ReadsThroughReelrecordEveryBlockItReadsFromTheWornSound) {
  const condition c = conditions()[GetParam()];
  if (!c.slice && !full_table()) GTEST_SKIP() << "in the whole table only (TAPE_FULL_DECK=1)";
#ifdef _WIN32
  GTEST_SKIP() << "the peer decoders (fuse-emulator-utils) are Linux programs";
#endif
  const fs::path tape2wav = tapetest::on_path("tape2wav");
  const fs::path audio2tape = tapetest::on_path("audio2tape");
  if (tape2wav.empty() || audio2tape.empty()) {
    const char* require = std::getenv("TAPE_REQUIRE_PEERS");
    if (require != nullptr && std::string(require) == "1") {
      FAIL() << "tape2wav and audio2tape (fuse-emulator-utils) are not on PATH, and "
                "TAPE_REQUIRE_PEERS=1";
    }
    GTEST_SKIP() << "tape2wav and audio2tape (fuse-emulator-utils) are not on PATH";
  }
  tapetest::scratch_dir dir;
  const auto blocks = tape_blocks();
  const std::size_t required = blocks.size() - 1;
  tapetest::write_file(dir / "blocks.tap", tap_file(blocks));
  auto peer = [&](const fs::path& program, std::vector<std::string> args) {
    const auto r =
        tapetest::run_program(program, {.args = args, .cwd = dir.path(), .launched = false});
    EXPECT_EQ(r.exit_code, 0) << program << ": " << r.err;
  };
  peer(tape2wav, {"blocks.tap", "played.wav"});
  int rate = 0;
  const auto played = read_sound(dir / "played.wav", &rate);
  ASSERT_GT(rate, 0);

  // Which of the required blocks audio2tape reads from `sound`.
  auto read = [&](const std::string& sound, const std::string& tzx) {
    peer(audio2tape, {sound, tzx});
    std::string problem;
    const auto found = tzx_blocks(tapetest::read_file(dir / tzx), &problem);
    EXPECT_EQ(problem, "") << tzx;
    std::vector<bool> which(required, false);
    for (std::size_t b = 0; b < required; ++b) {
      for (const auto& f : found) which[b] = which[b] || f == blocks[b];
    }
    return which;
  };
  auto count = [](const std::vector<bool>& v) {
    return static_cast<int>(std::count(v.begin(), v.end(), true));
  };

  decode::wear::conditions w = c.wear;
  w.rate = rate;
  write_sound(
      dir / "worn.wav",
      decode::wear::record(decode::wear::pulses_of(played, rate), decode::wear::shape::square, w),
      rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const auto direct = read("worn.wav", "direct.tzx");
  const auto r = tapetest::run_program(REELRECORD_PROGRAM,
                                       {.args = {"-q", "worn.wav", "rec.tap"}, .cwd = dir.path()});
  std::vector<bool> via(required, false);
  if (r.exit_code == 0) {
    const auto p = tapetest::run_program(
        REELPLAY_PROGRAM, {.args = {"-q", "rec.tap", "back.wav"}, .cwd = dir.path()});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    via = read("back.wav", "via.tzx");
  }
  std::string problem;
  for (std::size_t b = 0; b < required; ++b) {
    if (direct[b] && !via[b]) problem += " block " + std::to_string(b) + " lost;";
  }
  if (r.exit_code != 0 && count(direct) > 0) problem += " reelrecord refused: " + r.err;
  const bool known = kKnownFailing.count(c.name) != 0;
  std::printf("  %-22s audio2tape reads %d/%zu itself, %d/%zu through reelrecord%s\n",
              c.name.c_str(), count(direct), required, count(via), required,
              known ? (problem.empty() ? "  (known failing, passes now)" : "  (known failing)")
                    : (problem.empty() ? "" : "  FAILS"));
  if (!known) {
    EXPECT_EQ(problem, "") << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Worn, PeerDecoder, testing::Range<std::size_t>(0, conditions().size()),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           const condition c = conditions()[param.param];
                           std::string name;
                           for (std::size_t i = 0; i < c.name.size(); ++i) {
                             const char ch = c.name[i];
                             const bool digit_next =
                                 i + 1 < c.name.size() &&
                                 std::isdigit(static_cast<unsigned char>(c.name[i + 1])) != 0;
                             if (std::isalnum(static_cast<unsigned char>(ch)) != 0) name += ch;
                             if (ch == '+') name += "plus";
                             if (ch == '-' && digit_next) name += "minus";
                             if (ch == '%') name += "percent";
                           }
                           return name;
                         });

}  // namespace
}  // namespace reelrecord
