// Standard input that never ends, for programs that must stop reading by
// themselves. POSIX only.
#ifndef TESTING_ENDLESS_H_
#define TESTING_ENDLESS_H_

#include <functional>
#include <string>

namespace tapetest {

// A run_options::in_child that gives the program a pipe as standard input,
// fed with `head` once and then `unit` over and over by a helper process
// until the program is gone (as `yes` would), and ends the program by
// SIGALRM if it still runs after 10 s, so that a program that keeps reading
// fails its test instead of hanging it.
std::function<void()> endless_input(const std::string& head, const std::string& unit);

// A run_options::in_child that gives the program a pipe as standard input,
// fed with `bytes` once and then closed, and a time limit as above: a sound
// stream that can't be looked at as a file.
std::function<void()> piped_input(const std::string& bytes);

// A run_options::in_child that ends the program by SIGALRM after 10 s: a
// program that waits for ever fails its test instead of hanging it.
std::function<void()> time_limit();

}  // namespace tapetest

#endif  // TESTING_ENDLESS_H_
