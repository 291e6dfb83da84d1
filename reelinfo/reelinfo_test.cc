/*
 * Runs the built reelinfo, reelback and blankreel programs on files made in scratch folders. It
 * compares their exit status, standard output and standard error with exact text, and also checks
 * `bytes_for_bits` directly. Most tests record each file's bytes and modification time with
 * `settle` before a run and compare them with `take` afterwards, so any write by the program would
 * show. Cases are tables walked in a loop, each labelled so a failing expectation names its case.
 * Tests needing something the platform may lack skip instead of failing, such as `/proc/self/mem`,
 * 5 GiB sparse files or a file the program can't write.
 */
#include "reelinfo/reelinfo.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"
#include "testing/read_only.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelinfo {
namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::new_tape;
using tapetest::old_tape;
using tapetest::patterned;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

// A modification time far from now, so that any write would show.
const fs::file_time_type kOldTime = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

// The bytes and modification time of a file, to show it was left alone.
struct snapshot {
  std::string bytes;
  fs::file_time_type time;
  // The defaulted `==` compares both fields, so a change to either the bytes or the time makes two
  // snapshots differ.
  bool operator==(const snapshot&) const = default;
};

// Gives `path` an old modification time and returns what it holds.
snapshot settle(const fs::path& path) {
  // The time is read back rather than taken from `kOldTime`, because the file system may store it
  // more coarsely.
  fs::last_write_time(path, kOldTime);
  return {read_file(path), fs::last_write_time(path)};
}

// Unlike `settle`, this leaves the time alone, so it can be called after the run.
snapshot take(const fs::path& path) { return {read_file(path), fs::last_write_time(path)}; }

// The first 40 bytes of a file too big to read whole.
std::string head(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(40, '\0');
  in.read(bytes.data(), 40);
  // Trimmed to what was actually read, so a file shorter than 40 bytes gives its whole content.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(BytesForBits, RoundsUpToWholeBytes) {
  EXPECT_EQ(bytes_for_bits(0), 0u);
  EXPECT_EQ(bytes_for_bits(1), 1u);
  EXPECT_EQ(bytes_for_bits(8), 1u);
  EXPECT_EQ(bytes_for_bits(9), 2u);
  // 0xfffffff8 bits is exactly 0x1fffffff bytes, with no partial byte.
  EXPECT_EQ(bytes_for_bits(0xfffffff8u), 0x1fffffffu);
  EXPECT_EQ(bytes_for_bits(0xffffffffu), 0x20000000u);  // would wrap in 32 bits
}

