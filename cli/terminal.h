// Telling whether output goes to a terminal: text read from files may hold
// control bytes that move the cursor, clear lines or forge lines of a
// report, so a terminal gets '?' in their place, as ls shows them, while
// anything else (a pipe, a file) gets the bytes as they stand.
#ifndef CLI_TERMINAL_H_
#define CLI_TERMINAL_H_

#include <cstdio>

namespace cli {

// True if `stream` is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// Writes `width` blanks over the line on standard error, from its start,
// and goes back to it, with the system's own writes, not stdio: safe in a
// signal handler (and on Windows's console handler thread).
void blank_error_line(int width);

}  // namespace cli

#endif  // CLI_TERMINAL_H_
