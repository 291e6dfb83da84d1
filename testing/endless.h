// Standard input that never ends, for programs that must stop reading by
// themselves. POSIX only.
#ifndef TESTING_ENDLESS_H_
#define TESTING_ENDLESS_H_

#include <functional>
#include <string>

namespace tapetest {

// Seconds a program that should end at once may take before SIGALRM ends it:
// long enough for a program under valgrind on a busy machine.
inline constexpr unsigned kTimeLimit = 30;

// A run_options::in_child that gives the program a pipe as standard input,
// fed with `head` once and then `unit` over and over by a helper process
// until the program is gone (as `yes` would), and ends the program by
// SIGALRM if it still runs after kTimeLimit seconds, so that a program that
// keeps reading fails its test instead of hanging it.
std::function<void()> endless_input(const std::string& head, const std::string& unit);

// A run_options::in_child that gives the program a pipe as standard input,
// fed with `bytes` once and then closed, and a time limit of `seconds` as
// above: a sound stream that can't be looked at as a file. `seconds` 0 sets
// none, for a run the test made long on purpose, which a busy machine may
// stretch any amount (a program that hangs then meets ctest's timeout).
std::function<void()> piped_input(const std::string& bytes, unsigned seconds = kTimeLimit);

// A run_options::in_child that ends the program by SIGALRM after kTimeLimit
// seconds: a program that waits for ever fails its test instead of hanging it.
std::function<void()> time_limit();

}  // namespace tapetest

#endif  // TESTING_ENDLESS_H_
