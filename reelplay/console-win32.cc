/*
 * The Windows form of that check, through the C runtime's `_isatty`.
 */
#include <io.h>

#include <cstdio>

#include "reelplay/console.h"

namespace reelplay {

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace reelplay
