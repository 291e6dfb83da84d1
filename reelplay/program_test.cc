// reelplay end to end: the built program run in a scratch folder, its
// sound read back with libsndfile.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/endless.h"
#include "testing/terminal.h"
#endif

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/read_back_testutil.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelplay {
namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// `v` as 4 bytes, least significant first.
std::string le32(std::uint32_t v) {
  // The lowest byte comes first: le32(0x01020304) is the bytes 04 03 02 01, the order the tapes'
  // headers and WAV's fields use.
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xff);
  return s;
}

// An old tape: the rate, then the stream.
std::string old_tape(std::int32_t rate, const std::string& stream) {
  // The cast keeps a negative rate's two's-complement bits, so the tests can write header rates of
  // 0 or below.
  return le32(static_cast<std::uint32_t>(rate)) + stream;
}

// A new tape: "TAPE", name "T", protect 0, format 0, the rate, the data
// size, position 0, then the stream.
std::string new_tape(std::int32_t rate, std::uint32_t data_size, const std::string& stream) {
  // The header comes to 40 bytes: 4 for "TAPE", 22 for the name (T and 21 zeros), 2 zero bytes for
  // protect and format, then three 4-byte fields.
  std::string h = "TAPE" + std::string("T") + std::string(21, '\0') + std::string(2, '\0');
  return h + le32(static_cast<std::uint32_t>(rate)) + le32(data_size) + le32(0) + stream;
}

// The first `count` samples of `stream`, each `high` for a 1 and `-high`
// for a 0, read MSB first or LSB first.
std::vector<int> levels(const std::string& stream, bool msb, std::size_t count, int high) {
  // Sample i reads stream[i / 8], so count must not exceed 8 times the stream's size.
  std::vector<int> out;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned bit = static_cast<unsigned>(i % 8);
    const unsigned byte = static_cast<unsigned char>(stream[i / 8]);
    // With msb the first sample of a byte is its bit 7, so 0x80 gives one high and then seven
    // lows; with lsb the same byte gives seven lows and then one high.
    out.push_back(((byte >> (msb ? 7 - bit : bit)) & 1u) != 0 ? high : -high);
  }
  return out;
}

// A square wave of period 3 samples packed eight to a byte.
std::string period3(std::size_t bytes, bool msb) {
  // Sets the bit of every third sample (0, 3, 6, ...), one high and two lows, running across byte
  // edges; the first byte comes to 0x92 with msb (bits 7, 4, 1) and 0x49 with lsb (bits 0, 3, 6).
  std::string s(bytes, '\0');
  for (std::size_t i = 0; i < 8 * bytes; ++i) {
    if (i % 3 != 0) continue;
    const unsigned bit = static_cast<unsigned>(i % 8);
    s[i / 8] =
        static_cast<char>(static_cast<unsigned char>(s[i / 8]) | (msb ? 0x80u >> bit : 1u << bit));
  }
  return s;
}

// Takes the vector by value and sorts the copy, so folder listings compare without regard to the
// order the file system returns them in.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Six bytes make 48 samples at the tape's rate; the explicit length keeps every byte, the zero
// byte included.
const std::string kStream("\x00\xff\xc5\x3a\x0f\x80", 6);

// Runs reelplay in `dir` on t.tap holding `tape`, `args` after the tape's name.
tapetest::run_result play(const scratch_dir& dir, const std::string& tape,
                          const std::vector<std::string>& args) {
  write_file(dir / "t.tap", tape);
  std::vector<std::string> all = {"t.tap"};
  all.insert(all.end(), args.begin(), args.end());
  // The folder is the working directory, so relative names in args resolve inside it.
  return run_program(REELPLAY_PROGRAM, {.args = all, .cwd = dir.path()});
}

// A run that must be refused, leaving the folder and t.tap as they were.
struct refusal {
  std::string what;
  std::string tape;  // the content of t.tap
  std::vector<std::string> args;
  // 2 for a wrong command line and 1 for a file that can't be read or written, as the help text's
  // exit status describes.
  int exit_code;
  std::string err;
};

