// The end of every program's run: what it printed must have reached its
// standard output, or the run did not succeed.
#ifndef CLI_FINISH_H_
#define CLI_FINISH_H_

#include <string_view>

namespace cli {

// Flushes and checks standard output; returns `status` if everything printed
// reached it, else says so on standard error ("PROGRAM: can't write standard
// output") and returns exit_failure.
int finish(const char* program, int status);

// Prints "PROGRAM: PATH: REASON" and a line end on standard error.
void complain(const char* program, std::string_view path, std::string_view reason);

}  // namespace cli

#endif  // CLI_FINISH_H_
