// Running a built program as a user without privileges, so that
// permissions hold as they do for everyone but root.
#ifndef TESTING_UNPRIVILEGED_H_
#define TESTING_UNPRIVILEGED_H_

#include <filesystem>
#include <optional>
#include <string>

#include "testing/support.h"

namespace tapetest {

// The user and group id an unprivileged run takes: nobody's as root, one's
// own otherwise.
unsigned unprivileged_uid();
unsigned unprivileged_gid();

// `err` less the lines that a program built for coverage prints when its
// counters can't be written ("profiling:..."), as when it runs as another
// user than the one who built it.
inline std::string without_coverage_notes(const std::string& err) {
  std::string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    const std::size_t next = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(start, 10, "profiling:") != 0) kept.append(err, start, next - start);
    start = next;
  }
  return kept;
}

// Runs `program` with `options` as an unprivileged user: as root the child
// drops to nobody and runs a copy of the program that nobody can reach;
// otherwise the program runs as it is. The folder options.cwd must be open
// to that user. Nothing if that can't be arranged here. POSIX only.
std::optional<run_result> run_unprivileged(const std::filesystem::path& program,
                                           run_options options);

}  // namespace tapetest

#endif  // TESTING_UNPRIVILEGED_H_
