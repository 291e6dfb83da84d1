// The reelrecord program end to end: sound files made with libsndfile from
// the test deck's recordings, read back as tapes.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode/deck_testutil.h"
#include "reelrecord/sound_file_testutil.h"
#include "testing/endless.h"
#include "testing/launcher.h"
#include "testing/support.h"
#include "testing/tapes.h"
#include "testing/terminal.h"

namespace reelrecord {
namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// Writes the square wave of `t` itself, at the tape's rate, as a 16-bit
// WAV: a deck that leaves the band alone.
void write_unfiltered(const fs::path& path, const decode::deck::tape& t) {
  decode::deck::deck_settings d;
  d.sound_rate = t.rate;
  d.low_cut_hz = 0;
  d.high_cut_hz = 0;
  write_sound(path, decode::deck::record(t, d), static_cast<int>(t.rate),
              SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// The tape's stream edges compared with the truth: "" if the pulses are the
// original ones, each edge within `allowed` after one constant delay.
std::string check_tape(const std::string& tape, std::size_t header, const decode::deck::tape& t,
                       const decode::deck::recording& rec, double allowed) {
  if (tape.size() < header) return "no header";
  const std::vector<unsigned char> stream(tape.begin() + static_cast<std::ptrdiff_t>(header),
                                          tape.end());
  const auto got = decode::deck::edges_of_stream(stream, t.levels.size(), false);
  const auto want = decode::deck::edges_of(t);
  if (stream.size() != (t.levels.size() + 7) / 8)
    return "stream of " + std::to_string(stream.size()) + " bytes";
  if (got.first_level != want.first_level) return "wrong first level";
  if (got.at.size() != want.at.size())
    return std::to_string(got.at.size()) + " edges, not " + std::to_string(want.at.size());
  double lo = 0;
  double hi = 0;
  for (std::size_t i = 0; i < got.at.size(); ++i) {
    const double e = static_cast<double>(got.at[i]) - rec.edge_at[i];
    lo = i == 0 ? e : std::min(lo, e);
    hi = i == 0 ? e : std::max(hi, e);
  }
  if ((hi - lo) / 2 > allowed)
    return "an edge " + std::to_string((hi - lo) / 2) + " tape samples off";
  return "";
}

TEST(ReelrecordProgram, ReadsEveryKindOfSoundFile) {
  const struct {
    const char* file;
    int format;
    int channels;
    double snr_db = 30;
    double level = 0.25;
  } cases[] = {
    {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
    {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
    {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
    // Reaching full scale, -1.0 included: a mis-scaled float loses it all.
    {"loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 30, 0.5},
    {"extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2},
#if TAPE_SNDFILE_HAS_FLAC
    {"side.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
    {"hiss.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 20},
#endif
    {"side.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1},
  };
  const decode::deck::tape t = decode::deck::tape_like(44100, 5, false, 0.3);
  for (const auto& c : cases) {
    decode::deck::deck_settings d;
    d.snr_db = c.snr_db;
    d.level = c.level;
    d.channels = c.channels;
    d.signal_channel = c.channels - 1;
    const decode::deck::recording rec = decode::deck::record(t, d);
    scratch_dir dir;
    write_sound(dir / c.file, rec, 44100, c.format);
    const auto result = run_program(REELRECORD_PROGRAM, {.args = {c.file}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 0) << c.file << ": " << result.err;
    const std::string tape_name = fs::path(c.file).replace_extension(".tap").string();
    const std::string tape = read_file(dir / tape_name);
    EXPECT_EQ(tape.substr(0, 4), std::string("\x44\xac\0\0", 4)) << c.file;
    EXPECT_EQ(check_tape(tape, 4, t, rec, 1.0), "") << c.file;
    EXPECT_EQ(result.out, console_text(std::string(c.file) + " -> " + tape_name +
                                       ": 44100 Hz, 0:04.411, 7662 pulses, channel " +
                                       (c.channels == 2 ? "right" : "1") + ", msb first\n"));
  }
}

TEST(ReelrecordProgram, WritesTheNewLayoutAndTheSummary) {
  // 1000 samples of a square wave of period 8, straight from a tape.
  decode::deck::tape t;
  t.rate = 8000;
  for (int i = 0; i < 125; ++i) {
    t.levels.insert(t.levels.end(), 4, 1);
    t.levels.insert(t.levels.end(), 4, 0);
  }
  scratch_dir dir;
  write_unfiltered(dir / "Side A.wav", t);
  const auto result =
      run_program(REELRECORD_PROGRAM, {.args = {"--layout", "new", "--format", "7", "--bit-order",
                                                "lsb", "--stats", "Side A.wav", "a.tap"},
                                       .cwd = dir.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string want_header =
      std::string("TAPESide A", 10) + std::string(16, '\0') +
      std::string("\x00\x07\x40\x1f\x00\x00\xe8\x03\x00\x00\x00\x00\x00\x00", 14);
  const std::string tape = read_file(dir / "a.tap");
  EXPECT_EQ(tape.substr(0, 40), want_header);
  EXPECT_EQ(tape.substr(40), std::string(125, '\x0f'));
  const std::string summary =
      "Side A.wav -> a.tap: 8000 Hz, 0:00.125, 249 pulses, channel 1, lsb first\n";
  EXPECT_EQ(result.out.substr(0, console_text(summary).size()), console_text(summary));
  EXPECT_NE(result.out.find(console_text("pulses    249\n")), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("4-7 "), std::string::npos) << result.out;

  const auto info = run_program(REELINFO_PROGRAM, {.args = {"a.tap"}, .cwd = dir.path()});
  EXPECT_NE(info.out.find("check    :ok"), std::string::npos) << info.out;
}

TEST(ReelrecordProgram, StatsGiveEveryBinOfPulseLengthsItsBar) {
  // 400 pulses of 4 samples and one of 40 between them: the bar of the
  // larger bin is 40 long, that of the single pulse one (never none), and
  // the empty bins between them show with no bar.
  decode::deck::tape t;
  t.rate = 8000;
  t.levels.assign(8, 0);
  for (int p = 0; p <= 400; ++p) {
    t.levels.insert(t.levels.end(), p == 200 ? 40 : 4, static_cast<std::uint8_t>(p % 2 == 0));
  }
  t.levels.insert(t.levels.end(), 8, 0);
  scratch_dir dir;
  write_unfiltered(dir / "s.wav", t);
  const auto result =
      run_program(REELRECORD_PROGRAM, {.args = {"--stats", "s.wav"}, .cwd = dir.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string histogram =
      "pulse lengths in tape samples:\n"
      "            4-7        400 " +
      std::string(40, '#') +
      "\n"
      "           8-15          0 \n"
      "          16-31          0 \n"
      "          32-63          1 #\n";
  const std::size_t at = result.out.find("pulse lengths");
  ASSERT_NE(at, std::string::npos) << result.out;
  EXPECT_EQ(result.out.substr(at), console_text(histogram));
  EXPECT_NE(result.out.find(console_text("pulses    402\n")), std::string::npos) << result.out;
}

TEST(ReelrecordProgram, GivesTheLengthReelinfoGives) {
  // 1001 or 1002 samples at 8000 Hz fill 126 bytes: the tape plays 1008
  // samples, 0.126 s, where the samples recorded alone would make 0.125 s.
  decode::deck::tape t;
  t.rate = 8000;
  for (int i = 0; i < 125; ++i) {
    t.levels.insert(t.levels.end(), 4, 1);
    t.levels.insert(t.levels.end(), 4, 0);
  }
  t.levels.insert(t.levels.end(), 2, 1);
  scratch_dir dir;
  write_unfiltered(dir / "s.wav", t);
  const auto result = run_program(REELRECORD_PROGRAM, {.args = {"s.wav"}, .cwd = dir.path()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(fs::file_size(dir / "s.tap"), 4u + 126u);
  EXPECT_NE(result.out.find(": 8000 Hz, 0:00.126, "), std::string::npos) << result.out;
  const auto info = run_program(REELINFO_PROGRAM, {.args = {"s.tap"}, .cwd = dir.path()});
  EXPECT_NE(info.out.find(console_text("length   :0:00.126\n")), std::string::npos) << info.out;
}

TEST(ReelrecordProgram, RefusesWhatItCannotRecordAndWritesNothing) {
  scratch_dir dir;
  const decode::deck::tape t = decode::deck::tape_like(8000, 1, false, 0.1);
  decode::deck::deck_settings d;
  d.sound_rate = 8000;
  write_sound(dir / "good.wav", decode::deck::record(t, d), 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::string good = read_file(dir / "good.wav");
  write_file(dir / "cut.wav", good.substr(0, good.size() / 2));
#if TAPE_SNDFILE_HAS_FLAC
  write_sound(dir / "good.flac", decode::deck::record(t, d), 8000,
              SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  const std::string flac = read_file(dir / "good.flac");
  write_file(dir / "cut.flac", flac.substr(0, flac.size() / 2));
  // Cut where a frame begins (its sync code), so that what is left decodes
  // without an error and only the count of frames shows the loss.
  write_file(dir / "cutframe.flac", flac.substr(0, flac.rfind("\xff\xf8", flac.size() / 2)));
  // A header that promises one frame more than the frames hold: the total
  // is the low 36 bits of bytes 21 to 25 (STREAMINFO, after "fLaC" and the
  // block's 4-byte header), most significant first; the file stays valid.
  std::string longer = flac;
  std::uint64_t total = 0;
  for (std::size_t i = 21; i <= 25; ++i) total = total << 8 | static_cast<unsigned char>(flac[i]);
  total &= 0xfffffffffu;
  for (std::size_t i = 25; i >= 22; --i) {
    longer[i] = static_cast<char>(static_cast<unsigned char>(longer[i]) + 1);
    if (longer[i] != '\0') break;
  }
  write_file(dir / "long.flac", longer);
  const std::string long_reason = "cut off: the header promises " + std::to_string(total + 1) +
                                  " frames, the file holds " + std::to_string(total) + "\n";
#else
  // Without FLAC in libsndfile these are no sound files at all: refused too.
  write_file(dir / "cut.flac", "fLaC");
  write_file(dir / "cutframe.flac", "fLaC");
  write_file(dir / "long.flac", "fLaC");
  const std::string long_reason;
#endif
  write_file(dir / "text.wav", "not a sound file at all\n");
  fs::create_directory(dir / "folder.wav");
  // A second of silence, and two of hiss peaking at -46 dBFS: no pulses.
  decode::deck::recording quiet;
  quiet.samples.assign(8000, 0.0);
  write_sound(dir / "silent.wav", quiet, 8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  quiet.samples.resize(16000);
  std::uint64_t x = 88172645463325252u;
  double peak = 0;
  for (double& v : quiet.samples) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      sum += static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
    }
    v = sum;
    peak = std::max(peak, std::abs(v));
  }
  for (double& v : quiet.samples) v *= std::pow(10.0, -46.0 / 20) / peak;
  write_sound(dir / "hiss.wav", quiet, 8000, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  // A sound of 8 Hz: too slow for the default high-pass of 20 Hz.
  decode::deck::recording slow;
  slow.samples = {0.5, 0.5, -0.5, -0.5, 0.5, 0.5, -0.5, -0.5};
  write_sound(dir / "slow.wav", slow, 8, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
    const char* no_file;
  } cases[] = {
    {{"missing.wav"}, 1, "reelrecord: missing.wav: ", "missing.tap"},
    {{"folder.wav"}, 1, "reelrecord: folder.wav: ", "folder.tap"},
    {{"text.wav"}, 1, "reelrecord: text.wav: ", "text.tap"},
    {{"cut.wav"}, 1, "reelrecord: cut.wav: cut off: the header promises", "cut.tap"},
    {{"cut.flac"}, 1, "reelrecord: cut.flac: ", "cut.tap"},
#if TAPE_SNDFILE_HAS_FLAC
    {{"cutframe.flac"},
     1,
     "reelrecord: cutframe.flac: cut off: the header promises",
     "cutframe.tap"},
#else
    {{"cutframe.flac"}, 1, "reelrecord: cutframe.flac: ", "cutframe.tap"},
#endif
    {{"long.flac"}, 1, "reelrecord: long.flac: " + long_reason, "long.tap"},
    {{"good.wav", "good.wav"}, 1, "reelrecord: good.wav: ", "good.tap"},
    {{"silent.wav"},
     1,
     "reelrecord: silent.wav: no pulses found; the recording is silent\n",
     "silent.tap"},
    {{"hiss.wav"},
     1,
     "reelrecord: hiss.wav: no pulses found; the loudest swing is -46 dBFS\n",
     "hiss.tap"},
    {{"-c", "3", "good.wav"},
     1,
     "reelrecord: good.wav: no channel 3 (the sound has 1)",
     "good.tap"},
    {{"-c", "2", "good.wav"},
     1,
     "reelrecord: good.wav: no channel 2 (the sound has 1)",
     "good.tap"},
    // Seconds of sound at the largest tape rate: more samples than a new
    // header can count, refused before the tape is begun.
    {{"--layout", "new", "-r", "2147483647", "good.wav"}, 1, "reelrecord: good.wav: ", "good.tap"},
    {{"--lowpass", "4000", "good.wav"}, 2, "reelrecord: --lowpass must be below half", "good.tap"},
    {{"slow.wav"},
     1,
     "reelrecord: slow.wav: the sound's rate, 8 Hz, is too low for the high-pass at its default "
     "20 Hz; give --highpass 0 to turn it off\n",
     "slow.tap"},
    {{"--highpass", "5", "slow.wav"},
     2,
     "reelrecord: --highpass must be below half the sound's rate (4 Hz)\n",
     "slow.tap"},
    {{"good.wav", "good.wav/x.tap"}, 1, "reelrecord: good.wav/x.tap: ", "good.tap"},
    {{},
     2,
     "reelrecord: no AUDIO file named\nTry 'reelrecord --help' for more information.\n",
     "good.tap"},
    {{"--bogus", "good.wav"}, 2, "reelrecord: unknown option '--bogus'", "good.tap"},
    {{"--n", "1", "good.wav"},
     2,
     "reelrecord: option '--n' is ambiguous (--name, --noise-floor)\n",
     "good.tap"},
    {{"--stats=1", "good.wav"}, 2, "reelrecord: option '--stats' takes no value\n", "good.tap"},
    {{"-r", "44k", "good.wav"},
     2,
     "reelrecord: invalid rate '44k': a whole number of Hz from 1 to 2147483647\n",
     "good.tap"},
  };
  for (const auto& c : cases) {
    const auto result = run_program(REELRECORD_PROGRAM, {.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, c.exit_code) << ::testing::PrintToString(c.args) << result.err;
    const std::string err_start = console_text(c.err_start);
    EXPECT_EQ(result.err.substr(0, err_start.size()), err_start) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(dir / c.no_file)) << c.no_file;
  }
  EXPECT_EQ(read_file(dir / "good.wav"), good);
  const auto too_long =
      run_program(REELRECORD_PROGRAM,
                  {.args = {"--layout", "new", "-r", "2147483647", "good.wav"}, .cwd = dir.path()});
  EXPECT_NE(too_long.err.find(" tape samples, more than the new layout's 4294967295"),
            std::string::npos)
      << too_long.err;
}

// A mono 32-bit float WAV at 8000 Hz of `samples`, its bytes laid out here.
std::string float_wav(const std::vector<float>& samples) {
  auto le = [](std::uint32_t v, int n) {
    std::string b;
    for (int i = 0; i < n; ++i) b += static_cast<char>(v >> (8 * i) & 0xff);
    return b;
  };
  std::string data;
  for (const float v : samples) data += le(std::bit_cast<std::uint32_t>(v), 4);
  const auto size = static_cast<std::uint32_t>(data.size());
  return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(1, 2) + le(8000, 4) +
         le(32000, 4) + le(4, 2) + le(32, 2) + "data" + le(size, 4) + data;
}

// The square wave of the stats test's tape at full scale `high`/`low`, one
// float sample a tape sample.
std::vector<float> square_floats(float high, float low) {
  std::vector<float> samples(8, low);
  for (int p = 0; p <= 400; ++p) samples.insert(samples.end(), 4, p % 2 == 0 ? high : low);
  samples.insert(samples.end(), 8, low);
  return samples;
}

// An Ogg Vorbis file of `frames` frames of a 500 Hz tone, written by
// libsndfile; "" if this libsndfile writes no Ogg.
std::string ogg_file(const fs::path& path, int frames) {
  SF_INFO info{};
  info.samplerate = 8000;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  if (sf_format_check(&info) == 0) return "";
  SNDFILE* f = sf_open(path.string().c_str(), SFM_WRITE, &info);
  if (f == nullptr) return "";
  std::vector<double> tone(static_cast<std::size_t>(frames));
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(0.3927 * double(i));
  sf_writef_double(f, tone.data(), frames);
  sf_close(f);
  return read_file(path);
}

// `ogg` cut where its first page of sound begins: the first whose granule
// position (bytes 6 to 13 of a page, least significant first) is not 0.
std::string ogg_headers_only(const std::string& ogg) {
  std::size_t at = 0;
  while ((at = ogg.find("OggS", at)) != std::string::npos && at + 27 <= ogg.size()) {
    bool sound = false;
    for (std::size_t i = 6; i < 14; ++i) sound = sound || ogg[at + i] != '\0';
    if (sound) return ogg.substr(0, at);
    at += 4;
  }
  return ogg;
}

TEST(ReelrecordProgram, ADamagedFlacIsToldDamagedNotCutOff) {
#if !TAPE_SNDFILE_HAS_FLAC
  GTEST_SKIP() << "this libsndfile reads no FLAC";
#else
  // Garbage in the middle of the frames: the decoder loses its sync, a
  // failed read, not the end of the sound.
  scratch_dir dir;
  decode::deck::recording noise;
  noise.samples = decode::deck::hiss(8000 * 5);
  for (double& v : noise.samples) v *= 0.1;
  write_sound(dir / "good.flac", noise, 8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  std::string flac = read_file(dir / "good.flac");
  ASSERT_GT(flac.size(), 20000u);
  for (std::size_t i = flac.size() / 2; i < flac.size() / 2 + 2000; ++i) {
    flac[i] = static_cast<char>(i * 7);
  }
  write_file(dir / "bad.flac", flac);
  const auto result = run_program(REELRECORD_PROGRAM, {.args = {"bad.flac"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err.substr(0, 31), "reelrecord: bad.flac: damaged: ") << result.err;
  EXPECT_FALSE(fs::exists(dir / "bad.tap"));
#endif
}

TEST(ReelrecordProgram, NanIsADropoutAndInfinityIsClipped) {
  // A NaN holds the sample before it: on a level, the tape is that of the
  // square without it. An infinity is clipped as full scale is.
  scratch_dir dir;
  std::vector<float> square = square_floats(0.5f, -0.5f);
  std::vector<float> with_nan = square;
  std::uint64_t nans = 0;
  for (std::size_t i = 101; i < with_nan.size(); i += 101) {
    if (with_nan[i] == with_nan[i - 1]) {
      with_nan[i] = std::numeric_limits<float>::quiet_NaN();
      ++nans;
    }
  }
  ASSERT_GT(nans, 10u);
  std::vector<float> full = square_floats(1.0f, -1.0f);
  std::vector<float> infinite = square_floats(std::numeric_limits<float>::infinity(),
                                              -std::numeric_limits<float>::infinity());
  write_file(dir / "square.wav", float_wav(square));
  write_file(dir / "nan.wav", float_wav(with_nan));
  write_file(dir / "full.wav", float_wav(full));
  write_file(dir / "inf.wav", float_wav(infinite));
  for (const char* name : {"square", "nan", "full", "inf"}) {
    const auto result =
        run_program(REELRECORD_PROGRAM,
                    {.args = {"--stats", std::string(name) + ".wav", std::string(name) + ".tap"},
                     .cwd = dir.path()});
    ASSERT_EQ(result.exit_code, 0) << name << result.err;
    const std::string nan_line = "NaN       " +
                                 std::to_string(std::string(name) == "nan" ? nans : 0) +
                                 " samples (dropouts: the previous held)\n";
    const std::string inf_line = "infinite  " +
                                 std::to_string(std::string(name) == "inf" ? infinite.size() : 0) +
                                 " samples (clipped)\n";
    EXPECT_NE(result.out.find(console_text(nan_line + inf_line)), std::string::npos)
        << name << result.out;
    EXPECT_NE(result.out.find(", 402 pulses,"), std::string::npos) << name << result.out;
  }
  EXPECT_TRUE(read_file(dir / "nan.tap") == read_file(dir / "square.tap"));
  EXPECT_TRUE(read_file(dir / "inf.tap") == read_file(dir / "full.tap"));
  // Integer samples have neither: their figures don't list them.
  write_unfiltered(dir / "int.wav", [] {
    decode::deck::tape t;
    t.rate = 8000;
    t.levels.assign(8, 0);
    for (int p = 0; p <= 400; ++p) t.levels.insert(t.levels.end(), 4, p % 2 == 0);
    return t;
  }());
  const auto ints =
      run_program(REELRECORD_PROGRAM, {.args = {"--stats", "int.wav"}, .cwd = dir.path()});
  EXPECT_EQ(ints.out.find("NaN "), std::string::npos) << ints.out;
  // One sample each: said in the singular.
  std::vector<float> once = square;
  once[101] = std::numeric_limits<float>::quiet_NaN();
  once[102] = std::numeric_limits<float>::infinity();
  write_file(dir / "once.wav", float_wav(once));
  const auto single =
      run_program(REELRECORD_PROGRAM, {.args = {"--stats", "once.wav"}, .cwd = dir.path()});
  EXPECT_NE(single.out.find(console_text("clipped   1 sample\nNaN       1 sample (dropouts: the "
                                         "previous held)\ninfinite  1 sample (clipped)\n")),
            std::string::npos)
      << single.out;
  // One edge, low to high: one pulse, said so.
  std::vector<float> step(20, -0.5f);
  step.resize(40, 0.5f);
  write_file(dir / "step.wav", float_wav(step));
  const auto one = run_program(REELRECORD_PROGRAM, {.args = {"step.wav"}, .cwd = dir.path()});
  EXPECT_EQ(one.out, console_text("step.wav -> step.tap: 8000 Hz, 0:00.005, 1 pulse, channel 1, "
                                  "msb first\n"));
}

TEST(ReelrecordProgram, ASoundWithoutPulsesIsToldWhatItHolds) {
  scratch_dir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  write_file(dir / "nan.wav", float_wav(std::vector<float>(8000, nan)));
  write_file(dir / "inf.wav", float_wav(std::vector<float>(8000, -inf)));
  std::vector<float> both(8000, nan);
  for (std::size_t i = 0; i < both.size(); i += 3) both[i] = inf;
  write_file(dir / "both.wav", float_wav(both));
  write_file(dir / "dc.wav", float_wav(std::vector<float>(8000, 0.25f)));
  write_file(dir / "zero.wav", float_wav(std::vector<float>(8000, 0.0f)));
  write_file(dir / "empty.wav", float_wav({}));
  // A header of 8000 Hz but 0 Hz, and one of no channels.
  std::string rate0 = float_wav(std::vector<float>(100, 0.5f));
  rate0.replace(24, 4, std::string(4, '\0'));
  write_file(dir / "rate0.wav", rate0);
  std::string mono0 = float_wav(std::vector<float>(100, 0.5f));
  mono0.replace(22, 2, std::string(2, '\0'));
  write_file(dir / "mono0.wav", mono0);
  // Sizes of 0 (a recorder stopped at once): silent when nothing follows
  // the header, unfinished when a byte does.
  std::string stopped = float_wav({});
  stopped.replace(4, 4, std::string(4, '\0'));
  write_file(dir / "stopped.wav", stopped);
  write_file(dir / "stopped1.wav", stopped + '\x01');
  struct told {
    std::string name;
    std::string why;
  };
  std::vector<told> cases = {
      {"nan.wav", "no pulses found; every sample is NaN (not a number)"},
      {"inf.wav", "no pulses found; every sample is infinite"},
      {"both.wav", "no pulses found; every sample is NaN or infinite"},
      {"dc.wav",
       "no pulses found; the recording holds one constant level (DC at +25.00% of full scale)"},
      {"zero.wav", "no pulses found; the recording is silent"},
      {"empty.wav", "no pulses found; the recording holds no sound (0 frames)"},
      {"stopped.wav", "no pulses found; the recording holds no sound (0 frames)"},
      {"stopped1.wav",
       "the header says 0 frames but 1 byte follows: the recorder did not finish the file"},
      {"rate0.wav", "no sound in it: its header gives a rate of 0 Hz"},
      {"mono0.wav", "no sound in it: its header gives 0 channels"},
  };
  // An Ogg without sound pages made libsndfile divide by zero (SIGFPE).
  const std::string ogg = ogg_file(dir / "tone.ogg", 4000);
  if (!ogg.empty()) {
    ogg_file(dir / "none.ogg", 0);
    write_file(dir / "cut.ogg", ogg_headers_only(ogg));
    ASSERT_LT(read_file(dir / "cut.ogg").size(), ogg.size());
    cases.push_back({"none.ogg", "no pulses found; the recording holds no sound (0 frames)"});
    cases.push_back({"cut.ogg", "no pulses found; the recording holds no sound (0 frames)"});
  } else {
    std::printf("Ogg cases skipped: this libsndfile writes no Ogg Vorbis\n");
  }
  for (const told& c : cases) {
    const auto result =
        run_program(REELRECORD_PROGRAM, {.args = {c.name, "x.tap"}, .cwd = dir.path()});
    EXPECT_EQ(result.signal, 0) << c.name;
    EXPECT_EQ(result.exit_code, 1) << c.name;
    EXPECT_EQ(result.err, console_text("reelrecord: " + c.name + ": " + c.why + "\n")) << c.name;
    EXPECT_FALSE(fs::exists(dir / "x.tap")) << c.name;
  }
}

#ifndef _WIN32
// `value` as `bytes` bytes, least significant first (or most, `big`).
std::string bytes_of(std::uint32_t value, int bytes, bool big = false) {
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (big ? bytes - 1 - i : i);
    text += static_cast<char>((value >> shift) & 0xff);
  }
  return text;
}

// Two seconds of a 16-bit mono square wave at 8000 Hz, as sample bytes.
std::string square_samples(bool big) {
  std::string data;
  for (std::uint32_t k = 0; k < 16000; ++k)
    data += bytes_of(k / 10 % 2 != 0 ? 8000 : 0xe0c0, 2, big);
  return data;
}

// A PCM WAV file from the layout's offsets, with the sizes its header says.
std::string wav_file(std::uint32_t riff_size, std::uint32_t data_size, const std::string& data) {
  return "RIFF" + bytes_of(riff_size, 4) + "WAVEfmt " + bytes_of(16, 4) + bytes_of(1, 2) +
         bytes_of(1, 2) + bytes_of(8000, 4) + bytes_of(16000, 4) + bytes_of(2, 2) +
         bytes_of(16, 2) + "data" + bytes_of(data_size, 4) + data;
}
#endif  // the pipes of the tests below are POSIX

TEST(ReelrecordProgram, SoundCutOffOrNeverFinishedIsRefusedByNameAndThroughAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "a pipe as standard input is made with POSIX calls";
#else
  const std::string data = square_samples(false);
  const std::string wav = wav_file(36 + 32000, 32000, data);
  const std::string au_data = square_samples(true);
  const std::string au = ".snd" + bytes_of(24, 4, true) + bytes_of(32000, 4, true) +
                         bytes_of(3, 4, true) + bytes_of(8000, 4, true) + bytes_of(1, 4, true) +
                         au_data;
  const struct {
    const char* what;
    const char* name;
    std::string bytes;
    std::string by_name;  // the reason given for the file by name, "" if it is read
    std::string by_pipe;  // the reason given through a pipe
  } cases[] = {
      {"whole", "s.wav", wav, "", ""},
      {"cut off", "s.wav", wav.substr(0, 44 + 19000),
       "cut off: the header promises 32000 bytes of 'data', the file holds 19000",
       "cut off: the header promises 16000 frames, the stream holds 9500"},
      {"the header alone", "s.wav", wav.substr(0, 44),
       "cut off: the header promises 32000 bytes of 'data', the file holds 0",
       "cut off: the header promises 16000 frames, the stream holds 0"},
      {"never finished", "s.wav", wav_file(0, 0, data),
       "the header says 0 frames but 32000 bytes follow: the recorder did not finish the file",
       "the header says 0 frames but more bytes follow: the recorder did not finish the file"},
      {"AU cut off", "s.au", au.substr(0, 24 + 19000),
       "cut off: the header promises 32000 bytes of 'Data Size', the file holds 19000",
       "cut off: the header promises 16000 frames, the stream holds 9500"},
      {"one frame short", "s.wav", wav_file(36 + 32002, 32002, data),
       "cut off: the header promises 32002 bytes of 'data', the file holds 32000",
       "cut off: the header promises 16001 frames, the stream holds 16000"},
      // A length its writer could not know, as some streaming writers put it.
      {"stand-in length", "s.wav", wav_file(0xffffffff, 0xfffffff8, data), "", ""},
  };
  for (const auto& c : cases) {
    for (const bool piped : {false, true}) {
      scratch_dir dir;
      write_file(dir / c.name, c.bytes);
      const auto result = run_program(
          REELRECORD_PROGRAM, {.args = {"-q", piped ? "-" : c.name, "s.tap"},
                               .cwd = dir.path(),
                               .in_child = piped ? tapetest::piped_input(c.bytes) : nullptr});
      const std::string& reason = piped ? c.by_pipe : c.by_name;
      const std::string what = std::string(c.what) + (piped ? ", through a pipe" : ", by name");
      EXPECT_EQ(result.exit_code, reason.empty() ? 0 : 1) << what;
      EXPECT_EQ(result.err, reason.empty() ? ""
                                           : "reelrecord: " + std::string(piped ? "-" : c.name) +
                                                 ": " + reason + "\n")
          << what;
      EXPECT_EQ(fs::exists(dir / "s.tap"), reason.empty()) << what;
    }
  }
#endif
}

TEST(ReelrecordProgram, TheNewHeaderGetsTheLengthOfAStreamThroughAPipe) {
#ifdef _WIN32
  GTEST_SKIP() << "a pipe as standard input is made with POSIX calls";
#else
  // Through a pipe the sound's length is known only at its end: the header
  // written first is written again with it. The square wave of 10 samples
  // low, 10 high comes back bit for bit, 16000 samples in 2000 bytes.
  std::string stream(2000, '\0');
  for (int k = 0; k < 2000; ++k) {
    const int first = k * 8;
    unsigned char byte = 0;
    for (int b = 0; b < 8; ++b) {
      if ((first + b) / 10 % 2 != 0) byte = static_cast<unsigned char>(byte | (0x80 >> b));
    }
    stream[static_cast<std::size_t>(k)] = static_cast<char>(byte);
  }
  const std::string want = std::string("TAPE", 4) + std::string(22, '\0') +
                           std::string("\x00\x00\x40\x1f\x00\x00\x80\x3e\x00\x00", 10) +
                           std::string(4, '\0') + stream;
  const std::string data = square_samples(false);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"sizes written", wav_file(36 + 32000, 32000, data)},
      {"stand-in length", wav_file(0xffffffff, 0xfffffff8, data)},
  };
  for (const auto& c : cases) {
    for (const bool piped : {false, true}) {
      scratch_dir dir;
      write_file(dir / "s.wav", c.bytes);
      const auto result = run_program(
          REELRECORD_PROGRAM,
          {.args = {"-q", "--layout", "new", "--name", "", piped ? "-" : "s.wav", "s.tap"},
           .cwd = dir.path(),
           .in_child = piped ? tapetest::piped_input(c.bytes) : nullptr});
      const std::string what = std::string(c.what) + (piped ? ", through a pipe" : ", by name");
      EXPECT_EQ(result.exit_code, 0) << what << ": " << result.err;
      EXPECT_EQ(result.err, "") << what;
      EXPECT_TRUE(read_file(dir / "s.tap") == want) << what;
    }
  }
#endif
}

TEST(ReelrecordProgram, WhatIsNoSoundIsSaidInOurWords) {
#ifdef _WIN32
  GTEST_SKIP() << "a pipe as standard input is made with POSIX calls";
#else
  scratch_dir dir;
  write_file(dir / "t.tap", std::string("\x44\xac\0\0", 4) + std::string(100, '\x0f'));
  write_file(dir / "n.tap", "TAPE" + std::string(100, '\0'));
  write_file(dir / "text.wav", "not a sound file at all\n");
  const std::string flac = std::string("fLaC\x80\0\0\x22", 8) + std::string(40, '\0');
  const struct {
    std::vector<std::string> args;
    std::function<void()> in_child;
    std::string err;
  } cases[] = {
      {{"t.tap"},
       nullptr,
       "reelrecord: t.tap: not a sound file: it looks like a tape image, which reelplay plays\n"},
      {{"n.tap", "x.tap"},
       nullptr,
       "reelrecord: n.tap: not a sound file: it looks like a tape image, which reelplay plays\n"},
      {{"text.wav"},
       nullptr,
       "reelrecord: text.wav: not a sound file libsndfile reads (Format not recognised.)\n"},
      {{"-", "x.tap"},
       tapetest::piped_input(flac),
       "reelrecord: -: FLAC can't be read through a pipe; give the file's name\n"},
      {{"-", "/dev/stdin"},
       tapetest::piped_input(wav_file(36 + 32000, 32000, square_samples(false))),
       "reelrecord: /dev/stdin: not a regular file\n"},
  };
  for (const auto& c : cases) {
    const auto result = run_program(REELRECORD_PROGRAM,
                                    {.args = c.args, .cwd = dir.path(), .in_child = c.in_child});
    EXPECT_EQ(result.exit_code, 1) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
  EXPECT_FALSE(fs::exists(dir / "x.tap"));
  // On a terminal a name's control bytes show as '?'.
  const auto shown = tapetest::run_in_terminal(REELRECORD_PROGRAM, {"a\x1b[2Jb.wav"}, dir.path());
  EXPECT_EQ(shown.exit_code, 1);
  EXPECT_EQ(shown.out, "reelrecord: a?[2Jb.wav: No such file or directory\n");
#endif
}

TEST(ReelrecordProgram, NamedPipesAreRefusedWithoutWaiting) {
#ifdef _WIN32
  GTEST_SKIP() << "named pipes in a folder are a POSIX matter";
#else
  // No process opens the other end: a program that opened either pipe
  // normally would wait for ever (and ctest's timeout would fail the test).
  scratch_dir dir;
  decode::deck::deck_settings d;
  d.sound_rate = 8000;
  write_sound(dir / "a.wav", decode::deck::record(decode::deck::tape_like(8000, 2, false, 0.1), d),
              8000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(mkfifo((dir / "p.wav").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "p.tap").c_str(), 0600), 0);
  const struct {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"p.wav", "x.tap"}, "reelrecord: p.wav: not a regular file\n"},
      {{"a.wav", "p.tap"}, "reelrecord: p.tap: "},
  };
  for (const auto& c : cases) {
    const auto result = run_program(REELRECORD_PROGRAM, {.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 1) << c.args[0];
    EXPECT_EQ(result.err.substr(0, std::string(c.err).size()), c.err) << result.err;
  }
  EXPECT_FALSE(fs::exists(dir / "x.tap"));
#endif
}

TEST(ReelrecordProgram, ProgressShowsOnATerminalOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
#else
  // A busy square wave at 8000 Hz (pulses of 3 samples), made longer (up to
  // 80 minutes) until a run with standard error a pipe takes 4 s after its
  // start, however fast this build or its launcher runs the program: not a
  // word on the pipe, and on a terminal the same run shows its progress
  // after a second, as the share done for the file by name, as the bytes
  // read through a pipe. A busy machine may stretch the runs on the
  // terminal any amount: they have no time limit, and the terminal is read
  // to its end once each has ended.
  scratch_dir dir;
  const double starting = tapetest::start_seconds(REELRECORD_PROGRAM);
  int minutes = 1;
  for (;;) {
    std::vector<short> square(static_cast<std::size_t>(8000 * 60 * minutes));
    for (std::size_t k = 0; k < square.size(); ++k) square[k] = k / 3 % 2 != 0 ? 8192 : -8192;
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "long.wav").string().c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_write_short(f, square.data(), static_cast<sf_count_t>(square.size())),
              static_cast<sf_count_t>(square.size()));
    ASSERT_EQ(sf_close(f), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto piped =
        run_program(REELRECORD_PROGRAM, {.args = {"long.wav", "b.tap"}, .cwd = dir.path()});
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
    const double took = ran.count() - starting;
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "") << minutes << " minutes";
    if (took >= 4 || minutes == 80) break;
    minutes =
        std::min(80, std::max(2 * minutes, static_cast<int>(minutes * 5 / std::max(took, 0.1))));
  }

  const std::string wav = read_file(dir / "long.wav");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::function<void()> input;
    std::string name;  // of the sound, in the summary and the progress line
    std::string done;  // how far, after the name in the progress line
    double most;       // the most it may say: all, and a tenth of a MiB rounded up
  } cases[] = {
      {"by name", {"long.wav"}, nullptr, "long.wav", "([0-9]+)%", 100},
      {"through a pipe",
       {"-", "long.tap"},
       tapetest::piped_input(wav, 0),
       "standard input",
       "([0-9]+ bytes|[0-9]+\\.[0-9] (KiB|MiB)) read",
       static_cast<double>(wav.size()) + 0.05 * 1048576},
  };
  std::string too_short;
  for (const auto& c : cases) {
    const auto run = tapetest::run_with_terminal_stderr(
        REELRECORD_PROGRAM, {.args = c.args, .cwd = dir.path(), .in_child = c.input});
    const tapetest::run_result& shown = run.result;
    const std::string& screen = run.screen;
    EXPECT_EQ(shown.exit_code, 0) << c.what << ": " << screen;
    EXPECT_EQ(shown.out, c.name + " -> long.tap: 8000 Hz, " + std::to_string(minutes) +
                             ":00.000, " + std::to_string(8000 * 60 * minutes / 3 - 1) +
                             " pulses, channel 1, msb first\n")
        << c.what;
    if (run.seconds - starting < 1.5) {
      too_short += std::string(" ") + c.what + ": " + std::to_string(run.seconds - starting) +
                   " s after its start;";
      continue;
    }
    // Lines drawn over each other (each padded to the widest before it),
    // then spaces over the widest, back to its start.
    const std::size_t wipe = screen.rfind('\r', screen.size() - 2);
    ASSERT_NE(wipe, std::string::npos) << c.what << ": " << screen;
    EXPECT_EQ(screen.substr(wipe), "\r" + std::string(screen.size() - wipe - 2, ' ') + "\r")
        << c.what << ": " << screen;
    ASSERT_TRUE(screen.starts_with("\r")) << c.what << ": " << screen;
    const std::regex line("reelrecord: " + c.name + ": " + c.done + " *");
    double last = 0;
    for (std::size_t at = 1; at < wipe;) {
      const std::size_t end = std::min(screen.find('\r', at), wipe);
      const std::string drawn = screen.substr(at, end - at);
      std::smatch m;
      ASSERT_TRUE(std::regex_match(drawn, m, line)) << c.what << ": " << drawn;
      // Never back, never more than all.
      const double value = std::stod(m[1].str()) * (m[1].str().ends_with("MiB")   ? 1048576
                                                    : m[1].str().ends_with("KiB") ? 1024
                                                                                  : 1);
      EXPECT_GE(value, last) << c.what << ": " << drawn;
      EXPECT_LE(value, c.most) << c.what << ": " << drawn;
      last = value;
      at = end + 1;
    }
  }
  if (!too_short.empty()) {
    GTEST_SKIP() << "progress shows after a second, but a run took only" << too_short;
  }
#endif
}

// `count` random bytes, the same on every platform.
std::string random_stream(std::size_t count, std::uint32_t seed) {
  std::string s(count, '\0');
  std::uint64_t x = 0x9e3779b97f4a7c15u ^ seed;  // 2^64 over the golden ratio, mixed with the seed
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  return s;
}

TEST(ReelrecordProgram, ASignalPartWayWipesTheProgressLine) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
#else
  // An endless stream (its header's length a placeholder) read for 3 s (10
  // under a launcher), the progress line showing after the first, then
  // SIGALRM: the clean-up blanks the line before the program ends by the
  // signal.
  const auto [master, terminal] = tapetest::open_pseudo_terminal();
  ASSERT_GE(terminal, 0);
  scratch_dir dir;
  const std::string unit = square_samples(false);
  const auto endless = tapetest::endless_input(wav_file(0xffffffff, 0xfffffff8, ""), unit);
  // Under a launcher (valgrind, an emulator) the program starts slowly.
  const unsigned seconds = tapetest::kLauncher.empty() ? 3 : 10;
  const auto result = run_program(
      REELRECORD_PROGRAM,
      {.args = {"-", "s.tap"}, .cwd = dir.path(), .in_child = [endless, terminal, seconds] {
         endless();
         alarm(seconds);
         dup2(terminal, 2);
       }});
  close(terminal);
  const std::string screen = tapetest::read_to_end(master);
  close(master);
  EXPECT_EQ(result.signal, SIGALRM);
  ASSERT_TRUE(screen.starts_with("\rreelrecord: standard input: ")) << screen;
  const std::size_t wipe = screen.rfind('\r', screen.size() - 2);
  ASSERT_NE(wipe, std::string::npos) << screen;
  const std::size_t width = screen.size() - wipe - 2;
  EXPECT_EQ(screen.substr(wipe), "\r" + std::string(width, ' ') + "\r") << screen;
  EXPECT_GE(width, std::string("reelrecord: standard input: 1 byte read").size()) << screen;
  EXPECT_EQ(tapetest::listing(dir.path()), std::vector<std::string>{}) << screen;
#endif
}

TEST(ReelrecordProgram, GivesBackWhatReelplayPlayed) {
  // Random bits (pulses from one sample) in either bit order, at the
  // tape's own rate and in 8 and 24 bits: the very same tape comes back.
  const std::string tape = std::string("\x44\xac\0\0", 4) + random_stream(30000, 1);
  for (const char* order : {"msb", "lsb"}) {
    for (const char* bits : {"8", "16", "24"}) {
      scratch_dir dir;
      write_file(dir / "t.tap", tape);
      const auto played = run_program(
          REELPLAY_PROGRAM,
          {.args = {"-q", "--bit-order", order, "-b", bits, "t.tap", "t.wav"}, .cwd = dir.path()});
      ASSERT_EQ(played.exit_code, 0) << played.err;
      const auto recorded =
          run_program(REELRECORD_PROGRAM,
                      {.args = {"-q", "--bit-order", order, "t.wav", "r.tap"}, .cwd = dir.path()});
      ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
      EXPECT_TRUE(read_file(dir / "r.tap") == tape) << order << ", " << bits << " bits";
    }
  }
}

TEST(ReelrecordProgram, GivesBackReelplaysPulsesThroughAnotherRate) {
  // Pulses of random lengths played at rate R and recorded back at 44100
  // Hz: the same pulses, every edge within one tape sample and no bias (the
  // mean error within a tenth of a tape sample). Pulses last at least three
  // sound samples, from 3 tape samples up, and down to two sound samples at
  // the lowest rates: the shortest pulse that holds a whole sound sample
  // at its level wherever its edges fall. Shorter ones are not promised
  // (at 8000 Hz, pulses from 9 tape samples come back up to 2 tape samples
  // off; at 22050 Hz, from 3, some are lost).
  const std::string noise = random_stream(40000, 2);
  const struct {
    std::int64_t rate;
    std::int64_t shortest;  // tape samples in the shortest pulse
  } cases[] = {
      // Three sound samples (or two tape samples) and more.
      {8000, 17},
      {11025, 12},
      {22050, 6},
      {30000, 5},
      {48000, 3},
      {96000, 2},
      {192000, 2},
      // Two sound samples, 11 tape samples at 8000 Hz just short of it.
      {8000, 11},
      {11025, 8},
      {22050, 4},
  };
  for (const auto& row : cases) {
    const std::int64_t rate = row.rate;
    const std::int64_t shortest = row.shortest;
    decode::deck::tape t;
    t.rate = 44100;
    unsigned level = 1;
    for (const char c : noise) {
      level ^= 1u;
      const auto length = static_cast<std::size_t>(
          shortest + static_cast<unsigned char>(c) % static_cast<unsigned>(4 * shortest));
      t.levels.insert(t.levels.end(), length, static_cast<std::uint8_t>(level));
      if (t.levels.size() > 600000) break;
    }
    t.levels.resize(t.levels.size() / 8 * 8);
    std::string stream(t.levels.size() / 8, '\0');
    for (std::size_t k = 0; k < t.levels.size(); ++k) {
      if (t.levels[k] != 0) stream[k / 8] = static_cast<char>(stream[k / 8] | (0x80 >> (k % 8)));
    }
    scratch_dir dir;
    write_file(dir / "p.tap", std::string("\x44\xac\0\0", 4) + stream);
    ASSERT_EQ(run_program(REELPLAY_PROGRAM, {.args = {"-q", "--bit-order", "msb", "-r",
                                                      std::to_string(rate), "p.tap", "p.wav"},
                                             .cwd = dir.path()})
                  .exit_code,
              0);
    const auto recorded = run_program(
        REELRECORD_PROGRAM, {.args = {"-q", "-r", "44100", "p.wav", "q.tap"}, .cwd = dir.path()});
    ASSERT_EQ(recorded.exit_code, 0) << recorded.err;
    const std::string back = read_file(dir / "q.tap");
    ASSERT_GE(back.size(), 4u);
    const std::vector<unsigned char> bytes(back.begin() + 4, back.end());
    const auto got = decode::deck::edges_of_stream(bytes, t.levels.size(), false);
    const auto want = decode::deck::edges_of(t);
    EXPECT_EQ(got.first_level, want.first_level) << rate;
    ASSERT_EQ(got.at.size(), want.at.size()) << rate;
    std::int64_t worst = 0;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < got.at.size(); ++i) {
      worst = std::max(worst, std::abs(got.at[i] - want.at[i]));
      sum += got.at[i] - want.at[i];
    }
    const double bias = static_cast<double>(sum) / static_cast<double>(got.at.size());
    std::printf(
        "  through %6lld Hz, pulses from %lld tape samples: worst edge error %lld, mean "
        "%+.3f tape samples\n",
        static_cast<long long>(rate), static_cast<long long>(shortest),
        static_cast<long long>(worst), bias);
    EXPECT_LE(worst, 1) << rate;
    EXPECT_LE(std::abs(bias), 0.1) << rate;
  }
}

TEST(ReelrecordProgram, HelpAndVersion) {
  const auto help = run_program(REELRECORD_PROGRAM, {.args = {"--help"}});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Usage: reelrecord [OPTIONS] AUDIO [TAPE]"), std::string::npos);
  const auto version = run_program(REELRECORD_PROGRAM, {.args = {"--version"}});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.substr(0, 23), "reelrecord (tapetools) ");
}

}  // namespace
}  // namespace reelrecord
