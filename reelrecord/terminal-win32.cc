/*
 * Answers the same question on Windows, using the C runtime's _isatty on stderr's _fileno.
 */
#include <io.h>

#include <cstdio>

#include "reelrecord/terminal.h"

namespace reelrecord {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace reelrecord
