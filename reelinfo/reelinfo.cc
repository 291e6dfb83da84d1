#include "reelinfo/reelinfo.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <numeric>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/terminal.h"
#include "files/input_file.h"
#include "tapeimage/layout.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"
#include "tapeimage/report.h"

namespace reelinfo {

namespace {

constexpr std::uint64_t kMinuteMs = 60000;

// Says why on standard error, after what `out` holds so far, so that the
// two keep their order when they go to one place.
void complain(std::FILE* out, const char* path, const std::string& reason) {
  std::fflush(out);
  cli::complain("reelinfo", path, reason);
}

// The last three report lines of a new tape image.
void print_new_tail(std::FILE* out, const tapeimage::tape_header& header, std::uint64_t stream) {
  std::fprintf(out, "stream   :%" PRIu64 " bytes\n", stream);
  std::fprintf(out, "length   :%s\n", format_length(header.data_size, 1, header.frequency).c_str());
  const std::uint64_t needed = bytes_for_bits(header.data_size);
  if (needed == stream) {
    std::fputs("check    :ok\n", out);
  } else {
    std::fprintf(out, "check    :data size needs %" PRIu64 " bytes, the stream holds %" PRIu64 "\n",
                 needed, stream);
  }
}

}  // namespace

std::string format_length(std::uint64_t units, std::uint32_t unit_bits, std::int32_t frequency) {
  if (frequency <= 0) return "unknown";
  const auto f = static_cast<std::uint64_t>(frequency);
  // Milliseconds times hertz in one unit.
  const std::uint64_t unit_ms = 1000 * std::uint64_t{unit_bits};
  // units = q*f + r: q*unit_ms whole milliseconds, then r*unit_ms/f more
  // (at most unit_ms), rounded half up. r*unit_ms stays below 2^47.
  const std::uint64_t q = units / f;
  const std::uint64_t r = units % f;
  const std::uint64_t part_ms = (r * unit_ms + f / 2) / f;
  // q*unit_ms may not fit in 64 bits, so q is counted in groups that play
  // whole minutes (60 bits or 15 bytes), and only the rest in milliseconds.
  const std::uint64_t group = kMinuteMs / std::gcd(kMinuteMs, unit_ms);
  const std::uint64_t group_minutes = group * unit_ms / kMinuteMs;
  const std::uint64_t rest_ms = q % group * unit_ms + part_ms;
  const std::uint64_t minutes = q / group * group_minutes + rest_ms / kMinuteMs;
  const std::uint64_t ms = rest_ms % kMinuteMs;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02u.%03u", minutes,
                static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
  return text;
}

std::uint64_t bytes_for_bits(std::uint32_t bits) { return (std::uint64_t{bits} + 7) / 8; }

bool report_file(const char* path, std::FILE* out) {
  // Opened without waiting, and only if it is a regular file.
  const files::probe_result p = files::probe(path);
  switch (p.status) {
    case files::open_status::cant_open:
    case files::open_status::not_regular:
      std::fprintf(out, "'%s' can't open\n", path);
      complain(out, path, p.reason);
      return false;
    case files::open_status::cant_read:
      std::fprintf(out, "'%s' can't read\n", path);
      complain(out, path, p.reason);
      return false;
    case files::open_status::ok:
      break;
  }
  const std::span<const unsigned char> head(p.head.data(), p.head_size);
  switch (tapeimage::classify({p.head.data(), p.head_size}, p.size)) {
    case tapeimage::layout::too_short:
      std::fprintf(out, "'%s' is too short for a tape image\n", path);
      complain(out, path,
               std::to_string(p.size) + (p.size < tapeimage::old_header_size
                                             ? " bytes, a tape image needs at least 4"
                                             : " bytes, a new tape's header needs 40"));
      return false;
    case tapeimage::layout::new_tape: {
      std::fprintf(out, "filename :%s\n", path);
      std::fputs("layout   :new TAP\n", out);
      const tapeimage::tape_header header = tapeimage::decode_new_header(p.head);
      tapeimage::print_header_lines(out, header, cli::is_terminal(out));
      print_new_tail(out, header, p.size - tapeimage::new_header_size);
      return true;
    }
    case tapeimage::layout::old_tape: {
      std::fprintf(out, "filename :%s\n", path);
      std::fputs("layout   :old TAP\n", out);
      const std::int32_t rate =
          tapeimage::decode_old_header(head.first<tapeimage::old_header_size>());
      const std::uint64_t stream = p.size - tapeimage::old_header_size;
      std::fprintf(out, "frequency:%ld Hz\n", static_cast<long>(rate));
      std::fprintf(out, "stream   :%" PRIu64 " bytes\n", stream);
      std::fprintf(out, "length   :%s\n", format_length(stream, 8, rate).c_str());
      return true;
    }
  }
  return false;
}

int run(std::span<char* const> paths, std::FILE* out) {
  if (paths.empty()) {
    std::fputs("use : reelinfo filename.tap ...\n", out);
    return cli::exit_usage;
  }
  int status = cli::exit_ok;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) std::fputs("\n", out);
    if (!report_file(paths[i], out)) status = cli::exit_failure;
  }
  return status;
}

}  // namespace reelinfo
