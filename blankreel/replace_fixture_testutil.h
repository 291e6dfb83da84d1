// For the tests: folders and tapes that the end-to-end tests of replacing
// a tape start from. POSIX only.
#ifndef BLANKREEL_REPLACE_FIXTURE_TESTUTIL_H_
#define BLANKREEL_REPLACE_FIXTURE_TESTUTIL_H_

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/support.h"

namespace blankreel {

inline const std::string kOlderTape = "an older tape";
// "8 1": the rate's bytes and 60 zero bytes.
inline const std::string kTape8 = std::string("\x08\0\0\0", 4) + std::string(60, '\0');
// Everything "8 1" prints up to and with its summary line.
inline const std::string kSummary8 =
    "Sampling rate (Hz)?Size (minits) ?Sampling rate 8:Size 3c(1 min.):filename 'C1.tap'\n";

// C1.tap -> store/via.tap -> real.tap, and a hard link to real.tap.
inline void make_links(const tapetest::scratch_dir& dir) {
  std::filesystem::create_directory(dir / "store");
  tapetest::write_file(dir / "store" / "real.tap", kOlderTape);
  std::filesystem::create_symlink("store/via.tap", dir / "C1.tap");
  std::filesystem::create_symlink("real.tap", dir / "store" / "via.tap");
  std::filesystem::create_hard_link(dir / "store" / "real.tap", dir / "store" / "hard.tap");
}

// Sets the permissions of `dir`'s folder to `mode`.
inline void open_folder(const tapetest::scratch_dir& dir, std::filesystem::perms mode) {
  std::filesystem::permissions(dir.path(), mode);
}

// A folder that everyone may enter and read, but the unprivileged user may
// not add files to, holding a C1.tap that this user may write.
inline void make_closed_folder_with_open_tape(const tapetest::scratch_dir& dir) {
  tapetest::write_file(dir / "C1.tap", kOlderTape);
  ASSERT_EQ(chmod((dir / "C1.tap").c_str(), 0666), 0);
  const std::filesystem::perms closed =
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
      std::filesystem::perms::others_exec;
  open_folder(dir, geteuid() == 0 ? closed : closed & ~std::filesystem::perms::owner_write);
}

}  // namespace blankreel

#endif  // BLANKREEL_REPLACE_FIXTURE_TESTUTIL_H_
