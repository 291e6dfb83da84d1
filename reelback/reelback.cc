#include "reelback/reelback.h"

#include <algorithm>

#include "cli/exit_status.h"
#include "tapeimage/old_image.h"
#include "tapeimage/report.h"

namespace reelback {

std::array<unsigned char, tapeimage::new_header_size> lead_in_block(std::int32_t frequency) {
  std::array<unsigned char, tapeimage::new_header_size> block{};
  const auto header = tapeimage::encode_old_header(frequency);
  std::copy(header.begin(), header.end(), block.begin());
  return block;
}

void print_report(std::FILE* out, const char* path, const tapeimage::tape_header& header) {
  std::fprintf(out, "filename :%s\n\n", path);
  tapeimage::print_header_lines(out, header);
}

int run(const char* path, std::FILE* out) {
  if (path == nullptr) {
    std::fputs("new TAP file to old TAP file converter\n\n", out);
    std::fputs("use : reelback filename.tap\n", out);
    return cli::exit_usage;
  }

  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(out, "'%s' can't open\n", path);
    return cli::exit_failure;
  }
  tapeimage::tape_header header;
  tapeimage::read_status status = tapeimage::read_new_header(file, &header);
  // Closed before the header is judged; a failed close casts doubt on the read.
  if (std::fclose(file) != 0) status = tapeimage::read_status::short_read;

  switch (status) {
    case tapeimage::read_status::short_read:
      std::fputs("file can't read\n", out);
      return cli::exit_failure;
    case tapeimage::read_status::not_new:
      std::fprintf(out, "'%s' is not new TAP file\n", path);
      return cli::exit_failure;
    case tapeimage::read_status::ok:
      break;
  }

  print_report(out, path, header);
  const auto block = lead_in_block(header.frequency);

  file = std::fopen(path, "r+b");
  if (file == nullptr) {
    std::fputs("file can't write\n", out);
    return cli::exit_failure;
  }
  const std::size_t accepted = std::fwrite(block.data(), 1, block.size(), file);
  // The bytes reach the file only when the close flushes them.
  const bool closed = std::fclose(file) == 0;
  if (accepted < block.size() || !closed) {
    std::fputs("write error\n", out);
    return cli::exit_failure;
  }
  std::fputs("done !", out);
  return cli::exit_ok;
}

}  // namespace reelback
