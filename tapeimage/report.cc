/*
 * Writes a new header's six fields as labelled lines, the name byte by byte so that its control
 * bytes can be masked.
 */
#include "tapeimage/report.h"

namespace tapeimage {

void print_header_lines(std::FILE* out, const tape_header& header, bool safe_name) {
  std::fputs("name     :", out);
  // The name is raw bytes and may hold anything but a zero byte.
  for (const char c : header.name) {
    const auto byte = static_cast<unsigned char>(c);
    std::fputc(safe_name && (byte < 0x20 || byte == 0x7f) ? '?' : c, out);
  }
  std::fputs("\n", out);
  std::fprintf(out, "protect  :%s\n", header.protect != 0 ? "on" : "off");
  std::fprintf(out, "format   :%02x\n", static_cast<unsigned>(header.format));
  std::fprintf(out, "frequency:%ld Hz\n", static_cast<long>(header.frequency));
  // Eight zero-padded hex digits: a data size of 20 prints 00000014, while frequency and position
  // print in decimal.
  std::fprintf(out, "data size:%08lx bits\n", static_cast<unsigned long>(header.data_size));
  std::fprintf(out, "position :%ld bits\n", static_cast<long>(header.position));
}

}  // namespace tapeimage
