// Fuzz target: the PZX reader on any bytes, its runs written by every
// writer and read back (see pulse_file.h).
#include <cstdint>

#include "fuzz/pulse_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check(data, size, tapefile::read_pzx);
  return 0;
}
