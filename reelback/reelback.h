// The converter: reports a new tape image's header and rewrites its first
// 40 bytes in place (the frequency as an old header, then 36 zero bytes), so
// that the file becomes an old tape image. Nothing past byte 40 changes.
#ifndef REELBACK_REELBACK_H_
#define REELBACK_REELBACK_H_

#include <array>
#include <cstdint>
#include <cstdio>

#include "tapeimage/new_header.h"

namespace reelback {

// The 40 bytes written over a new header: the old header for `frequency`,
// then zero bytes.
std::array<unsigned char, tapeimage::new_header_size> lead_in_block(std::int32_t frequency);

// Prints the seven report lines for `header` read from `path`.
void print_report(std::FILE* out, const char* path, const tapeimage::tape_header& header);

// Converts the file at `path` (nullptr when none was named), printing to
// `out`; returns the exit status.
int run(const char* path, std::FILE* out);

}  // namespace reelback

#endif  // REELBACK_REELBACK_H_
