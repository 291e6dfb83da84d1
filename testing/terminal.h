// Running a built program with a pseudo-terminal as its standard output,
// as a user at a terminal would. POSIX only.
#ifndef TESTING_TERMINAL_H_
#define TESTING_TERMINAL_H_

#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"

namespace tapetest {

// Runs `program` with `args` in `cwd`, its standard input, output and error
// on a new pseudo-terminal that passes bytes unchanged (no CR added before
// LF). run_result::out holds all it printed; a program still running after
// 10 s is killed and the test fails.
run_result run_in_terminal(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::filesystem::path& cwd);

// The two ends of a new pseudo-terminal, for a test that hands the terminal
// end to a program itself; both -1, and the test failed, if none was made.
struct pseudo_terminal {
  int master = -1;
  int terminal = -1;
};
pseudo_terminal open_pseudo_terminal();

// All that waits to be read at `master` (a pseudo-terminal's master end),
// read without waiting for more; `master` is non-blocking from then on.
std::string read_waiting(int master);

}  // namespace tapetest

#endif  // TESTING_TERMINAL_H_
