/*
 * Exercises the converter: lead_in_block directly, then the built program run in a fresh scratch
 * folder per case, checking its standard output, standard error, exit status and the file's bytes
 * afterwards. Successful cases expect the lead-in for the header's frequency followed by the
 * untouched stream, and refusals expect the file byte for byte as it was. Expected standard output
 * and error go through console_text, while file contents are compared raw, since a tape is binary.
 */
#include "reelback/reelback.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "testing/read_only.h"
#include "testing/support.h"
#include "testing/tapes.h"
#include "testing/unprivileged.h"

namespace reelback {
namespace {

namespace fs = std::filesystem;
using tapetest::console_text;
using tapetest::new_tape;
using tapetest::patterned;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

TEST(LeadInBlock, IsTheOldHeaderThenZeros) {
  const auto block = lead_in_block(-2);
  EXPECT_EQ(block.size(), 40u);
  // -2 as a little-endian 32-bit value is fe ff ff ff; the other 36 of the 40 bytes must all be
  // zero.
  EXPECT_EQ(std::string(block.begin(), block.end()),
            std::string("\xfe\xff\xff\xff", 4) + std::string(36, '\0'));
}

TEST(ReelbackProgram, ReportsAndConvertsInPlace) {
  // Each case gives the header to write, the length of the patterned stream after it, and the
  // report expected before "done !". Header fields run name, protect, format, frequency, data
  // size, position, as the report lines show: any nonzero protect (0x80, 1, 0xff) prints on,
  // format prints as two hex digits, data size as eight, and frequency and position as signed
  // decimals, so -1 and INT32_MIN keep their minus sign.
  const struct {
    const char* file;
    tapeimage::tape_header header;
    std::size_t stream;
    std::string report;
  } cases[] = {
      {"game.tap",
       {"ABC", 0x80, 10, 44100, 255, 16},
       1000,
       "filename :game.tap\n\nname     :ABC\nprotect  :on\nformat   :0a\n"
       "frequency:44100 Hz\ndata size:000000ff bits\nposition :16 bits\n"},
      {"empty-name.tap",
       {"", 0, 0, 22050, 0x12345678, 0},
       0,  // a 40-byte file: header only
       "filename :empty-name.tap\n\nname     :\nprotect  :off\nformat   :00\n"
       "frequency:22050 Hz\ndata size:12345678 bits\nposition :0 bits\n"},
      {"negative.tap",
       {"ABCDEFGHIJKLMNOPQRSTUV", 1, 0xff, -1, 0xffffffffu, INT32_MIN},
       3,
       "filename :negative.tap\n\nname     :ABCDEFGHIJKLMNOPQRSTUV\nprotect  :on\n"
       "format   :ff\nfrequency:-1 Hz\ndata size:ffffffff bits\nposition :-2147483648 bits\n"},
      {"my tape \xe9.tap",
       {"caf\xe9", 0xff, 1, 0, 8, -8},
       5000,
       "filename :my tape \xe9.tap\n\nname     :caf\xe9\nprotect  :on\nformat   :01\n"
       "frequency:0 Hz\ndata size:00000008 bits\nposition :-8 bits\n"},
  };
  // A fresh folder per case keeps one case's file from being seen by the next.
  for (const auto& c : cases) {
    scratch_dir dir;
    const std::string stream = patterned(c.stream);
    write_file(dir / c.file, new_tape(c.header, stream));
    const auto result = run_program(REELBACK_PROGRAM, {.args = {c.file}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 0) << c.file;
    EXPECT_EQ(result.out, console_text(c.report + "done !")) << c.file;
    EXPECT_EQ(result.err, "") << c.file;
    // Everything from byte 40 on must be the stream as written; only the first 40 bytes may
    // change, to what tapetest::lead_in gives for that frequency.
    EXPECT_TRUE(read_file(dir / c.file) == tapetest::lead_in(c.header.frequency) + stream)
        << c.file;
  }
}

TEST(ReelbackProgram, UsesOnlyTheFirstArgument) {
  scratch_dir dir;
  write_file(dir / "a.tap", new_tape({"A", 0, 0, 8, 8, 0}, "x"));
  // The second name does not exist, so a zero exit status shows it is never opened.
  const auto result =
      run_program(REELBACK_PROGRAM, {.args = {"a.tap", "missing.tap"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  // Frequency 8 becomes 08 00 00 00, then 36 zero bytes, then the one-byte stream.
  EXPECT_TRUE(read_file(dir / "a.tap") ==
              std::string("\x08\0\0\0", 4) + std::string(36, '\0') + "x");
}

TEST(ReelbackProgram, RefusalsLeaveTheFileAsItWasAndSayWhy) {
  const std::string good = new_tape({"ABC", 0, 0, 44100, 8, 0}, "stream");
  const std::string zeros(36, '\0');
  // content is only a flag here: non-null means the file is written, with its bytes taken from the
  // contents map by file name.
  const struct {
    const char* what;
    const char* file;     // the path given
    const char* content;  // what the file holds; nullptr for no file
    std::string out;
    std::string err;
    bool folder = false;  // a folder instead of a file
  } cases[] = {
      {"missing", "none.tap", nullptr, "'none.tap' can't open\n",
       "reelback: none.tap: No such file or directory\n"},
      {"empty", "e.tap", "", "file can't read\n",
       "reelback: e.tap: 0 bytes, a new tape's header needs 40\n"},
      {"39 bytes starting TAPE", "s.tap", "", "file can't read\n",
       "reelback: s.tap: 39 bytes, a new tape's header needs 40\n"},
      {"lowercase magic", "l.tap", "", "'l.tap' is not new TAP file\n",
       "reelback: l.tap: does not begin with TAPE\n"},
      {"TAPF", "f.tap", "", "'f.tap' is not new TAP file\n",
       "reelback: f.tap: does not begin with TAPE\n"},
      // One rule for all that is not a regular file, whatever it would give.
      {"a folder", "d.tap", nullptr, "'d.tap' can't open\n",
       "reelback: d.tap: not a regular file\n", true},
  };
  // s.tap is a good tape cut to 39 bytes, so it begins with TAPE yet fails the size check, which
  // comes first; l.tap (40 bytes) and f.tap (44 bytes) are long enough, so only the magic check
  // refuses them.
  const std::map<std::string, std::string> contents = {
      {"e.tap", ""},
      {"s.tap", good.substr(0, 39)},
      {"l.tap", "tape" + zeros},
      {"f.tap", "TAPF" + zeros + "more"},
  };
  for (const auto& c : cases) {
    scratch_dir dir;
    std::string before;
    if (c.content != nullptr) {
      before = contents.at(c.file);
      write_file(dir / c.file, before);
    }
    // The folder case writes no file; the path is made a directory instead.
    if (c.folder) fs::create_directory(dir / c.file);
    const auto result = run_program(REELBACK_PROGRAM, {.args = {c.file}, .cwd = dir.path()});
    EXPECT_EQ(result.exit_code, 1) << c.what;
    EXPECT_EQ(result.out, console_text(c.out)) << c.what;
    EXPECT_EQ(result.err, console_text(c.err)) << c.what;
    if (c.content != nullptr) {
      EXPECT_TRUE(read_file(dir / c.file) == before) << c.what;
    } else {
      // With no content, a missing path must still be absent and a folder must still exist.
      EXPECT_EQ(fs::exists(dir / c.file), c.folder) << c.what;
    }
  }
}

TEST(ReelbackProgram, ASecondRunIsRefusedAndChangesNothing) {
  scratch_dir dir;
  write_file(dir / "t.tap", new_tape({"T", 0, 0, 44100, 80, 0}, patterned(10)));
  ASSERT_EQ(run_program(REELBACK_PROGRAM, {.args = {"t.tap"}, .cwd = dir.path()}).exit_code, 0);
  const std::string converted = read_file(dir / "t.tap");
  // After one conversion the file begins with the old header, not TAPE, so the second run stops at
  // the magic check and must leave the converted bytes alone.
  const auto second = run_program(REELBACK_PROGRAM, {.args = {"t.tap"}, .cwd = dir.path()});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.out, console_text("'t.tap' is not new TAP file\n"));
  EXPECT_EQ(second.err, console_text("reelback: t.tap: does not begin with TAPE\n"));
  EXPECT_TRUE(read_file(dir / "t.tap") == converted);
}

TEST(ReelbackProgram, AFileThatCannotBeUpdatedGetsTheReportThenIsLeftAlone) {
  scratch_dir dir;
  const std::string before = new_tape({"RO", 0, 0, 8, 8, 0}, "s");
  write_file(dir / "ro.tap", before);
  const auto result =
      tapetest::run_with_read_only_file(REELBACK_PROGRAM, dir, "ro.tap", {"ro.tap"});
  // run_with_read_only_file gives no result when it can't make the file unwritable for the
  // program; the test then skips rather than fail.
  if (!result) GTEST_SKIP() << "can't make a file that the program can't write here";
  EXPECT_EQ(result->exit_code, 1);
  // The whole report is printed before the write is tried, so it comes ahead of "file can't
  // write".
  EXPECT_EQ(result->out,
            console_text("filename :ro.tap\n\nname     :RO\nprotect  :off\nformat   :00\n"
                         "frequency:8 Hz\ndata size:00000008 bits\nposition :0 bits\n"
                         "file can't write\n"));
  // Coverage notes are taken out of standard error before it is compared.
  EXPECT_EQ(tapetest::without_coverage_notes(result->err),
            console_text("reelback: ro.tap: Permission denied\n"));
  EXPECT_TRUE(read_file(dir / "ro.tap") == before);
}

TEST(ReelbackProgram, KeepsLineEndAndEndOfFileBytesInTheTapeExact) {
  // CR, LF and the DOS end-of-file mark in the header's numbers and in the
  // stream: a tape is binary, while the report uses the console's line ends.
  scratch_dir dir;
  // The length is given because the literal holds a zero byte.
  const std::string stream("\r\n\n\r\x1a\0\r\r\n\n\x1a", 11);
  // Frequency 2573 is 0x0a0d, so the old header starts 0d 0a 00 00: a CR-LF pair in the file that
  // must come out exactly as computed.
  write_file(dir / "crlf.tap", new_tape({"CR\rLF", 0, 0x0d, 2573, 0x0a0d0a0du, 10}, stream));
  const auto result = run_program(REELBACK_PROGRAM, {.args = {"crlf.tap"}, .cwd = dir.path()});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            console_text("filename :crlf.tap\n\nname     :CR\rLF\nprotect  :off\nformat   :0d\n"
                         "frequency:2573 Hz\ndata size:0a0d0a0d bits\nposition :10 bits\n"
                         "done !"));
  EXPECT_TRUE(read_file(dir / "crlf.tap") ==
              std::string("\x0d\x0a\0\0", 4) + std::string(36, '\0') + stream);
}

TEST(ReelbackProgram, ConvertsWhatBlankreelCannotMake) {
  // A blank tape from blankreel is already old: reelback refuses it unharmed.
  scratch_dir dir;
  // blankreel is fed "8 10" on standard input and must write C10.tap in the folder.
  ASSERT_EQ(run_program(BLANKREEL_PROGRAM, {.cwd = dir.path(), .input = "8 10"}).exit_code, 0);
  const std::string before = read_file(dir / "C10.tap");
  const auto result = run_program(REELBACK_PROGRAM, {.args = {"C10.tap"}, .cwd = dir.path()});
  // Its file already begins with an old header, so reelback stops at the magic check and the file
  // stays unchanged.
  EXPECT_EQ(result.out, console_text("'C10.tap' is not new TAP file\n"));
  EXPECT_TRUE(read_file(dir / "C10.tap") == before);
}

}  // namespace
}  // namespace reelback
