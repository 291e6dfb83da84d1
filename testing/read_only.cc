/*
 * Makes the file and its folder read-only, then leaves the run itself to the platform's
 * run_unable_to_write.
 */
#include "testing/read_only.h"

namespace tapetest {

namespace fs = std::filesystem;

std::optional<run_result> run_with_read_only_file(const fs::path& program, const scratch_dir& dir,
                                                  const std::string& file,
                                                  const std::vector<std::string>& args) {
  fs::permissions(dir / file,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Every user may enter and list the folder, but only its owner may add, remove or replace files
  // in it.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  return run_unable_to_write(program, dir, file, args);
}

}  // namespace tapetest
