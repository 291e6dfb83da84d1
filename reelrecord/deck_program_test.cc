// reelrecord end to end on the deck's worn cassettes (decode/deck_test.cc
// runs the whole deck in-process): sound files of other widths and rates
// made with libsndfile, recorded by the built program, judged by the
// scheme's loader against the plain comparator on the same samples; and
// the pauses --stats counts.
#include <sndfile.h>

#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/comparator_testutil.h"
#include "decode/deck_testutil.h"
#include "decode/scheme_deck_testutil.h"
#include "decode/wear_testutil.h"
#include "reelrecord/sound_file_testutil.h"
#include "testing/support.h"

namespace reelrecord {
namespace {

namespace fs = std::filesystem;
using decode::scheme_deck::count;

// Cases today's reelrecord fails, by name: printed, not failed.
const std::set<std::string> kKnownFailing = {};

// The tape's levels in an old-layout image (4 bytes of rate, the stream).
std::vector<std::uint8_t> tape_levels(const std::string& image, std::uint64_t samples) {
  if (image.size() < 4) return {};
  const std::vector<unsigned char> stream(image.begin() + 4, image.end());
  return decode::scheme_deck::unpack(stream, samples);
}

TEST(DeckProgram, LoadsFromSoundFilesEveryBlockTheComparatorLoads) {
  // Each case: a scheme, how it is worn, the file's format; every block
  // must load (these are all within the deck's targets).
  const struct {
    const char* name;
    const char* scheme;
    double snr_db;
    std::int64_t rate;
    int format;
  } cases[] = {
      {"bell202, 20 dB, float WAV at 48000 Hz", "bell202", 20, 48000,
       SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {"fsk600, 30 dB, 8-bit WAV at 22050 Hz", "fsk600", 30, 22050,
       SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {"bursts, 30 dB, 24-bit FLAC (or WAV) at 96000 Hz", "bursts", 30, 96000,
       (TAPE_SNDFILE_HAS_FLAC ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_24},
      {"three-pulse, 20 dB, 16-bit AIFF at 44100 Hz", "three-pulse", 20, 44100,
       SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
  };
  tapetest::scratch_dir dir;
  for (const auto& c : cases) {
    const schemes::scheme* scheme = schemes::find(c.scheme);
    ASSERT_NE(scheme, nullptr) << c.scheme;
    const auto want = decode::scheme_deck::blocks(3, 32);
    schemes::render_options options;
    options.leader = 0.25;
    options.pause = 0.5;
    decode::wear::conditions w;
    w.rate = c.rate;
    w.snr_db = c.snr_db;
    const auto rec = decode::wear::record(
        decode::scheme_deck::wear_pulses(schemes::render(*scheme, want, options)),
        decode::scheme_deck::shape_of(*scheme), w);
    const auto samples =
        write_and_read_back(dir / "worn.snd", rec, static_cast<int>(c.rate), c.format);
    const auto r = tapetest::run_program(
        REELRECORD_PROGRAM, {.args = {"-q", "worn.snd", "worn.tap"}, .cwd = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    decode::comparator::settings s;
    s.sound_rate = c.rate;
    s.tape_rate = c.rate;
    const auto plain = decode::comparator::decode(samples, s);
    const auto ours = tape_levels(tapetest::read_file(dir / "worn.tap"), plain.size());
    const auto got = decode::scheme_deck::loaded(
        *scheme, decode::scheme_deck::pulses_of_levels(ours, c.rate), want);
    const auto floor = decode::scheme_deck::loaded(
        *scheme, decode::scheme_deck::pulses_of_levels(plain, c.rate), want);
    const bool known = kKnownFailing.count(c.name) != 0;
    const bool all = count(got) == static_cast<int>(want.size());
    std::printf("  %-45s ours %d/%zu, comparator %d/%zu%s\n", c.name, count(got), want.size(),
                count(floor), want.size(),
                known ? (all ? "  (known failing, passes now)" : "  (known failing)")
                      : (all ? "" : "  FAILS"));
    if (!known) {
      EXPECT_EQ(count(got), static_cast<int>(want.size())) << c.name;
    }
  }
}

TEST(DeckProgram, StatsCountThePausesBetweenBlocks) {
  // Twelve blocks each followed by a pause of 0.86 s, the first at the
  // start: twelve pauses, their length near 12 x 0.86 s (the stretches the
  // tape holds lie inside the silences), clean and with hiss, of pulses
  // and of tones.
  tapetest::scratch_dir dir;
  for (const auto kind : {decode::deck::scheme::pulse_width, decode::deck::scheme::tones}) {
    const decode::deck::tape t = decode::deck::scheme_tape(44100, 9, kind, 12, 20, 0, 0.86);
    for (const double snr : {200.0, 20.0}) {
      decode::deck::deck_settings d;
      d.snr_db = snr;
      write_sound(dir / "s.wav", decode::deck::record(t, d), 44100,
                  SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      const auto r = tapetest::run_program(REELRECORD_PROGRAM,
                                           {.args = {"--stats", "s.wav"}, .cwd = dir.path()});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("pauses +([0-9]+), ([0-9.]+) s")))
          << r.out;
      const std::string what =
          std::string(kind == decode::deck::scheme::tones ? "tones" : "pulses") +
          (snr > 100 ? ", clean: " : ", 20 dB: ");
      EXPECT_EQ(m[1].str(), "12") << what << r.out;
      const double seconds = std::stod(m[2].str());
      EXPECT_GT(seconds, 12 * 0.7) << what << r.out;
      EXPECT_LE(seconds, 12 * 0.87) << what << r.out;
    }
  }
}

}  // namespace
}  // namespace reelrecord
