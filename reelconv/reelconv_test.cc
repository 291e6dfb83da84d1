// reelconv end to end: the built program in a scratch folder, its output
// files compared byte for byte with literal bytes or with the tapes it
// started from.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include "testing/terminal.h"
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "testing/support.h"
#include "testing/tapes.h"

namespace {

namespace fs = std::filesystem;
using tapetest::listing;
using tapetest::old_tape;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// A square wave of 12-sample periods (6 high, 6 low), most significant bit
// first: fc 0f c0, repeated `times` times.
std::string square(std::size_t times) {
  std::string s;
  // Each copy of the three bytes is 24 samples, that is, two 12-sample periods.
  for (std::size_t i = 0; i < times; ++i) s += "\xfc\x0f\xc0";
  return s;
}

// Runs reelconv in `dir` with `args`.
tapetest::run_result conv(const scratch_dir& dir, std::vector<std::string> args) {
  return run_program(REELCONV_PROGRAM, {.args = std::move(args), .cwd = dir.path()});
}

// A CSW v2 header in literal form: rate, count, compression, flags, encoder.
std::string csw2(const std::string& rate4, const std::string& count4, char compression,
                 char flags) {
  // The header's literal part is 25 bytes, because it holds a NUL that a plain string literal
  // would stop at; the encoder name is padded with NULs to 16 bytes.
  return std::string("Compressed Square Wave\x1a\x02\x00", 25) + rate4 + count4 + compression +
         flags + std::string(1, '\0') + std::string("tapetools\0\0\0\0\0\0\0", 16);
}

TEST(Reelconv, EveryFormatComesBackToTheSameTape) {
  scratch_dir dir;
  // Two thousand copies of the square pattern give 48000 samples, just under a second at 50000 Hz.
  const std::string tape = old_tape(50000, square(2000));
  write_file(dir / "t.tap", tape);
  const std::vector<std::vector<std::string>> ways = {
      {"t.tap", "x.csw"},
      {"--compression", "rle", "t.tap", "x.csw"},
      {"t.tap", "x.tzx"},
      {"--tzx-block", "csw", "t.tap", "x.tzx"},
      {"--tzx-block", "csw", "--compression", "rle", "t.tap", "x.tzx"},
      {"t.tap", "x.pzx"},
      {"--format", "csw", "t.tap", "x.bin"},
  };
  for (const auto& way : ways) {
    const auto there = conv(dir, way);
    ASSERT_EQ(there.exit_code, 0) << way[0] << there.err;
    EXPECT_EQ(there.err, "");
    // A PZX holds T-states, no rate: it is read at the rate asked for.
    const auto back = conv(dir, {"--rate", "50000", way.back(), "back.tap"});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_TRUE(read_file(dir / "back.tap") == tape) << way[0] << " " << way.back();
  }
}

// Four samples high, eight low, four high: f0 0f.
const std::string kSmall = old_tape(8000, "\xf0\x0f");

TEST(Reelconv, WritesCswV2AndTheNewLayoutByteForByte) {
  scratch_dir dir;
  write_file(dir / "t.tap", kSmall);
  // With RLE, the f0 0f runs become pulses of 4, 8 and 4 samples; the header holds the rate 8000
  // little-endian (40 1f) and a count of 3, and the flags byte 1 marks the first pulse as high, to
  // match the leading ones of f0.
  ASSERT_EQ(conv(dir, {"--compression", "rle", "t.tap", "t.csw"}).exit_code, 0);
  EXPECT_EQ(
      read_file(dir / "t.csw"),
      csw2(std::string("\x40\x1f\0\0", 4), std::string("\x03\0\0\0", 4), 1, 1) + "\x04\x08\x04");
  const auto r = conv(dir, {"--layout", "new", "--name", "GAME", "--protect", "--format-code", "7",
                            "t.tap", "n.tap"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The name GAME follows the tag and is padded with zeros; after it come the --protect value 1,
  // the --format-code value 7 and the rate 8000 little-endian, then the samples f0 0f as they
  // were.
  EXPECT_EQ(read_file(dir / "n.tap"),
            std::string("TAPEGAME", 8) + std::string(18, '\0') +
                std::string("\x01\x07\x40\x1f\0\0\x10\0\0\0\0\0\0\0", 14) + "\xf0\x0f");
}

TEST(Reelconv, JoinsInputsOfOneRateOrResamplesThem) {
  scratch_dir dir;
  write_file(dir / "a.tap", kSmall);
  write_file(dir / "b.tap", old_tape(8000, std::string("\xff\x00", 2)));
  write_file(dir / "c.tap", old_tape(16000, "\xf0\x0f"));
  ASSERT_EQ(conv(dir, {"a.tap", "b.tap", "ab.tap"}).exit_code, 0);
  // Inputs at one rate are joined with no header between them: the bytes of b simply follow those
  // of a.
  EXPECT_EQ(read_file(dir / "ab.tap"), old_tape(8000, std::string("\xf0\x0f\xff\x00", 4)));
  const auto two = conv(dir, {"a.tap", "c.tap", "ac.tap"});
  EXPECT_EQ(two.exit_code, 1);
  EXPECT_EQ(two.err,
            tapetest::console_text(
                "reelconv: c.tap: a rate of 16000 Hz, not 8000 Hz as before (--rate resamples)\n"));
  EXPECT_FALSE(fs::exists(dir / "ac.tap"));
  ASSERT_EQ(conv(dir, {"--rate", "16000", "a.tap", "c.tap", "ac.tap"}).exit_code, 0);
  // Resampling a to 16000 Hz doubles each sample: f0 (4 high, 4 low) becomes ff 00 and 0f becomes
  // 00 ff, followed by c's own f0 0f.
  EXPECT_EQ(read_file(dir / "ac.tap"), old_tape(16000, std::string("\xff\x00\x00\xff\xf0\x0f", 6)));
}

TEST(Reelconv, CutsFromAndTo) {
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(8000, std::string("\xf0\x0f\xff\x00", 4)));
  // 1 ms to 2 ms at 8000 Hz: samples 8 to 15.
  ASSERT_EQ(conv(dir, {"--from", "0.001", "--to", "0:00.002", "t.tap", "c.tap"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "c.tap"), old_tape(8000, "\x0f"));
  // With no --to, everything from sample 16 to the end is kept: ff 00.
  ASSERT_EQ(conv(dir, {"--from", "0.002", "t.tap", "d.tap"}).exit_code, 0);
  EXPECT_EQ(read_file(dir / "d.tap"), old_tape(8000, std::string("\xff\x00", 2)));
}

TEST(Reelconv, DamagedInputIsSaidAndNothingWritten) {
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(8000, square(100)));
  ASSERT_EQ(conv(dir, {"t.tap", "t.csw"}).exit_code, 0);
  const std::string csw = read_file(dir / "t.csw");
  // Dropping the last three bytes cuts off the end of the Z-RLE zlib stream.
  write_file(dir / "cut.csw", csw.substr(0, csw.size() - 3));
  const std::string rle = csw2(std::string("\x40\x1f\0\0", 4), std::string("\x03\0\0\0", 4), 1, 0);
  // In CSW, a zero byte starts a long pulse whose length takes four bytes; only one follows here.
  write_file(dir / "long.csw", rle + std::string("\x04\x00\x01", 3));
  // The tzx file is its header followed by a block id 0x14 with too few bytes for that block.
  write_file(dir / "blk.tzx", std::string("ZXTape!\x1a\x01\x14\x13\x03\x01\x00", 14));
  write_file(dir / "short.tap", "\x01\x02");
  const struct {
    const char* file;
    const char* err;
  } cases[] = {
      {"cut.csw", "reelconv: cut.csw: the zlib stream is cut off\n"},
      {"long.csw", "reelconv: long.csw: the CSW data ends inside a long pulse\n"},
      {"blk.tzx", "reelconv: blk.tzx: the file ends inside a block\n"},
      {"short.tap", "reelconv: short.tap: 2 bytes, a tape image needs at least 4\n"},
      {"none.tap", nullptr},
  };
  for (const auto& c : cases) {
    const auto before = listing(dir.path());
    const auto r = conv(dir, {c.file, "out.pzx"});
    EXPECT_EQ(r.exit_code, 1) << c.file;
    if (c.err) {
      EXPECT_EQ(r.err, tapetest::console_text(c.err));
    }
    EXPECT_EQ(r.err.substr(0, 10 + std::string(c.file).size()), std::string("reelconv: ") + c.file);
    // The folder must be unchanged: no output and no leftover file of any kind.
    EXPECT_EQ(listing(dir.path()), before) << c.file;
  }
}

TEST(Reelconv, WarnsOfACountThatDisagreesAndOfSkippedBlocksAndKeepsThePulses) {
  scratch_dir dir;
  write_file(
      dir / "w.csw",
      csw2(std::string("\x40\x1f\0\0", 4), std::string("\x05\0\0\0", 4), 1, 1) + "\x04\x08\x04");
  const auto r = conv(dir, {"w.csw", "w.tap"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, tapetest::console_text(
                       "reelconv: w.csw: warning: the header counts 5 pulses, the data holds 3\n"));
  EXPECT_EQ(read_file(dir / "w.tap"), kSmall);
  // A text block, then 2 bytes sampled at 350 T-states (10000 Hz).
  write_file(dir / "s.tzx",
             std::string("ZXTape!\x1a\x01\x14\x30\x02hi\x15\x5e\x01\0\0\x08\x02\0\0\xf0\x0f", 25));
  const auto s = conv(dir, {"s.tzx", "s.tap"});
  EXPECT_EQ(s.exit_code, 0);
  // The text block holds no pulses and is reported once; the direct recording that follows is
  // still converted.
  EXPECT_EQ(s.err,
            tapetest::console_text(
                "reelconv: s.tzx: skipped blocks of no pulses read here: 0x30 text description\n"));
  EXPECT_EQ(read_file(dir / "s.tap"), old_tape(10000, "\xf0\x0f"));
}

TEST(Reelconv, SaysHowADirectRecordingStoresItsRate) {
  scratch_dir dir;
  write_file(dir / "t.tap", old_tape(44100, square(10)));
  const auto r = conv(dir, {"t.tap", "game.tzx"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(
      r.err,
      tapetest::console_text(
          "reelconv: game.tzx: 44100 Hz stored as 79 T-states a sample (44303 Hz, +0.46 %)\n"));
  write_file(dir / "f.tap", old_tape(50000, square(10)));
  // At 50000 Hz a sample is exactly 70 T-states, so there is no note.
  EXPECT_EQ(conv(dir, {"f.tap", "f.tzx"}).err, "");
}

TEST(Reelconv, NeverWritesOverItsInputAndRefusesWrongCommandLines) {
  scratch_dir dir;
  write_file(dir / "a.tap", kSmall);
  // same.csw is a hard link to a.tap: a different name for the same file, which must still be
  // refused.
  fs::create_hard_link(dir / "a.tap", dir / "same.csw");
  const auto same = conv(dir, {"a.tap", "a.tap"});
  EXPECT_EQ(same.exit_code, 1);
  EXPECT_EQ(same.err,
            tapetest::console_text("reelconv: a.tap: the same file as the input a.tap\n"));
  const auto link = conv(dir, {"a.tap", "same.csw"});
  EXPECT_EQ(link.exit_code, 1);
  EXPECT_EQ(link.err,
            tapetest::console_text("reelconv: same.csw: the same file as the input a.tap\n"));
  EXPECT_EQ(read_file(dir / "a.tap"), kSmall);
  const struct {
    std::vector<std::string> args;
    const char* err;
  } wrong[] = {
      {{"a.tap"}, "no output named"},
      {{"a.tap", "b.xyz"},
       "can't tell the format of 'b.xyz' from its name: give it a .tap, .csw, .tzx or .pzx "
       "extension, or --format"},
      {{"--name", "X", "a.tap", "b.tap"}, "--name, --protect and --format-code need --layout new"},
      {{"--layout", "new", "a.tap", "b.csw"}, "--layout is for a .tap output"},
      {{"--from", "2", "--to", "1", "a.tap", "b.csw"}, "--to must come after --from"},
      {{"--rate", "0", "a.tap", "b.csw"},
       "invalid rate '0': a whole number of Hz from 1 to 3500000"},
      {{"--from", "1:75", "a.tap", "b.csw"}, "invalid time '1:75': SECONDS, M:SS or H:MM:SS"},
      {{"-", "b.csw"}, "a tape is read from a file, not from standard input; give its name"},
  };
  for (const auto& w : wrong) {
    const auto r = conv(dir, w.args);
    // Command-line errors exit with 2, unlike the failures above, which exit with 1.
    EXPECT_EQ(r.exit_code, 2) << w.err;
    EXPECT_EQ(r.err, tapetest::console_text(std::string("reelconv: ") + w.err +
                                            "\nTry 'reelconv --help' for more information.\n"));
  }
  // Only a.tap and same.csw remain, so no refused run wrote anything.
  EXPECT_EQ(listing(dir.path()).size(), 2u);
}

}  // namespace

namespace {

TEST(Reelconv, ProgressShowsOnATerminalOnlyAndNotWhenQuiet) {
#ifdef _WIN32
  GTEST_SKIP() << "the terminal is a POSIX pseudo-terminal";
#else
  // A random tape at 44100 Hz to a Z-RLE CSW, made longer (up to an hour)
  // until a run with standard error a pipe takes 3 s more than starting the
  // program does (a launcher such as valgrind takes seconds to start it),
  // however fast this build runs: not a word on the pipe, and on a
  // terminal the same run shows its progress after a second, but not with
  // -q.
  scratch_dir dir;
  const double starting = tapetest::start_seconds(REELCONV_PROGRAM);
  int minutes = 1;
  for (;;) {
    // The generator is seeded again on each try, so each longer tape starts with the same bytes.
    std::mt19937 random(3);
    // One byte holds 8 samples, so this is `minutes` of samples at 44100 Hz.
    std::string stream(static_cast<std::size_t>(44100 * 60 * minutes / 8), '\0');
    for (auto& b : stream) b = static_cast<char>(random());
    write_file(dir / "t.tap", old_tape(44100, stream));
    const auto start = std::chrono::steady_clock::now();
    const auto piped = conv(dir, {"t.tap", "t.csw"});
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - start;
    const double took = ran.count() - starting;
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "") << minutes << " minutes";
    // The tape grows until a piped run takes at least 3 s beyond the program's start time, or
    // until it reaches an hour.
    if (took >= 3 || minutes == 60) break;
    minutes =
        std::min(60, std::max(2 * minutes, static_cast<int>(minutes * 4 / std::max(took, 0.1))));
  }
  // Runs reelconv with standard error a terminal: what it drew there, and
  // how long the run took after its start.
  auto on_terminal = [&dir, starting](std::vector<std::string> args) {
    const auto run = tapetest::run_with_terminal_stderr(
        REELCONV_PROGRAM, {.args = std::move(args), .cwd = dir.path()});
    EXPECT_EQ(run.result.exit_code, 0) << run.screen;
    EXPECT_EQ(run.result.out, "");
    return std::pair(run.screen, run.seconds - starting);
  };
  const auto [quiet, quiet_took] = on_terminal({"-q", "t.tap", "q.csw"});
  EXPECT_EQ(quiet, "");
  const auto [screen, took] = on_terminal({"t.tap", "u.csw"});
  // The progress line must not change the output: the terminal run writes the same bytes as the
  // piped run.
  EXPECT_TRUE(read_file(dir / "u.csw") == read_file(dir / "t.csw"));
  // Progress shows only after a second, so a run too fast to show it can't check what follows.
  if (took < 1.5 || quiet_took < 1.5) {
    GTEST_SKIP() << "a run took only " << std::min(took, quiet_took)
                 << " s after its start; progress shows after a second";
  }
  EXPECT_TRUE(screen.starts_with("\rreelconv: t.tap: ")) << screen;
  EXPECT_NE(screen.find("%"), std::string::npos) << screen;
  // The line is wiped at the end: spaces over it, back to its start.
  const std::size_t wipe = screen.rfind('\r', screen.size() - 2);
  ASSERT_NE(wipe, std::string::npos) << screen;
  // The wipe is a '\r', spaces over the whole line and another '\r'.
  EXPECT_EQ(screen.substr(wipe), "\r" + std::string(screen.size() - wipe - 2, ' ') + "\r")
      << screen;
#endif
}

}  // namespace