// Runs each of `cases` in a folder holding t.tap, the folders d.tap and
// d.wav and hard.wav, a hard link to t.tap.
void expect_refused(const std::vector<refusal>& cases) {
  // Each case gets a new scratch folder, so no case's files carry over into the next.
  for (const auto& c : cases) {
    scratch_dir dir;
    fs::create_directory(dir / "d.tap");
    fs::create_directory(dir / "d.wav");
    write_file(dir / "t.tap", c.tape);
    // hard.wav is t.tap's own file under another name, so naming it as OUTPUT must be caught as
    // the input even though the names differ.
    fs::create_hard_link(dir / "t.tap", dir / "hard.wav");
    // The listing is taken after the setup, so any file the run adds or removes shows up as a
    // difference.
    const auto before = sorted(listing(dir.path()));
    const auto result = run_program(REELPLAY_PROGRAM, {.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    EXPECT_EQ(sorted(listing(dir.path())), before) << c.what;
    EXPECT_EQ(read_file(dir / "t.tap"), c.tape) << c.what;
  }
}

// At the tape's own rate each bit becomes one sample, so the samples compare one to one with
// levels(). 16422 is 32767 at -6 dBFS (× 0.501), and the negative levels come from --invert. The
// summary's time is bits over rate: 48 bits at 44100 Hz last 1.09 ms, shown as 0:00.001; 21 bits
// at 22050 Hz last 0.95 ms, also 0:00.001; 16 bits at 8000 Hz last 2 ms.
TEST(ReelplayProgram, AtTheTapesRateTheSamplesAreTheBits) {
  const struct {
    const char* what;
    std::string tape;
    std::vector<std::string> args;  // after the tape's name
    // The one file the run must add beside t.tap.
    const char* output;
    unsigned bits;
    int rate;
    std::vector<int> samples;
    const char* summary;
    // Empty for all but the data-size warning.
    const char* err;
  } cases[] = {
      {"old, msb",
       old_tape(44100, kStream),
       {"--bit-order", "msb"},
       "t.wav",
       16,
       44100,
       levels(kStream, true, 48, 16422),
       "t.tap -> t.wav: 44100 Hz, 16-bit, 0:00.001, bit order msb (given)\n",
       ""},
      {"old, lsb",
       old_tape(44100, kStream),
       {"--bit-order", "lsb"},
       "t.wav",
       16,
       44100,
       levels(kStream, false, 48, 16422),
       "t.tap -> t.wav: 44100 Hz, 16-bit, 0:00.001, bit order lsb (given)\n",
       ""},
      {"new, 21 bits of 3 bytes, lsb",
       new_tape(22050, 21, kStream.substr(2, 3)),
       {"--bit-order=lsb", "-r", "22050"},
       "t.wav",
       16,
       22050,
       levels(kStream.substr(2, 3), false, 21, 16422),
       "t.tap -> t.wav: 22050 Hz, 16-bit, 0:00.001, bit order lsb (given)\n",
       ""},
      {"new, a stream longer than the data size",
       new_tape(8000, 16, kStream),
       {"--bit-order", "msb"},
       "t.wav",
       16,
       8000,
       levels(kStream, true, 16, 16422),
       "t.tap -> t.wav: 8000 Hz, 16-bit, 0:00.002, bit order msb (given)\n",
       ""},
      {"new, data size exactly the stream: no warning",
       new_tape(8000, 48, kStream),
       {"--bit-order", "msb"},
       "t.wav",
       16,
       8000,
       levels(kStream, true, 48, 16422),
       "t.tap -> t.wav: 8000 Hz, 16-bit, 0:00.006, bit order msb (given)\n",
       ""},
      {"new, data size past the stream",
       new_tape(8000, 100, kStream),
       {"--bit-order", "msb"},
       "t.wav",
       16,
       8000,
       levels(kStream, true, 48, 16422),
       "t.tap -> t.wav: 8000 Hz, 16-bit, 0:00.006, bit order msb (given)\n",
       "reelplay: t.tap: warning: the data size is 100 bits but the stream holds only 48; "
       "playing the whole stream\n"},
      {"new, data size 0",
       new_tape(44100, 0, kStream),
       {},
       "t.wav",
       16,
       44100,
       {},
       "t.tap -> t.wav: 44100 Hz, 16-bit, 0:00.000, bit order msb (undetermined)\n",
       ""},
      {"old, header only",
       old_tape(44100, ""),
       {},
       "t.wav",
       16,
       44100,
       {},
       "t.tap -> t.wav: 44100 Hz, 16-bit, 0:00.000, bit order msb (undetermined)\n",
       ""},
      {"FLAC, 24-bit, full level, inverted",
       old_tape(96000, kStream),
       {"t.flac", "-b", "24", "--level", "0", "-i", "--bit-order", "msb"},
       "t.flac",
       24,
       96000,
       levels(kStream, true, 48, -8388607),
       "t.tap -> t.flac: 96000 Hz, 24-bit, 0:00.001, bit order msb (given)\n",
       ""},
      {"FLAC, empty",
       old_tape(44100, ""),
       {"t.flac"},
       "t.flac",
       16,
       44100,
       {},
       "t.tap -> t.flac: 44100 Hz, 16-bit, 0:00.000, bit order msb (undetermined)\n",
       ""},
      {"AIFF, 8-bit",
       old_tape(11025, kStream),
       {"t.aiff", "--bits=8", "--bit-order", "lsb"},
       "t.aiff",
       8,
       11025,
       levels(kStream, false, 48, 64),
       "t.tap -> t.aiff: 11025 Hz, 8-bit, 0:00.004, bit order lsb (given)\n",
       ""},
      {"WAV, 8-bit, -20 dBFS",
       old_tape(44100, kStream),
       {"-b8", "-l", "-20", "--bit-order", "msb"},
       "t.wav",
       8,
       44100,
       levels(kStream, true, 48, 13),
       "t.tap -> t.wav: 44100 Hz, 8-bit, 0:00.001, bit order msb (given)\n",
       ""},
      {"WAV, 24-bit, -3.5 dBFS",
       old_tape(44100, kStream),
       {"-b24", "-l-3.5", "--bit-order", "msb"},
       "t.wav",
       24,
       44100,
       levels(kStream, true, 48, 5606474),
       "t.tap -> t.wav: 44100 Hz, 24-bit, 0:00.001, bit order msb (given)\n",
       ""},
      {"AIFF upper case, inverted",
       old_tape(44100, kStream),
       {"T.AIF", "--invert", "--bit-order", "msb"},
       "T.AIF",
       16,
       44100,
       levels(kStream, true, 48, -16422),
       "t.tap -> T.AIF: 44100 Hz, 16-bit, 0:00.001, bit order msb (given)\n",
       ""},
      {"rate 0 given with --tape-rate",
       old_tape(0, kStream),
       {"--tape-rate", "16000", "--bit-order", "msb"},
       "t.wav",
       16,
       16000,
       levels(kStream, true, 48, 16422),
       "t.tap -> t.wav: 16000 Hz, 16-bit, 0:00.003, bit order msb (given)\n",
       ""},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result = play(dir, c.tape, c.args);
    // Where TAPE_SNDFILE_HAS_FLAC is false, each FLAC case checks the refusal instead and that no
    // output was left.
    if (!TAPE_SNDFILE_HAS_FLAC && std::string(c.output).ends_with(".flac")) {
      // This platform's libsndfile has no FLAC: refused, nothing written.
      EXPECT_EQ(result.exit_code, 1) << c.what;
      EXPECT_EQ(result.err,
                console_text("reelplay: t.flac: this build of libsndfile can't write FLAC\n"))
          << c.what;
      EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"}) << c.what;
      continue;
    }
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.out, console_text(c.summary)) << c.what;
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    EXPECT_EQ(sorted(listing(dir.path())), sorted({"t.tap", c.output})) << c.what;
    // Read back through libsndfile at the case's sample width, so the rate, channel count and
    // sample values are checked independently of the writer.
    const auto sound = audio::read_back((dir / c.output).string(), c.bits);
    EXPECT_TRUE(sound.opened && sound.error.empty()) << c.what << ": " << sound.error;
    EXPECT_EQ(sound.rate, c.rate) << c.what;
    EXPECT_EQ(sound.channels, 1) << c.what;
    EXPECT_EQ(sound.samples, c.samples) << c.what;
    EXPECT_EQ(read_file(dir / "t.tap"), c.tape) << c.what;
  }
}

// Checks the bytes directly rather than through libsndfile, so the layout of the file is pinned
// down and not only its content.
TEST(ReelplayProgram, WavIsPlainPcmWav) {
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(44100, kStream));
  ASSERT_EQ(run_program(REELPLAY_PROGRAM, {.args = {"t.tap", "-q"}, .cwd = dir.path()}).exit_code,
            0);
  const std::string wav = read_file(dir / "t.wav");
  // RIFF, WAVE, a 16-byte fmt chunk of format 1 (PCM), mono, 44100 Hz,
  // 16 bits; then the data chunk of 96 bytes.
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // RIFF's size field counts everything after its first 8 bytes.
  EXPECT_EQ(wav.substr(4, 4), le32(static_cast<std::uint32_t>(wav.size() - 8)));
  EXPECT_EQ(wav.substr(8, 16), std::string("WAVEfmt \x10\0\0\0\x01\0\x01\0", 16));
  EXPECT_EQ(wav.substr(24, 4), le32(44100));
  // Offset 34 holds bits per sample, after the byte rate (28) and the block align (32).
  EXPECT_EQ(wav.substr(34, 2), std::string("\x10\0", 2));
  // 48 samples of 2 bytes make 96 data bytes at the very end, with the chunk's tag and size in the
  // 8 bytes just before, so nothing may follow the samples.
  EXPECT_EQ(wav.substr(wav.size() - 96 - 8, 8), "data" + le32(96));
  // The first samples: 8 low (-16422 = 0xbfda), then 8 high (16422 = 0x4026).
  EXPECT_EQ(wav.substr(wav.size() - 96, 4), std::string("\xda\xbf\xda\xbf", 4));
  EXPECT_EQ(wav.substr(wav.size() - 96 + 16, 4), std::string("\x26\x40\x26\x40", 4));
}

