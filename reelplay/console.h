// What the program needs to know about its console.
#ifndef REELPLAY_CONSOLE_H_
#define REELPLAY_CONSOLE_H_

namespace reelplay {

// True if standard error is a terminal, where progress may be shown.
bool stderr_is_terminal();

}  // namespace reelplay

#endif  // REELPLAY_CONSOLE_H_
