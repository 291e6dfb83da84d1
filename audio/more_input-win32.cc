/*
 * Checks for more standard input on Windows by reading one byte.
 */
#include <io.h>

#include "audio/more_input.h"

namespace audio {

bool more_input() {
  char byte = 0;
  return _read(0, &byte, 1) > 0;
}

}  // namespace audio