TEST(ReelplayProgram, LowpassZeroIsOff) {
  // As in reelrecord and reelview: --lowpass 0 plays the square unfiltered.
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(44100, kStream));
  for (const auto& args :
       {std::vector<std::string>{"-q", "t.tap", "plain.wav"},
        std::vector<std::string>{"-q", "--lowpass", "0", "t.tap", "zero.wav"},
        std::vector<std::string>{"-q", "--lowpass", "5000", "t.tap", "low.wav"}}) {
    const auto result = run_program(REELPLAY_PROGRAM, {.args = args, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 0) << args[2] << result.err;
  }
  // Byte-for-byte equality: the run with 0 must match the run without the option, while 5000 Hz
  // must change the sound.
  EXPECT_TRUE(read_file(dir / "zero.wav") == read_file(dir / "plain.wav"));
  EXPECT_FALSE(read_file(dir / "low.wav") == read_file(dir / "plain.wav"));
}

// With no --bit-order the program picks the order from the signal. A period-3 square reads as
// period 3 only in the order it was packed, so it can be told. 0xaa alternates high and low in
// either order, so it is undetermined and falls back to msb. The 1000 zero bytes put a flat lead
// before the wave.
TEST(ReelplayProgram, FindsTheBitOrderFromTheSignal) {
  const std::string lead(1000, '\0');
  const struct {
    const char* what;
    std::string stream;
    bool msb;  // how the samples come out
    const char* order;
  } cases[] = {
      {"period 3, lsb", lead + period3(60000, false), false, "lsb (found)"},
      {"period 3, msb", lead + period3(60000, true), true, "msb (found)"},
      {"period 3, lsb, past the look", period3(600000, false), false, "lsb (found)"},
      {"period 2", std::string(60000, '\xaa'), true, "msb (undetermined)"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result = play(dir, old_tape(44100, c.stream), {});
    EXPECT_EQ(result.exit_code, 0) << c.what;
    const std::string out = result.out;
    EXPECT_NE(out.find(std::string("bit order ") + c.order), std::string::npos)
        << c.what << ": " << out;
    const auto sound = audio::read_back((dir / "t.wav").string(), 16);
    // Every sample is checked, 8 per byte, in the order the case expects.
    EXPECT_TRUE(sound.samples == levels(c.stream, c.msb, 8 * c.stream.size(), 16422)) << c.what;
  }
}

// The sample count is the tape's bits times the sound rate over the tape rate, rounded up. 12500
// bytes at 1000000 Hz are 100000 bits, 0.1 s, so 4410 samples at the 44100 Hz default, since
// 1000000 lies outside 8000..384000. 80 bits at a replaced 4000 Hz last 0.02 s, giving 882
// samples. In the first case 184 bytes hold 1472 bits, but the data size plays 1470.
TEST(ReelplayProgram, OtherRatesAndTheDefaultRate) {
  const struct {
    const char* what;
    std::string tape;
    std::vector<std::string> args;
    std::size_t frames;
    const char* summary;
  } cases[] = {
      // 1470 bits at 48000 from 44100 Hz: 1470 * 160 / 147 = 1600 samples.
      {"48000 from 44100",
       new_tape(44100, 1470, std::string(184, '\x0f')),
       {"-r", "48000"},
       1600,
       "t.tap -> t.wav: 48000 Hz (tape 44100 Hz), 16-bit, 0:00.033, bit order msb (undetermined)\n"},
      // One rounded up: 8 bits at 48000 from 44100 Hz make 8.7 samples.
      {"a partial last sample",
       old_tape(44100, "\x0f"),
       {"--rate=48000"},
       9,
       "t.tap -> t.wav: 48000 Hz (tape 44100 Hz), 16-bit, 0:00.000, bit order msb (undetermined)\n"},
      {"a tape rate out of range",
       old_tape(1000000, std::string(12500, '\x33')),
       {},
       4410,
       "t.tap -> t.wav: 44100 Hz (tape 1000000 Hz), 16-bit, 0:00.100, bit order msb (undetermined)\n"},
      {"a header rate replaced",
       new_tape(-5, 80, std::string(10, '\x55')),
       {"--tape-rate", "4000"},
       882,
       "t.tap -> t.wav: 44100 Hz (tape 4000 Hz), 16-bit, 0:00.020, bit order msb (undetermined)\n"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    const auto result = play(dir, c.tape, c.args);
    EXPECT_EQ(result.exit_code, 0) << c.what;
    EXPECT_EQ(result.out, console_text(c.summary)) << c.what;
    const auto sound = audio::read_back((dir / "t.wav").string(), 16);
    // Only the count is checked, since at a changed rate the samples no longer map one to one onto
    // bits.
    EXPECT_EQ(sound.samples.size(), c.frames) << c.what;
  }
}

// 'GAME.TAP' loses its upper-case extension for '.wav', and the output lands in in/ beside the
// tape, not in the working folder; -q leaves both streams empty.
TEST(ReelplayProgram, DefaultOutputBesideTheTapeAndQuiet) {
  scratch_dir dir;
  fs::create_directory(dir / "in");
  write_file(dir / "in" / "GAME.TAP", old_tape(44100, kStream));
  const auto result =
      run_program(REELPLAY_PROGRAM, {.args = {"-q", "in/GAME.TAP"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(sorted(listing(dir / "in")), sorted({"GAME.TAP", "GAME.wav"}));
}

// Only the usage line and the presence of each long option are checked; the rest of the text is
// free to vary.
TEST(ReelplayProgram, HelpAndVersion) {
  const auto help = run_program(REELPLAY_PROGRAM, {.args = {"--help"}});
  EXPECT_EQ(help.exit_code, 0);
  const std::string first = console_text("Usage: reelplay [OPTION]... TAPE [OUTPUT]\n");
  EXPECT_EQ(help.out.substr(0, first.size()), first);
  for (const char* option : {"--rate", "--bits", "--level", "--invert", "--bit-order", "--lowpass",
                             "--tape-rate", "--quiet", "--help", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(help.err, "");
  const auto version = run_program(REELPLAY_PROGRAM, {.args = {"--version"}});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, console_text("reelplay (tapetools) 1.0.0\n"));
}

// Every case must exit 2, print its line followed by the pointer to --help, and leave the folder
// as it was. --lowpass 22050 fails against the tape's 44100 Hz, whose half is 22050. 't.tap -r'
// shows that options after the operands are read too.
TEST(ReelplayProgram, UsageErrorsChangeNothing) {
  const struct {
    std::vector<std::string> args;
    const char* first_line;
  } cases[] = {
      {{}, "reelplay: no tape image named\n"},
      {{"t.tap", "a.wav", "b.wav"}, "reelplay: too many arguments: 'b.wav'\n"},
      {{"t.tap", "t.mp3"},
       "reelplay: 't.mp3': unknown sound file type; name it .wav, .flac, .aif or .aiff\n"},
      {{"t.tap", "t"},
       "reelplay: 't': unknown sound file type; name it .wav, .flac, .aif or .aiff\n"},
      {{"t.tap", "t.flac", "-b", "8"}, "reelplay: FLAC takes 16 or 24 bits, not 8\n"},
      {{"-b", "12", "t.tap"}, "reelplay: invalid sample width '12': 8, 16 or 24\n"},
      {{"-r", "999", "t.tap"},
       "reelplay: invalid rate '999': a whole number of Hz from 1000 to 768000\n"},
      {{"-r", "48k", "t.tap"},
       "reelplay: invalid rate '48k': a whole number of Hz from 1000 to 768000\n"},
      {{"-l", "3", "t.tap"}, "reelplay: invalid level '3': dBFS from -120 to 0\n"},
      {{"-b", "8", "-l", "-60", "t.tap"},
       "reelplay: level -60 dBFS is below the smallest 8-bit step\n"},
      {{"-l", "-99.5", "t.tap"}, "reelplay: level -99.5 dBFS is below the smallest 16-bit step\n"},
      {{"--bit-order", "middle", "t.tap"},
       "reelplay: invalid bit order 'middle': auto, msb or lsb\n"},
      {{"--tape-rate", "0", "t.tap"},
       "reelplay: invalid tape rate '0': a whole number of Hz from 1 to 2147483647\n"},
      {{"--lowpass", "-1", "t.tap"},
       "reelplay: invalid low-pass frequency '-1': Hz up to 384000, 0 for off\n"},
      {{"--lowpass", "99999999999", "t.tap"},
       "reelplay: invalid low-pass frequency '99999999999': Hz up to 384000, 0 for off\n"},
      {{"--quiet=1", "t.tap"}, "reelplay: option '--quiet' takes no value\n"},
      {{"--b", "8", "t.tap"}, "reelplay: option '--b' is ambiguous (--bits, --bit-order)\n"},
      {{"--lowpass", "22050", "t.tap"},
       "reelplay: the low-pass frequency must lie below half the sound rate (22050 Hz)\n"},
      {{"--frobnicate", "t.tap"}, "reelplay: unknown option '--frobnicate'\n"},
      {{"-x", "t.tap"}, "reelplay: unknown option '-x'\n"},
      {{"t.tap", "-r"}, "reelplay: option '-r' needs a value\n"},
      {{"-r", "655351", "t.tap", "t.flac"},
       "reelplay: FLAC takes rates up to 655350 Hz, not 655351\n"},
      {{"-"},
       "reelplay: a tape is read from a file, not from standard input (its length must be known "
       "before the sound file begins); give the tape's name\n"},
  };
  std::vector<refusal> refusals;
  for (const auto& c : cases) {
    // A case is labelled by its first and last word, which is enough to tell the cases apart.
    const std::string what = c.args.empty() ? "no arguments" : c.args[0] + " " + c.args.back();
    refusals.push_back(
        {what, old_tape(44100, kStream), c.args, 2,
         std::string(c.first_line) + "Try 'reelplay --help' for more information.\n"});
  }
  expect_refused(refusals);
}

// Each failure exits 1 with one line naming the file and leaves the folder as it was; for
// 'missing' and 'a folder', t.tap is written empty but the run never names it.
TEST(ReelplayProgram, FailuresSayWhyAndLeaveNothing) {
  const struct {
    const char* what;
    std::string tape;  // the content of t.tap
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {"missing", "", {"none.tap"}, "reelplay: none.tap: No such file or directory\n"},
      {"a folder", "", {"d.tap"}, "reelplay: d.tap: not a regular file\n"},
      {"3 bytes",
       std::string("\x44\xac\0", 3),
       {"t.tap"},
       "reelplay: t.tap: too short for a tape image: 3 bytes, an old tape's header needs 4\n"},
      {"TAPE in 39 bytes",
       "TAPE" + std::string(35, '\0'),
       {"t.tap"},
       "reelplay: t.tap: too short for a tape image: 39 bytes, a new tape's header needs 40\n"},
      {"old, rate 0",
       old_tape(0, kStream),
       {"t.tap"},
       "reelplay: t.tap: the header's rate is 0 Hz; give the tape's rate with --tape-rate\n"},
      {"new, rate negative",
       new_tape(-44100, 8, "x"),
       {"t.tap"},
       "reelplay: t.tap: the header's rate is -44100 Hz; give the tape's rate with --tape-rate\n"},
      {"no such folder",
       old_tape(8000, kStream),
       {"t.tap", "no/t.wav"},
       "reelplay: no/t.wav: No such file or directory\n"},
      {"output a folder",
       old_tape(8000, kStream),
       {"t.tap", "d.wav"},
       "reelplay: d.wav: not a regular file\n"},
      // A sound file begins like an old tape of some absurd rate.
      {"one byte",
       "\x44",
       {"t.tap"},
       "reelplay: t.tap: too short for a tape image: 1 byte, an old tape's header needs 4\n"},
      {"a WAV",
       "RIFF" + std::string(40, '\0'),
       {"t.tap"},
       "reelplay: t.tap: a sound file (RIFF), not a tape image; reelrecord makes a tape of it\n"},
      {"a FLAC",
       "fLaC" + std::string(40, '\0'),
       {"t.tap"},
       "reelplay: t.tap: a sound file (fLaC), not a tape image; reelrecord makes a tape of it\n"},
      {"an AU",
       ".snd" + std::string(40, '\0'),
       {"t.tap"},
       "reelplay: t.tap: a sound file (AU), not a tape image; reelrecord makes a tape of it\n"},
      {"a big-endian WAV",
       "RIFX" + std::string(40, '\0'),
       {"t.tap"},
       "reelplay: t.tap: a sound file (RIFX), not a tape image; reelrecord makes a tape of it\n"},
      {"a Wave64",
       "riff\x2e\x91\xcf\x11" + std::string(40, '\0'),
       {"t.tap"},
       "reelplay: t.tap: a sound file (W64), not a tape image; reelrecord makes a tape of it\n"},
      // More than the container counts, known before a byte is written.
      {"AIFF past 4 GiB",
       old_tape(8000, std::string(2048, '\x55')),
       {"--tape-rate", "1", "-r", "768000", "t.tap", "t.aiff"},
       "reelplay: t.aiff: an AIFF file holds at most 4 GiB; name the output .wav (RF64 past 4 "
       "GiB) or .flac\n"},
      {"FLAC past 2^36 frames",
       old_tape(8000, std::string(65536, '\x55')),
       {"--tape-rate", "1", "-r", "655350", "t.tap", "t.flac"},
       "reelplay: t.flac: a FLAC file holds at most 68719476735 frames; name the output .wav "
       "(RF64 past 4 GiB)\n"},
      {"output the input, a hard link",
       old_tape(8000, kStream),
       {"t.tap", "hard.wav"},
       "reelplay: hard.wav: the same file as the input\n"},
  };
  std::vector<refusal> refusals;
  // AIFF: 2048 bytes are 16384 bits, which at 1 Hz last 16384 s, or about 25.2 GB of 16-bit
  // samples at 768000 Hz. FLAC: 524288 bits last 524288 s, and × 655350 Hz that makes 343592140800
  // frames, past 68719476735.
  for (const auto& c : cases) refusals.push_back({c.what, c.tape, c.args, 1, c.err});
  expect_refused(refusals);
}

// Skipped where the disk really has that much room; --tape-rate 1 overrides the header's 8000 Hz,
// so 16 MiB of tape lasts 134217728 s.
TEST(ReelplayProgram, ASoundTheDiskHasNoRoomForIsRefusedBeforeWriting) {
  // 16 MiB of tape at 1 Hz played at 700000 Hz in 24 bits: 16777216 * 8 *
  // 700000 * 3 bytes of samples and RF64's 112 bytes of header, 256.3 TiB.
  constexpr std::uint64_t kBytes = 281857228800112;
  scratch_dir dir;
  const std::string tape = old_tape(8000, std::string(16777216, '\x55'));
  write_file(dir / "t.tap", tape);
  // Compares against the space available to this process on the scratch folder's file system.
  if (const auto space = fs::space(dir.path()); space.available >= kBytes) {
    GTEST_SKIP() << "the disk has room for 256.3 TiB: " << space.available << " bytes free";
  }
  const auto result = run_program(
      REELPLAY_PROGRAM, {.args = {"--tape-rate", "1", "-r", "700000", "-b", "24", "t.tap", "t.wav"},
                         .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.out, "");
  // The free space changes as others write: only its form is known.
  EXPECT_TRUE(std::regex_match(
      result.err,
      std::regex(console_text("reelplay: t\\.wav: the sound would take 256\\.3 TiB but the "
                              "disk has ([0-9]+ bytes|[0-9]+\\.[0-9] [KMGT]iB) free\n"))))
      << result.err;
  // No t.wav, not even an empty one, may be left behind.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
}

TEST(ReelplayProgram, ProgressShowsOnATerminalOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
#else
  // Busy tape played at 48000 Hz, made longer (up to 15 minutes) until a
  // run with standard error a pipe takes 4 s after its start, however fast
  // this build or its launcher runs the program: not a word on the pipe, and
  // on a terminal the same run shows its progress after a second. The
  // terminal is read to its end once the run has ended.
  scratch_dir dir;
  // This value is taken off each run's measured time, so only the program's own work is timed.
  const double starting = tapetest::start_seconds(REELPLAY_PROGRAM);
  int minutes = 1;
  for (;;) {
    // Reseeded each round, so a given length always gives the same bytes.
    std::mt19937 random(3);
    // 44100 samples a second at 8 per byte: one minute is 330750 bytes.
    std::string stream(static_cast<std::size_t>(44100 * 60 * minutes / 8), '\0');
    for (auto& b : stream) b = static_cast<char>(random());
    write_file(dir / "t.tap", old_tape(44100, stream));
    const auto start = std::chrono::steady_clock::now();
    const auto piped = run_program(REELPLAY_PROGRAM,
                                   {.args = {"-r", "48000", "t.tap", "u.wav"}, .cwd = dir.path()});
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
    const double took = ran.count() - starting;
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "") << minutes << " minutes";
    // Stops once a piped run lasts 4 s, or at the 15-minute cap.
    if (took >= 4 || minutes == 15) break;
    // Scales the length toward 5 s from the last timing and at least doubles it: 1 minute in 0.5 s
    // gives max(2, 10) = 10 minutes.
    minutes =
        std::min(15, std::max(2 * minutes, static_cast<int>(minutes * 5 / std::max(took, 0.1))));
  }

  // Standard error is now a pseudo-terminal, and with no OUTPUT named the sound goes to t.wav;
  // screen holds what was drawn there.
  const auto run = tapetest::run_with_terminal_stderr(
      REELPLAY_PROGRAM, {.args = {"-r", "48000", "t.tap"}, .cwd = dir.path()});
  const tapetest::run_result& shown = run.result;
  const std::string& screen = run.screen;
  EXPECT_EQ(shown.exit_code, 0) << screen;
  // The tape holds exactly `minutes` minutes at 44100 Hz, so the summary shows that whole number.
  EXPECT_EQ(shown.out, "t.tap -> t.wav: 48000 Hz (tape 44100 Hz), 16-bit, " +
                           std::to_string(minutes) + ":00.000, bit order msb (undetermined)\n");
  // Progress appears only after a second of work, so a run that finished sooner may draw none.
  if (run.seconds - starting < 1.5) {
    GTEST_SKIP() << "the run took only " << run.seconds - starting
                 << " s after its start; progress shows after a second";
  }
  EXPECT_TRUE(screen.starts_with("\rreelplay: t.tap: ")) << screen;
  EXPECT_NE(screen.find("%"), std::string::npos) << screen;
  // The line is wiped at the end: spaces over it, back to its start.
  const std::size_t wipe = screen.rfind('\r', screen.size() - 2);
  ASSERT_NE(wipe, std::string::npos) << screen;
  EXPECT_EQ(screen.substr(wipe), "\r" + std::string(screen.size() - wipe - 2, ' ') + "\r")
      << screen;
#endif
}

TEST(ReelplayProgram, ASignalWipesTheProgressLineAndLeavesNoSoundFile) {
#ifdef _WIN32
  GTEST_SKIP() << "signals and the terminal are POSIX";
#else
  // 8000 s of busy tape, low-pass filtered: several seconds of work.
  std::mt19937 random(4);
  std::string stream(8000000, '\0');
  for (auto& b : stream) b = static_cast<char>(random());
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(8000, stream));
  // The test reads master, and terminal becomes the child's standard error.
  const auto [master, terminal] = tapetest::open_pseudo_terminal();
  ASSERT_GE(terminal, 0);
  const auto command =
      tapetest::command_line(REELPLAY_PROGRAM, {"-r", "8000", "--lowpass", "3000", "t.tap"});
  std::vector<char*> argv;
  for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Flushes stdio before fork, so buffered output isn't written twice, once by each process.
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(terminal, 2) < 0 ||
        chdir(dir.path().c_str()) != 0) {
      _exit(127);
    }
    // An ignored SIGTERM would carry through execv, so the default is restored before the program
    // starts.
    signal(SIGTERM, SIG_DFL);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit leaves the test's stdio buffers and exit handlers alone
    // in the child.
    _exit(127);
  }
  // The parent drops its copy of the terminal end, so reading master reaches an end once the child
  // is gone.
  close(terminal);
  // Waits for the progress line, then stops the run part-way.
  std::string screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls in 100 ms steps until a '%' shows or 60 s pass.
  while (screen.find('%') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    screen.append(buffer, static_cast<std::size_t>(got));
  }
  const bool shown = screen.find('%') != std::string::npos;
  // SIGTERM only once progress has been drawn; otherwise SIGKILL ends the run, so waitpid can't
  // hang.
  kill(pid, shown ? SIGTERM : SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  screen += tapetest::read_to_end(master);
  close(master);
  ASSERT_TRUE(shown) << "no progress line in a minute: " << screen;
  // The status must show death by SIGTERM, not a normal exit.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // The last line drawn is wiped: as many spaces as it was wide.
  const std::size_t last = screen.rfind("\rreelplay: t.tap: ");
  ASSERT_NE(last, std::string::npos) << screen;
  const std::size_t end = screen.find('\r', last + 1);
  ASSERT_NE(end, std::string::npos) << screen;
  // The width of the last line drawn, between its '\r' and the next one; the wipe must be exactly
  // that many spaces between two '\r'.
  const std::size_t width = end - last - 1;
  EXPECT_EQ(screen.substr(end), "\r" + std::string(width, ' ') + "\r") << screen;
  // No partly written t.wav may remain after the signal.
  EXPECT_EQ(listing(dir.path()), std::vector<std::string>{"t.tap"});
#endif
}

TEST(ReelplayProgram, ANamedPipeAsOutputIsRefusedWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "named pipes in a folder are a POSIX matter";
#else
  // No process opens the other end: a program that opened the pipe normally
  // would wait for ever, until the time limit ends it. A pipe as the tape:
  // testing/nonregular_input_test.cc.
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(8000, kStream));
  // Opening a FIFO for writing blocks until a reader opens it, so this one, with no reader, would
  // stall a program that opened it plainly.
  ASSERT_EQ(mkfifo((dir / "p.wav").c_str(), 0600), 0);
  const auto result = run_program(
      REELPLAY_PROGRAM,
      {.args = {"t.tap", "p.wav"}, .cwd = dir.path(), .in_child = tapetest::time_limit()});
  // A signal of 0 means time_limit never had to end the program.
  EXPECT_EQ(result.signal, 0) << "still running past the time limit";
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "reelplay: p.wav: not a regular file\n");
  EXPECT_EQ(sorted(listing(dir.path())), sorted({"p.wav", "t.tap"}));
  // p.wav must still be the FIFO, not replaced by a regular file.
  EXPECT_TRUE(fs::is_fifo(dir / "p.wav"));
#endif
}

TEST(ReelplayProgram, RefusesToWriteOverItsInputThroughALink) {
  scratch_dir dir;
  const std::string tape = old_tape(8000, kStream);
  write_file(dir / "t.tap", tape);
  std::error_code error;
  fs::create_symlink("t.tap", dir / "link.wav", error);
  if (error) GTEST_SKIP() << "can't make a symbolic link here: " << error.message();
  // Both spellings reach the same link, and the input named ./t.tap differs from either, so the
  // check must compare the files rather than their names.
  for (const char* output : {"link.wav", "./link.wav"}) {
    const auto result =
        run_program(REELPLAY_PROGRAM, {.args = {"./t.tap", output}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 1) << output;
    EXPECT_EQ(result.err,
              console_text(std::string("reelplay: ") + output + ": the same file as the input\n"));
    EXPECT_EQ(read_file(dir / "t.tap"), tape);
    EXPECT_EQ(sorted(listing(dir.path())), sorted({"link.wav", "t.tap"}));
  }
}

TEST(ReelplayProgram, FailsWhenItsOutputCannotBeWritten) {
#ifdef _WIN32
  GTEST_SKIP() << "an unwritable standard output is made from the POSIX device /dev/full";
#else
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(8000, kStream));
  const auto result =
      run_program(REELPLAY_PROGRAM, {.args = {"t.tap"}, .cwd = dir.path(), .in_child = [] {
                                       // /dev/full opens, but every write to it fails, so the
                                       // summary line on standard output can't be written.
                                       const int full = open("/dev/full", O_WRONLY);
                                       dup2(full, 1);
                                     }});
  // Exit 1, as for any file that can't be written.
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "reelplay: can't write standard output\n");
#endif
}

}  // namespace
}  // namespace reelplay

