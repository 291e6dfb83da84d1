// reelrecord under a file-size limit: a tape cut off part-way leaves
// nothing, and an older tape of that name stays as it was.
#include <sndfile.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/fault.h"
#include "testing/support.h"
#include "testing/tapes.h"

namespace reelrecord {
namespace {

using tapetest::listing;
using tapetest::read_file;
using tapetest::run_program;
using tapetest::scratch_dir;
using tapetest::write_file;

TEST(ReelrecordProgramLimit, ACutOffTapeLeavesNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a file-size limit is a POSIX resource limit";
#else
  // A 6-second square wave at 48000 Hz recorded to a 3.5 MHz tape: a
  // 2.6 MB tape, which the limit stops at 1 MB (the sound file, 576 KB,
  // is only read).
  std::vector<short> square(48000 * 6);
  for (std::size_t k = 0; k < square.size(); ++k) square[k] = k / 10 % 2 != 0 ? 8192 : -8192;
  for (const bool old_tape : {false, true}) {
    scratch_dir dir;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open((dir / "s.wav").string().c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(sf_write_short(f, square.data(), static_cast<sf_count_t>(square.size())),
              static_cast<sf_count_t>(square.size()));
    ASSERT_EQ(sf_close(f), 0);
    if (old_tape) write_file(dir / "s.tap", "an older tape");
    const auto result =
        run_program(REELRECORD_PROGRAM, {.args = {"-r", "3500000", "s.wav"},
                                         .cwd = dir.path(),
                                         .in_child = tapetest::limit_file_size(1000000)});
    EXPECT_EQ(result.exit_code, 1) << old_tape;
    EXPECT_EQ(result.out, "") << old_tape;
    EXPECT_EQ(result.err, "reelrecord: s.tap: File too large\n") << old_tape;
    std::vector<std::string> names = listing(dir.path());
    std::sort(names.begin(), names.end());
    if (old_tape) {
      EXPECT_EQ(names, (std::vector<std::string>{"s.tap", "s.wav"}));
      EXPECT_EQ(read_file(dir / "s.tap"), "an older tape");
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"s.wav"});
    }
  }
#endif
}

}  // namespace
}  // namespace reelrecord