TEST(ReelinfoProgram, ReportsEachKindOfFileAndLeavesItAlone) {
  const std::string zeros40(40, '\0');
  // Some worked lengths from this table. In "part", 9 bits at 8 Hz take 1.125 s. In "bad",
  // 0x12345678 bits are 305419896, which need 38177487 bytes and last 6925.621 s (115:25.621) at
  // 44100 Hz. In "max", 0xffffffff bits at 1 Hz are 71582788 minutes and 15 s. Half a millisecond
  // rounds up to 0:00.001 (one bit at 2000 Hz, or 8 samples at 16000 Hz), while 16001 Hz falls
  // just under and gives 0:00.000.
  const struct {
    const char* what;
    const char* file;
    std::string content;
    int exit_code;
    std::string out;
    // Left empty by every case that succeeds, so only failures state their standard error line.
    std::string err = "";
  } cases[] = {
      {"new, data size matches", "game.tap",
       new_tape({"ABC", 0x80, 10, 44100, 80, 16}, patterned(10)), 0,
       "filename :game.tap\nlayout   :new TAP\nname     :ABC\nprotect  :on\nformat   :0a\n"
       "frequency:44100 Hz\ndata size:00000050 bits\nposition :16 bits\n"
       "stream   :10 bytes\nlength   :0:00.002\ncheck    :ok\n"},
      {"new, header only", "empty.tap", new_tape({"", 0, 0, 22050, 0, 0}, ""), 0,
       "filename :empty.tap\nlayout   :new TAP\nname     :\nprotect  :off\nformat   :00\n"
       "frequency:22050 Hz\ndata size:00000000 bits\nposition :0 bits\n"
       "stream   :0 bytes\nlength   :0:00.000\ncheck    :ok\n"},
      {"new, a partial last byte", "part.tap", new_tape({"P", 0, 0, 8, 9, 0}, "ab"), 0,
       "filename :part.tap\nlayout   :new TAP\nname     :P\nprotect  :off\nformat   :00\n"
       "frequency:8 Hz\ndata size:00000009 bits\nposition :0 bits\n"
       "stream   :2 bytes\nlength   :0:01.125\ncheck    :ok\n"},
      {"new, a byte short", "cut.tap", new_tape({"C", 0, 0, 8, 9, 0}, "a"), 0,
       "filename :cut.tap\nlayout   :new TAP\nname     :C\nprotect  :off\nformat   :00\n"
       "frequency:8 Hz\ndata size:00000009 bits\nposition :0 bits\n"
       "stream   :1 bytes\nlength   :0:01.125\ncheck    :data size needs 2 bytes, the stream holds 1\n"},
      {"new, data size far off", "bad.tap",
       new_tape({"ABCDEFGHIJKLMNOPQRSTUV", 1, 0xff, 44100, 0x12345678, INT32_MIN}, patterned(5)), 0,
       "filename :bad.tap\nlayout   :new TAP\nname     :ABCDEFGHIJKLMNOPQRSTUV\nprotect  :on\n"
       "format   :ff\nfrequency:44100 Hz\ndata size:12345678 bits\nposition :-2147483648 bits\n"
       "stream   :5 bytes\nlength   :115:25.621\n"
       "check    :data size needs 38177487 bytes, the stream holds 5\n"},
      {"new, largest data size", "max.tap", new_tape({"M", 0, 0, 1, 0xffffffffu, 0}, "x"), 0,
       "filename :max.tap\nlayout   :new TAP\nname     :M\nprotect  :off\nformat   :00\n"
       "frequency:1 Hz\ndata size:ffffffff bits\nposition :0 bits\n"
       "stream   :1 bytes\nlength   :71582788:15.000\n"
       "check    :data size needs 536870912 bytes, the stream holds 1\n"},
      {"new, frequency 0", "f0.tap", new_tape({"caf\xe9", 0, 1, 0, 8, -8}, "x"), 0,
       "filename :f0.tap\nlayout   :new TAP\nname     :caf\xe9\nprotect  :off\nformat   :01\n"
       "frequency:0 Hz\ndata size:00000008 bits\nposition :-8 bits\n"
       "stream   :1 bytes\nlength   :unknown\ncheck    :ok\n"},
      {"new, negative frequency", "neg.tap", new_tape({"N", 0, 0, -1, 16, 0}, "xy"), 0,
       "filename :neg.tap\nlayout   :new TAP\nname     :N\nprotect  :off\nformat   :00\n"
       "frequency:-1 Hz\ndata size:00000010 bits\nposition :0 bits\n"
       "stream   :2 bytes\nlength   :unknown\ncheck    :ok\n"},
      {"new, half a millisecond", "half.tap", new_tape({"H", 0, 0, 2000, 1, 0}, "x"), 0,
       "filename :half.tap\nlayout   :new TAP\nname     :H\nprotect  :off\nformat   :00\n"
       "frequency:2000 Hz\ndata size:00000001 bits\nposition :0 bits\n"
       "stream   :1 bytes\nlength   :0:00.001\ncheck    :ok\n"},
      {"old, one minute", "C1.tap", old_tape(8, std::string(60, '\0')), 0,
       "filename :C1.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\nlength   :1:00.000\n"},
      {"old, header only", "h.tap", old_tape(44100, ""), 0,
       "filename :h.tap\nlayout   :old TAP\nfrequency:44100 Hz\nstream   :0 bytes\nlength   :0:00.000\n"},
      {"old, past an hour", "C125.tap", old_tape(8, std::string(7500, '\0')), 0,
       "filename :C125.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :7500 bytes\n"
       "length   :125:00.000\n"},
      {"old, half a millisecond", "o.tap", old_tape(16000, "x"), 0,
       "filename :o.tap\nlayout   :old TAP\nfrequency:16000 Hz\nstream   :1 bytes\nlength   :0:00.001\n"},
      {"old, just under half", "u.tap", old_tape(16001, "x"), 0,
       "filename :u.tap\nlayout   :old TAP\nfrequency:16001 Hz\nstream   :1 bytes\nlength   :0:00.000\n"},
      {"old, frequency 0", "z.tap", old_tape(0, "xyz"), 0,
       "filename :z.tap\nlayout   :old TAP\nfrequency:0 Hz\nstream   :3 bytes\nlength   :unknown\n"},
      {"old, negative frequency", "n.tap", old_tape(-44100, "xyz"), 0,
       "filename :n.tap\nlayout   :old TAP\nfrequency:-44100 Hz\nstream   :3 bytes\nlength   :unknown\n"},
      {"lowercase magic is old", "l.tap", "tape" + zeros40.substr(4), 0,
       "filename :l.tap\nlayout   :old TAP\nfrequency:1701863796 Hz\nstream   :36 bytes\n"
       "length   :0:00.000\n"},
      {"TAPE in 39 bytes", "s.tap", new_tape({"S", 0, 0, 8, 8, 0}, "").substr(0, 39), 1,
       "'s.tap' is too short for a tape image\n",
       "reelinfo: s.tap: 39 bytes, a new tape's header needs 40\n"},
      {"just TAPE", "t.tap", "TAPE", 1, "'t.tap' is too short for a tape image\n",
       "reelinfo: t.tap: 4 bytes, a new tape's header needs 40\n"},
      {"three bytes", "3.tap", std::string("\x08\0\0", 3), 1,
       "'3.tap' is too short for a tape image\n",
       "reelinfo: 3.tap: 3 bytes, a tape image needs at least 4\n"},
      {"one byte", "1.tap", "\x08", 1, "'1.tap' is too short for a tape image\n",
       "reelinfo: 1.tap: 1 byte, a tape image needs at least 4\n"},
      {"empty", "e.tap", "", 1, "'e.tap' is too short for a tape image\n",
       "reelinfo: e.tap: 0 bytes, a tape image needs at least 4\n"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh folder, so no file from one case can affect another.
    scratch_dir dir;
    write_file(dir / c.file, c.content);
    const snapshot before = settle(dir / c.file);
    // The file is named relative to the working folder, so the report shows the bare name.
    const auto result = run_program(REELINFO_PROGRAM, {.args = {c.file}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out, console_text(c.out)) << c.what;
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    // Failing cases are checked too: a too-short file must stay exactly as it was.
    EXPECT_TRUE(take(dir / c.file) == before) << c.what;
  }
}

TEST(ReelinfoProgram, WhatIsNotAFileCannotBeOpened) {
  scratch_dir dir;
  // A directory with a tape's name must be refused as not a regular file.
  fs::create_directory(dir / "d.tap");
  const struct {
    const char* file;
    const char* out;
    const char* err;
  } cases[] = {
      {"none.tap", "'none.tap' can't open\n", "reelinfo: none.tap: No such file or directory\n"},
      {"d.tap", "'d.tap' can't open\n", "reelinfo: d.tap: not a regular file\n"},
      {"", "'' can't open\n", "reelinfo: : No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const auto result = run_program(REELINFO_PROGRAM, {.args = {c.file}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 1) << c.file;
    EXPECT_EQ(result.out, console_text(c.out)) << c.file;
    EXPECT_EQ(result.err, console_text(c.err)) << c.file;
  }
  // Probing a missing name must not create it.
  EXPECT_FALSE(fs::exists(dir / "none.tap"));
}

TEST(ReelinfoProgram, AFailedReadIsNotTakenForAShortFile) {
  // The kernel lists this as an empty regular file whose every read fails.
  const char* path = "/proc/self/mem";
  // Skipped where the path is missing or is not listed as a regular file.
  if (!fs::is_regular_file(path)) GTEST_SKIP() << path << " is not available here";
  scratch_dir dir;
  const auto result = run_program(REELINFO_PROGRAM, {.args = {path}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 1);
  // A read that fails is reported as "can't read", not as a file too short for a tape image.
  EXPECT_EQ(result.out, console_text("'/proc/self/mem' can't read\n"));
  // The reason is the system's: EIO on Linux, EINVAL under wine.
  EXPECT_TRUE(result.err.starts_with("reelinfo: /proc/self/mem: ")) << result.err;
}

TEST(ReelinfoProgram, ReportsEveryFileInOrderWhateverFails) {
  scratch_dir dir;
  write_file(dir / "a.tap", old_tape(8, std::string(60, '\0')));
  write_file(dir / "-x", new_tape({"X", 0, 0, 8, 16, 0}, "ab"));
  write_file(dir / "short.tap", "TAP");
  write_file(dir / "b.tap", old_tape(0, "q"));
  std::vector<snapshot> before;
  // Each existing file gets an old time before the run.
  for (const char* f : {"a.tap", "-x", "short.tap", "b.tap"}) before.push_back(settle(dir / f));

  // Options are not taken: "--" and "-x" are file names like any other.
  const auto result =
      run_program(REELINFO_PROGRAM,
                  {.args = {"a.tap", "missing.tap", "-x", "--", "short.tap", "b.tap", "a.tap"},
                   .cwd = dir.path()});
  const std::string a =
      "filename :a.tap\nlayout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\nlength   :1:00.000\n";
  EXPECT_EQ(result.exit_code, 1);
  // The "-x" tape has 16 bits at 8 Hz, giving 0:02.000. "a.tap", named twice, is reported twice in
  // full.
  EXPECT_EQ(result.out, console_text(a +
                                     "\n'missing.tap' can't open\n\n"
                                     "filename :-x\nlayout   :new TAP\nname     :X\nprotect  :off\n"
                                     "format   :00\nfrequency:8 Hz\ndata size:00000010 bits\n"
                                     "position :0 bits\nstream   :2 bytes\nlength   :0:02.000\n"
                                     "check    :ok\n\n"
                                     "'--' can't open\n\n"
                                     "'short.tap' is too short for a tape image\n\n"
                                     "filename :b.tap\nlayout   :old TAP\nfrequency:0 Hz\n"
                                     "stream   :1 bytes\nlength   :unknown\n\n" +
                                     a));
  // Only the failing files write to standard error, in the order they were named.
  EXPECT_EQ(result.err,
            console_text("reelinfo: missing.tap: No such file or directory\n"
                         "reelinfo: --: No such file or directory\n"
                         "reelinfo: short.tap: 3 bytes, a tape image needs at least 4\n"));
  std::size_t i = 0;
  for (const char* f : {"a.tap", "-x", "short.tap", "b.tap"}) {
    // Every file, including the too-short one, is unchanged.
    EXPECT_TRUE(take(dir / f) == before[i++]) << f;
  }

  // The same good files alone give exit status 0, so the 1 above came only from the failures.
  const auto good = run_program(REELINFO_PROGRAM, {.args = {"a.tap", "b.tap"}, .cwd = dir.path()});
  EXPECT_EQ(good.exit_code, 0);
  EXPECT_EQ(good.out, console_text(a + "\nfilename :b.tap\nlayout   :old TAP\nfrequency:0 Hz\n"
                                       "stream   :1 bytes\nlength   :unknown\n"));
}

TEST(ReelinfoProgram, SeesATapeBeforeAndAfterReelbackConvertsIt) {
  scratch_dir dir;
  const std::string stream = patterned(100);
  write_file(dir / "game.tap", new_tape({"GAME", 1, 0x2a, 44100, 800, 8}, stream));
  const snapshot before = settle(dir / "game.tap");

  const auto first = run_program(REELINFO_PROGRAM, {.args = {"game.tap"}, .cwd = dir.path()});
  EXPECT_EQ(first.exit_code, 0);
  const std::string header_lines =
      "name     :GAME\nprotect  :on\nformat   :2a\n"
      "frequency:44100 Hz\ndata size:00000320 bits\nposition :8 bits\n";
  // 800 bits (0x320) at 44100 Hz last about 0.0181 s, shown as 0:00.018.
  EXPECT_EQ(first.out, console_text("filename :game.tap\nlayout   :new TAP\n" + header_lines +
                                    "stream   :100 bytes\nlength   :0:00.018\ncheck    :ok\n"));
  EXPECT_TRUE(take(dir / "game.tap") == before);

  // The header lines are the very ones reelback prints.
  const auto convert = run_program(REELBACK_PROGRAM, {.args = {"game.tap"}, .cwd = dir.path()});
  ASSERT_EQ(convert.exit_code, 0);
  // The header part of reelinfo's report must match reelback's output exactly.
  EXPECT_EQ(convert.out, console_text("filename :game.tap\n\n" + header_lines + "done !"));

  const auto second = run_program(REELINFO_PROGRAM, {.args = {"game.tap"}, .cwd = dir.path()});
  EXPECT_EQ(second.exit_code, 0);
  // The converted stream starts with the 36 zero bytes left of the header.
  EXPECT_EQ(second.out, console_text("filename :game.tap\nlayout   :old TAP\nfrequency:44100 Hz\n"
                                     "stream   :136 bytes\nlength   :0:00.025\n"));
}

TEST(ReelinfoProgram, ReportsABlankTapeFromBlankreel) {
  scratch_dir dir;
  ASSERT_EQ(run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8000 30"}).exit_code, 0);
  const snapshot before = settle(dir / "C30.tap");
  const auto result = run_program(REELINFO_PROGRAM, {.args = {"C30.tap"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  // 1800000 bytes times 8 samples at 8000 Hz are 1800 s, shown as 30:00.000.
  EXPECT_EQ(result.out, console_text("filename :C30.tap\nlayout   :old TAP\nfrequency:8000 Hz\n"
                                     "stream   :1800000 bytes\nlength   :30:00.000\n"));
  EXPECT_TRUE(take(dir / "C30.tap") == before);
}

TEST(ReelinfoProgram, ReportsLengthsPast4GiBExactly) {
  // Sparse files: they take no disk space where the file system allows it.
  constexpr std::uint64_t kSize = (std::uint64_t{5} << 30) + 44;
  scratch_dir dir;
  write_file(dir / "old.tap", old_tape(44100, ""));
  write_file(dir / "new.tap", new_tape({"BIG", 0, 0, 44100, 0xffffffffu, 0}, ""));
  // The times as the file system keeps them (to 100 ns on Windows).
  std::vector<fs::file_time_type> times;
  for (const char* f : {"old.tap", "new.tap"}) {
    std::error_code error;
    // Growing the file adds zero bytes after the written header, so each header stays as written.
    fs::resize_file(dir / f, kSize, error);
    if (error) GTEST_SKIP() << "can't make a 5 GiB file here: " << error.message();
    fs::last_write_time(dir / f, kOldTime);
    // The times are read back after setting them, for the same rounding reason as in `settle`.
    times.push_back(fs::last_write_time(dir / f));
  }
  // Only the heads are kept for comparison, since the files are too big to read whole.
  const std::string old_head = head(dir / "old.tap");
  const std::string new_head = head(dir / "new.tap");

  const auto result =
      run_program(REELINFO_PROGRAM, {.args = {"old.tap", "new.tap"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  // The old length is 5368709160 × 8 samples / 44100 Hz = 973915.494 s, which is 16231:55.494. The
  // new length uses the data size: 4294967295 / 44100 = 97391.549 s, which is 1623:11.549.
  EXPECT_EQ(result.out,
            console_text(
                "filename :old.tap\nlayout   :old TAP\nfrequency:44100 Hz\n"
                "stream   :5368709160 bytes\nlength   :16231:55.494\n\n"
                "filename :new.tap\nlayout   :new TAP\nname     :BIG\nprotect  :off\nformat   :00\n"
                "frequency:44100 Hz\ndata size:ffffffff bits\nposition :0 bits\n"
                "stream   :5368709124 bytes\nlength   :1623:11.549\n"
                "check    :data size needs 536870912 bytes, the stream holds 5368709124\n"));
  std::size_t i = 0;
  for (const char* f : {"old.tap", "new.tap"}) {
    EXPECT_EQ(fs::file_size(dir / f), kSize) << f;
    // Each size, time and head must be unchanged after the run.
    EXPECT_TRUE(fs::last_write_time(dir / f) == times[i++]) << f;
  }
  EXPECT_EQ(head(dir / "old.tap"), old_head);
  EXPECT_EQ(head(dir / "new.tap"), new_head);
}

TEST(ReelinfoProgram, OpensFilesForReadingOnly) {
  scratch_dir dir;
  write_file(dir / "ro.tap", old_tape(8, "x"));
  const snapshot before = settle(dir / "ro.tap");
  const auto result =
      tapetest::run_with_read_only_file(REELINFO_PROGRAM, dir, "ro.tap", {"ro.tap"});
  // An empty result means no file the program can't write could be made here.
  if (!result) GTEST_SKIP() << "can't make a file that the program can't write here";
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->out, console_text("filename :ro.tap\nlayout   :old TAP\nfrequency:8 Hz\n"
                                      "stream   :1 bytes\nlength   :0:01.000\n"));
  // Reading a file the program can't write must still succeed and leave it alone.
  EXPECT_TRUE(take(dir / "ro.tap") == before);
}

}  // namespace
}  // namespace reelinfo

namespace reelinfo {
namespace {

// CSW, TZX and PZX files in literal bytes, each reported through the tape
// reader: format, rate, pulses, length, blocks and what disagrees.
TEST(ReelinfoProgram, ReportsPulseFilesWithTheirBlocks) {
  tapetest::scratch_dir dir;
  // CSW v2, 8000 Hz, says 5 pulses, RLE, starts high; holds 4, 8 and 4.
  const std::string csw =
      std::string("Compressed Square Wave\x1a\x02\x00\x40\x1f\0\0\x05\0\0\0\x01\x01\0", 36) +
      std::string("someone\0\0\0\0\0\0\0\0\0", 16) + "\x04\x08\x04";
  tapetest::write_file(dir / "a.csw", csw);
  // TZX: a text block, a pure tone of 2 x 1750 T-states, 2 bytes at 350 T-states a sample.
  tapetest::write_file(dir / "b.tzx",
                       std::string("ZXTape!\x1a\x01\x14\x30\x02hi\x12\xd6\x06\x02\x00"
                                   "\x15\x5e\x01\0\0\x08\x02\0\0\xf0\x0f",
                                   30));
  // PZX: a PULS block of 3 x 3500 T-states.
  tapetest::write_file(dir / "c.pzx",
                       std::string("PZXT\x02\0\0\0\x01\0PULS\x04\0\0\0\x03\x80\xac\x0d", 22));
  // Only the first 40 bytes of the CSW are kept, too few for its header, so this file can't be
  // read.
  tapetest::write_file(dir / "d.csw", csw.substr(0, 40));
  const auto result = tapetest::run_program(
      REELINFO_PROGRAM, {.args = {"a.csw", "b.tzx", "c.pzx", "d.csw"}, .cwd = dir.path()});
  // The exit status is 1 because of d.csw alone; the three whole files report normally.
  EXPECT_EQ(result.exit_code, 1);
  // The reader's warning for a.csw replaces "ok" on its check line. The TZX text block is listed
  // with its no-pulses note, and the PZX report has no frequency line.
  EXPECT_EQ(result.out,
            tapetest::console_text("filename :a.csw\n"
                                   "layout   :CSW 2.0, RLE\n"
                                   "frequency:8000 Hz\n"
                                   "encoder  :someone\n"
                                   "start    :high\n"
                                   "pulses   :3\n"
                                   "length   :0:00.002\n"
                                   "check    :the header counts 5 pulses, the data holds 3\n"
                                   "\n"
                                   "filename :b.tzx\n"
                                   "layout   :TZX 1.20\n"
                                   "frequency:10000 Hz\n"
                                   "pulses   :5\n"
                                   "length   :0:00.003\n"
                                   "block    :0x30 text description (no pulses read)\n"
                                   "block    :0x12 pure tone\n"
                                   "block    :0x15 direct recording\n"
                                   "check    :ok\n"
                                   "\n"
                                   "filename :c.pzx\n"
                                   "layout   :PZX 1.0\n"
                                   "pulses   :3\n"
                                   "length   :0:00.003\n"
                                   "block    :PZXT header\n"
                                   "block    :PULS pulses\n"
                                   "check    :ok\n"
                                   "\n"
                                   "'d.csw' can't read\n"));
  EXPECT_EQ(result.err, tapetest::console_text("reelinfo: d.csw: the CSW header is cut off\n"));
}

}  // namespace
}  // namespace reelinfo