namespace reelplay {
namespace {

// A CSW and a PZX (read at --tape-rate) of one signal play to the very sound of the tape
// that holds it; a damaged one says why and leaves nothing.
TEST(ReelplayProgram, PlaysPulseFilesAsTheTapeTheyHold) {
  tapetest::scratch_dir dir;
  // 8000 Hz: 4 samples high, 8 low, 4 high.
  tapetest::write_file(dir / "t.tap", tapetest::old_tape(8000, "\xf0\x0f"));
  // 36 bytes of header and 16 zero bytes bring the pulses to offset 52; cut.csw keeps those 52
  // bytes and puts three other bytes after them.
  const std::string csw =
      std::string("Compressed Square Wave\x1a\x02\x00\x40\x1f\0\0\x03\0\0\0\x01\x01\0", 36) +
      std::string(16, '\0') + "\x04\x08\x04";
  tapetest::write_file(dir / "t.csw", csw);
  // 0x15 at 437.5 -> 438 T-states would not be 8000 Hz: a TZX of pulses read
  // at 8000 Hz instead (437.5 T-states a sample): 1750, 3500, 1750.
  tapetest::write_file(dir / "t.tzx",
                       std::string("ZXTape!\x1a\x01\x14\x13\x03\xd6\x06\xac\x0d\xd6\x06", 17));
  // PZX: a 0 pulse (start high), then 1750, 3500, 1750.
  tapetest::write_file(
      dir / "t.pzx",
      std::string("PZXT\x02\0\0\0\x01\0PULS\x08\0\0\0\0\0\xd6\x06\xac\x0d\xd6\x06", 26));
  tapetest::write_file(dir / "cut.csw", csw.substr(0, 52) + std::string("\x04\x00\x01", 3));
  // tap.wav, played from t.tap, is the reference the pulse files must match.
  ASSERT_EQ(tapetest::run_program(REELPLAY_PROGRAM,
                                  {.args = {"-q", "t.tap", "tap.wav"}, .cwd = dir.path()})
                .exit_code,
            0);
  const std::string wav = tapetest::read_file(dir / "tap.wav");
  // Both are read at 8000 Hz and must equal tap.wav byte for byte.
  for (const char* name : {"t.csw", "t.pzx"}) {
    const auto r = tapetest::run_program(
        REELPLAY_PROGRAM,
        {.args = {"-q", "--tape-rate", "8000", name, "out.wav"}, .cwd = dir.path()});
    ASSERT_EQ(r.exit_code, 0) << name << r.err;
    EXPECT_EQ(tapetest::read_file(dir / "out.wav"), wav) << name;
  }
  // Without --tape-rate the summary gives 8000 Hz, and 4 + 8 + 4 = 16 samples last 2 ms, shown as
  // 0:00.002.
  const auto summary =
      tapetest::run_program(REELPLAY_PROGRAM, {.args = {"t.csw", "s.wav"}, .cwd = dir.path()});
  EXPECT_EQ(summary.out,
            tapetest::console_text("t.csw -> s.wav: 8000 Hz, 16-bit, 0:00.002, CSW 2.0\n"));
  const auto cut =
      tapetest::run_program(REELPLAY_PROGRAM, {.args = {"cut.csw", "c.wav"}, .cwd = dir.path()});
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.err,
            tapetest::console_text("reelplay: cut.csw: the CSW data ends inside a long pulse\n"));
  // A damaged file leaves no c.wav behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "c.wav"));
}

}  // namespace
}  // namespace reelplay
