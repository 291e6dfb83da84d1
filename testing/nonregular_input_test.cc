// What every program that reads a tape image does alike with a path that is
// not a regular file, one table over all of them: named pipes and devices
// are refused without waiting and without a byte read, the reason on
// standard error, the folder left as it was.
#include <gtest/gtest.h>

#ifdef _WIN32
TEST(EveryProgramReadingATape, RefusesPipesAndDevicesWithoutWaiting) {
  GTEST_SKIP() << "named pipes and devices are POSIX";
}
#else
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/endless.h"
#include "testing/programs.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace tapetest {
namespace {

namespace fs = std::filesystem;

const std::string kOldTape = old_tape(8, std::string(60, '\0'));
const std::string kOldReport =
    "layout   :old TAP\nfrequency:8 Hz\nstream   :60 bytes\nlength   :1:00.000\n";

// One program's row: how it is given the path and what it prints on
// standard output for it. Each exits 1 with "NAME: PATH: not a regular file"
// on standard error. A program that reads no file named on its command line
// has no `args`.
struct reader_row {
  std::string_view name;
  std::function<std::vector<std::string>(const std::string& path)> args;
  std::function<std::string(const std::string& path)> out;
};

const std::vector<reader_row>& rows() {
  static const std::vector<reader_row> table = {
      {"blankreel", nullptr, nullptr},
      {"reelback", [](const std::string& path) { return std::vector<std::string>{path}; },
       [](const std::string& path) { return "'" + path + "' can't open\n"; }},
      // The tapes around it are still reported.
      {"reelinfo",
       [](const std::string& path) {
         return std::vector<std::string>{"a.tap", path, "b.tap"};
       },
       [](const std::string& path) {
         return "filename :a.tap\n" + kOldReport + "\n'" + path + "' can't open\n\n" +
                "filename :b.tap\n" + kOldReport;
       }},
      {"reelplay",
       [](const std::string& path) {
         return std::vector<std::string>{path, "out.wav"};
       },
       [](const std::string&) { return std::string(); }},
      {"reelconv",
       [](const std::string& path) {
         return std::vector<std::string>{path, "out.csw"};
       },
       [](const std::string&) { return std::string(); }},
      // A sound file, but a named pipe or a device all the same.
      {"reelrecord",
       [](const std::string& path) {
         return std::vector<std::string>{path, "out.tap"};
       },
       [](const std::string&) { return std::string(); }},
      {"reelview",
       [](const std::string& path) {
         return std::vector<std::string>{path, "out.svg"};
       },
       [](const std::string&) { return std::string(); }},
  };
  return table;
}

TEST(EveryProgramReadingATape, RefusesPipesAndDevicesWithoutWaiting) {
  const struct {
    const char* path;
    std::function<void()> in_child;
  } cases[] = {
      {"p", time_limit()},  // no writer: a plain open would wait for ever
      {"/dev/null", time_limit()},
      {"/dev/zero", time_limit()},
      // A pipe of tapes, in either layout, that never ends.
      {"/dev/stdin", endless_input(kOldTape, kOldTape)},
      {"/dev/stdin", endless_input(kAbcHeader + "x", kAbcHeader + "x")},
      {".", time_limit()},
  };
  for (const auto& program : kPrograms) {
    const reader_row* row = nullptr;
    for (const auto& r : rows()) {
      if (r.name == program.name) row = &r;
    }
    if (row == nullptr) {
      ADD_FAILURE() << program.name << " has no row here";
      continue;
    }
    if (!row->args) continue;
    for (const auto& c : cases) {
      const std::string path = c.path;
      const std::string what = std::string(program.name) + " " + path;
      scratch_dir dir;
      ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
      write_file(dir / "a.tap", kOldTape);
      write_file(dir / "b.tap", kOldTape);
      const auto before = listing(dir.path());
      const auto result = run_program(
          program.path, {.args = row->args(path), .cwd = dir.path(), .in_child = c.in_child});
      EXPECT_EQ(result.signal, 0) << what << ": still running past the time limit";
      EXPECT_EQ(result.exit_code, 1) << what;
      EXPECT_EQ(result.out, row->out(path)) << what;
      EXPECT_EQ(result.err, std::string(program.name) + ": " + path + ": not a regular file\n")
          << what;
      EXPECT_EQ(listing(dir.path()), before) << what;
      EXPECT_TRUE(fs::is_fifo(dir / "p")) << what;
      EXPECT_EQ(read_file(dir / "a.tap"), kOldTape) << what;
      EXPECT_EQ(read_file(dir / "b.tap"), kOldTape) << what;
    }
  }
}

}  // namespace
}  // namespace tapetest
#endif
