// Running a built program as a user without privileges, so that
// permissions hold as they do for everyone but root. POSIX only.
#ifndef TESTING_UNPRIVILEGED_H_
#define TESTING_UNPRIVILEGED_H_

#include <filesystem>
#include <optional>

#include "testing/support.h"

namespace tapetest {

// The user and group id an unprivileged run takes: nobody's as root, one's
// own otherwise.
unsigned unprivileged_uid();
unsigned unprivileged_gid();

// Runs `program` with `options` as an unprivileged user: as root the child
// drops to nobody and runs a copy of the program that nobody can reach;
// otherwise the program runs as it is. The folder options.cwd must be open
// to that user. Nothing if that can't be arranged here.
std::optional<run_result> run_unprivileged(const std::filesystem::path& program,
                                           run_options options);

}  // namespace tapetest

#endif  // TESTING_UNPRIVILEGED_H_
