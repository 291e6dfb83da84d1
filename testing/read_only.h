// Running a built program on a file that it may read but not write.
#ifndef TESTING_READ_ONLY_H_
#define TESTING_READ_ONLY_H_

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/support.h"

namespace tapetest {

// Makes `file` in `dir` read-only and runs `program` with `args` in `dir`
// so that it can't open the file for writing, administrators included: as
// an unprivileged user on POSIX, with the file held open for reading only on
// Windows. Nothing if that can't be arranged here.
std::optional<run_result> run_with_read_only_file(const std::filesystem::path& program,
                                                  const scratch_dir& dir, const std::string& file,
                                                  const std::vector<std::string>& args);

// The platform's part of the above, once the file and folder are read-only.
std::optional<run_result> run_unable_to_write(const std::filesystem::path& program,
                                              const scratch_dir& dir, const std::string& file,
                                              const std::vector<std::string>& args);

}  // namespace tapetest

#endif  // TESTING_READ_ONLY_H_
