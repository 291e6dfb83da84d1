// What every program does alike, one table over all of them: the run
// without what it needs, and a standard output that can't be written, at
// the end or part-way through.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/programs.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace tapetest {
namespace {

// A run that prints something, and the files it needs in its folder.
struct printing_run {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::size_t prints;                                      // it prints at least this many bytes
};

// One program's row.
struct program_row {
  std::string_view name;
  // Run without arguments or input.
  int bare_exit;
  std::string bare_out;
  std::string bare_err;
  // Runs that, with standard output on /dev/full, must fail.
  std::vector<printing_run> printing;
};

// More than a standard output buffer: some of it is lost before the end.
constexpr std::size_t kPastTheBuffer = 8192;

const std::string kOldTape = old_tape(8, std::string(60, '\0'));

// A WAV file of eight 16-bit samples at 8000 Hz, a square wave.
const std::string kSquareWav = std::string(
    "RIFF\x34\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0"
    "data\x10\0\0\0\0\x40\0\x40\0\xc0\0\xc0\0\x40\0\x40\0\xc0\0\xc0",
    60);

// A path to t.tap of 4085 bytes, near the longest that the system takes.
std::string long_path() {
  std::string path;
  while (path.size() < 4080) path += "./";
  return path + "t.tap";
}

std::vector<program_row> rows() {
  return {
      {"blankreel",
       1,
       "Sampling rate (Hz)?sampling rate must be a whole number from 0 to 2147483647\n",
       "",
       {{"a blank tape", {}, "8 1", {}, 80}}},
      {"reelback",
       2,
       "new TAP file to old TAP file converter\n\nuse : reelback filename.tap\n",
       "",
       {{"usage", {}, "", {}, 40},
        {"a long name", {long_path()}, "", {{"t.tap", kAbcHeader}}, 4096 + 100}}},
      {"reelinfo",
       2,
       "use : reelinfo filename.tap ...\n",
       "",
       {{"usage", {}, "", {}, 30},
        {"one tape", {"a.tap"}, "", {{"a.tap", kOldTape}}, 80},
        {"many tapes",
         std::vector<std::string>(100, "a.tap"),
         "",
         {{"a.tap", kOldTape}},
         kPastTheBuffer}}},
      {"reelplay",
       2,
       "",
       "reelplay: no tape image named\nTry 'reelplay --help' for more information.\n",
       {{"help", {"--help"}, "", {}, 1000},
        {"a summary", {"a.tap"}, "", {{"a.tap", kOldTape}}, 40}}},
      {"reelconv",
       2,
       "",
       "reelconv: no input named\nTry 'reelconv --help' for more information.\n",
       {{"help", {"--help"}, "", {}, 1000}}},
      {"reelrecord",
       2,
       "",
       "reelrecord: no AUDIO file named\nTry 'reelrecord --help' for more information.\n",
       {{"help", {"--help"}, "", {}, 1000},
        {"a summary", {"a.wav"}, "", {{"a.wav", kSquareWav}}, 60}}},
      {"reelview",
       2,
       "",
       "reelview: no tape image or recording named\nTry 'reelview --help' for more information.\n",
       {{"help", {"--help"}, "", {}, 1000},
        {"a summary", {"a.tap"}, "", {{"a.tap", kOldTape}}, 40},
        {"a recording's summary", {"a.wav"}, "", {{"a.wav", kSquareWav}}, 40}}},
  };
}

// The row of program `name`, or nullptr.
const program_row* row_of(const std::vector<program_row>& table, std::string_view name) {
  for (const auto& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

TEST(EveryProgram, HasARowAndEveryRowAProgram) {
  const auto table = rows();
  for (const auto& program : kPrograms) {
    EXPECT_NE(row_of(table, program.name), nullptr) << program.name << " has no row here";
  }
  for (const auto& row : table) {
    bool built = false;
    for (const auto& program : kPrograms) built = built || row.name == program.name;
    EXPECT_TRUE(built) << row.name << " is not a program of the build";
  }
}

TEST(EveryProgram, SaysWhatItNeedsWhenRunBare) {
  const auto table = rows();
  for (const auto& program : kPrograms) {
    const program_row* row = row_of(table, program.name);
    if (row == nullptr) continue;
    scratch_dir dir;
    const auto result = run_program(program.path, {.cwd = dir.path()});
    EXPECT_EQ(result.exit_code, row->bare_exit) << program.name;
    EXPECT_EQ(result.out, console_text(row->bare_out)) << program.name;
    EXPECT_EQ(result.err, console_text(row->bare_err)) << program.name;
    EXPECT_TRUE(listing(dir.path()).empty()) << program.name;
  }
}

TEST(EveryProgram, FailsWhenItsOutputCannotBeWritten) {
  if (const auto why = full_output_unavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto table = rows();
  for (const auto& program : kPrograms) {
    const program_row* row = row_of(table, program.name);
    if (row == nullptr) continue;
    for (const auto& run : row->printing) {
      const std::string what = std::string(program.name) + ", " + run.what;
      for (const bool full : {false, true}) {
        scratch_dir dir;
        for (const auto& [name, bytes] : run.files) write_file(dir / name, bytes);
        const auto result = run_program(program.path, {.args = run.args,
                                                       .cwd = dir.path(),
                                                       .input = run.input,
                                                       .in_child = full ? full_output() : nullptr});
        if (!full) {
          // How much it prints where it can.
          EXPECT_GE(result.out.size(), run.prints) << what;
          continue;
        }
        EXPECT_EQ(result.exit_code, 1) << what;
        EXPECT_EQ(result.err, std::string(program.name) + ": can't write standard output\n")
            << what;
      }
    }
  }
}

}  // namespace
}  // namespace tapetest
