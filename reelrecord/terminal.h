// Whether standard error is a terminal, for the progress line.
#ifndef REELRECORD_TERMINAL_H_
#define REELRECORD_TERMINAL_H_

namespace reelrecord {

// True if standard error goes to a terminal (a console on Windows).
bool stderr_is_terminal();

}  // namespace reelrecord

#endif  // REELRECORD_TERMINAL_H_
