#include "tapeimage/report.h"

namespace tapeimage {

void print_header_lines(std::FILE* out, const tape_header& header) {
  std::fputs("name     :", out);
  // The name is raw bytes and may hold anything but a zero byte.
  std::fwrite(header.name.data(), 1, header.name.size(), out);
  std::fputs("\n", out);
  std::fprintf(out, "protect  :%s\n", header.protect != 0 ? "on" : "off");
  std::fprintf(out, "format   :%02x\n", static_cast<unsigned>(header.format));
  std::fprintf(out, "frequency:%ld Hz\n", static_cast<long>(header.frequency));
  std::fprintf(out, "data size:%08lx bits\n", static_cast<unsigned long>(header.data_size));
  std::fprintf(out, "position :%ld bits\n", static_cast<long>(header.position));
}

}  // namespace tapeimage
