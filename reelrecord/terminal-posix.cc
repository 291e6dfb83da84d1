/*
 * Reports, through POSIX isatty, whether the standard error descriptor is a terminal.
 */
#include <unistd.h>

#include "reelrecord/terminal.h"

namespace reelrecord {

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

}  // namespace reelrecord
