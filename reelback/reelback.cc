#include "reelback/reelback.h"

#include <algorithm>
#include <string>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/terminal.h"
#include "files/input_file.h"
#include "tapeimage/old_image.h"
#include "tapeimage/report.h"

namespace reelback {

namespace {

constexpr const char* kProgram = "reelback";

// The frequency whose four bytes are "TAPE": converted, the file would
// still begin with the magic and pass for a new tape.
constexpr std::int32_t kMagicFrequency = 0x45504154;

// Says why on standard error, after what `out` holds so far.
void complain(std::FILE* out, const char* path, const std::string& reason) {
  cli::complain_after(out, kProgram, path, reason);
}

// Says "can't read" on `out` and why on standard error.
int cant_read(std::FILE* out, const char* path, const std::string& reason) {
  std::fputs("file can't read\n", out);
  complain(out, path, reason);
  return cli::exit_failure;
}

}  // namespace

std::array<unsigned char, tapeimage::new_header_size> lead_in_block(std::int32_t frequency) {
  std::array<unsigned char, tapeimage::new_header_size> block{};
  const auto header = tapeimage::encode_old_header(frequency);
  std::copy(header.begin(), header.end(), block.begin());
  return block;
}

void print_report(std::FILE* out, const char* path, const tapeimage::tape_header& header) {
  std::fprintf(out, "filename :%s\n\n", path);
  tapeimage::print_header_lines(out, header, cli::is_terminal(out));
}

int run(const char* path, std::FILE* out) {
  if (path == nullptr) {
    std::fputs("new TAP file to old TAP file converter\n\n", out);
    std::fputs("use : reelback filename.tap\n", out);
    return cli::exit_usage;
  }

  // Opened without waiting, and only if it is a regular file: a pipe or a
  // device would take the 40 bytes and convert nothing.
  files::input_file file;
  switch (file.open(path)) {
    case files::open_status::ok:
      break;
    case files::open_status::cant_open:
    case files::open_status::not_regular:
      std::fprintf(out, "'%s' can't open\n", path);
      complain(out, path, file.reason());
      return cli::exit_failure;
    case files::open_status::cant_read:
      return cant_read(out, path, file.reason());
  }
  if (file.read_head() != files::open_status::ok) return cant_read(out, path, file.reason());
  // Closed before the header is judged; a failed close casts doubt on the read.
  if (file.close() != files::open_status::ok) return cant_read(out, path, file.reason());
  if (file.size() < tapeimage::new_header_size) {
    return cant_read(out, path,
                     std::to_string(file.size()) + " bytes, a new tape's header needs 40");
  }
  if (!tapeimage::has_new_magic(file.head())) {
    std::fprintf(out, "'%s' is not new TAP file\n", path);
    complain(out, path, "does not begin with TAPE");
    return cli::exit_failure;
  }
  const tapeimage::tape_header header =
      tapeimage::decode_new_header(file.head().first<tapeimage::new_header_size>());

  print_report(out, path, header);
  if (header.frequency == kMagicFrequency) {
    std::fputs("file can't write\n", out);
    complain(out, path,
             "1162887508 Hz would be written as TAPE, and the old tape would pass for a "
             "new one");
    return cli::exit_failure;
  }
  const auto block = lead_in_block(header.frequency);
  std::string reason;
  switch (files::overwrite_start(path, file.id(), block, &reason)) {
    case files::update_status::ok:
      break;
    case files::update_status::cant_open:
      std::fputs("file can't write\n", out);
      complain(out, path, reason);
      return cli::exit_failure;
    case files::update_status::write_error:
      std::fputs("write error\n", out);
      complain(out, path, reason);
      return cli::exit_failure;
  }
  std::fputs("done !", out);
  return cli::exit_ok;
}

}  // namespace reelback
