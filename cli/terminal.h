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

}  // namespace cli

#endif  // CLI_TERMINAL_H_
