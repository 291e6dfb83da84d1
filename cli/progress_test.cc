#include "cli/progress.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace cli {
namespace {

using namespace std::chrono_literals;
using tapetest::read_file;
using tapetest::scratch_dir;

TEST(Progress, DrawsTheLineOverItselfAndWipesItAtTheEnd) {
  scratch_dir dir;
  std::FILE* out = std::fopen((dir / "err").string().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    progress shown("prog", "side a.wav", 200, out, {.after = 0s, .every = 0s});
    shown.update(50);
    shown.update(200);
    shown.update(7);
    shown.clear();
    shown.clear();  // nothing shown any more: nothing to wipe
  }
  // The widest line was "prog: side a.wav: 100%", 22 columns: the
  // narrower one after it covers its last two columns with spaces.
  ASSERT_EQ(std::fclose(out), 0);
  EXPECT_EQ(read_file(dir / "err"),
            "\rprog: side a.wav: 25%\rprog: side a.wav: 100%\rprog: side a.wav: 3%  \r" +
                std::string(22, ' ') + "\r");
}

TEST(Progress, WithoutATotalShowsTheBytesRead) {
  scratch_dir dir;
  std::FILE* out = std::fopen((dir / "err").string().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    progress shown("prog", "standard input", std::nullopt, out, {.after = 0s, .every = 0s});
    shown.update(0);
    shown.update(1048575);
    shown.update(12897485);
  }
  // "prog: standard input: 1024.0 KiB read" is the widest, 37 columns.
  ASSERT_EQ(std::fclose(out), 0);
  EXPECT_EQ(read_file(dir / "err"),
            "\rprog: standard input: 0 bytes read"
            "\rprog: standard input: 1024.0 KiB read"
            "\rprog: standard input: 12.3 MiB read  \r" +
                std::string(37, ' ') + "\r");
}

TEST(Progress, ShowsNothingTooEarlyWithoutATerminalOrWithoutATotal) {
  scratch_dir dir;
  std::FILE* out = std::fopen((dir / "err").string().c_str(), "wb");
  ASSERT_NE(out, nullptr);
  {
    progress early("prog", "t.tap", 100, out, {.after = 1h, .every = 0s});
    early.update(50);
    progress often("prog", "t.tap", 100, out, {.after = 0s, .every = 1h});
    often.update(10);  // the first line shows at once
    often.update(90);  // the next waits an hour
    progress empty("prog", "t.tap", 0, out, {.after = 0s, .every = 0s});
    empty.update(0);
    progress none("prog", "t.tap", 100, nullptr, {.after = 0s, .every = 0s});
    none.update(50);
  }
  // Only `often`'s first line, wiped as it ends.
  ASSERT_EQ(std::fclose(out), 0);
  EXPECT_EQ(read_file(dir / "err"), "\rprog: t.tap: 10%\r" + std::string(16, ' ') + "\r");
}

}  // namespace
}  // namespace cli
