/*
 * Reports whether standard error is a terminal, through POSIX `isatty`.
 */
#include <unistd.h>

#include "reelplay/console.h"

namespace reelplay {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace reelplay
