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

// All that was written to the terminal of `master` (a pseudo-terminal's
// master end), read until no one holds the terminal any more: call it once
// the program has ended and the test has closed its own terminal end. A
// read that finds nothing yet waits for more rather than ending there, as
// the system hands what was written on to `master` a little later. Fails
// the test, with what came so far, if the terminal is still held after 30 s.
std::string read_to_end(int master);

// A run of a program with its standard error on a new pseudo-terminal, as a
// user at a terminal who pipes the output away would have it: what it
// printed, all it drew on the terminal (read once it ended) and how long
// the run took, from the fork to its end.
struct terminal_run {
  run_result result;
  std::string screen;
  double seconds = 0;
};
terminal_run run_with_terminal_stderr(const std::filesystem::path& program, run_options options);

// Seconds from the fork to the end of `program --version`: how long a run
// of it takes before its main work starts, which a launcher (valgrind, an
// emulator) or a busy machine makes long. A run that must last a while
// counts its time after this.
double start_seconds(const std::filesystem::path& program);

}  // namespace tapetest

#endif  // TESTING_TERMINAL_H_
