// The lines that show what a new header holds, shared by every program that
// reports one.
#ifndef TAPEIMAGE_REPORT_H_
#define TAPEIMAGE_REPORT_H_

#include <cstdio>

#include "tapeimage/new_header.h"

namespace tapeimage {

// Prints the six header lines, name to position, each with its line end.
void print_header_lines(std::FILE* out, const tape_header& header);

}  // namespace tapeimage

#endif  // TAPEIMAGE_REPORT_H_
