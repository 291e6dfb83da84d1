// The end of every program's run: what it printed must have reached its
// standard output, or the run did not succeed; and the lines on standard
// error that say why a run failed.
#ifndef CLI_FINISH_H_
#define CLI_FINISH_H_

#include <cstdio>
#include <string_view>

namespace cli {

// Flushes and checks standard output; returns `status` if everything printed
// reached it, else says so on standard error ("PROGRAM: can't write standard
// output") and returns exit_failure.
int finish(const char* program, int status);

// Prints "PROGRAM: PATH: REASON" and a line end on standard error.
void complain(const char* program, std::string_view path, std::string_view reason);

// Flushes `out` first, then complains: the message on `out` and the reason
// on standard error keep their order when both go to one place.
void complain_after(std::FILE* out, const char* program, std::string_view path,
                    std::string_view reason);

// Prints "PROGRAM: MESSAGE" and "Try 'PROGRAM --help' for more
// information." on standard error; returns exit_usage.
int usage_error(const char* program, std::string_view message);

}  // namespace cli

#endif  // CLI_FINISH_H_
