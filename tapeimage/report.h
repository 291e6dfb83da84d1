// The lines that show what a new header holds, shared by every program that
// reports one.
#ifndef TAPEIMAGE_REPORT_H_
#define TAPEIMAGE_REPORT_H_

#include <cstdio>

#include "tapeimage/new_header.h"

namespace tapeimage {

// Prints the six header lines, name to position, each with its line end.
// With `safe_name`, control bytes of the name (below 0x20, and 0x7f) are
// shown as '?', for a terminal; otherwise the name's bytes go out as they are.
void print_header_lines(std::FILE* out, const tape_header& header, bool safe_name);

}  // namespace tapeimage

#endif  // TAPEIMAGE_REPORT_H_
