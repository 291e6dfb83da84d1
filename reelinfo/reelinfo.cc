#include "reelinfo/reelinfo.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <numeric>

#include "cli/exit_status.h"
#include "reelinfo/file_size.h"
#include "tapeimage/le32.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"
#include "tapeimage/report.h"

namespace reelinfo {

namespace {

constexpr std::uint64_t kMinuteMs = 60000;

// What the first bytes and the length of a file showed.
struct peek {
  std::array<unsigned char, tapeimage::new_header_size> bytes{};
  std::uint64_t size = 0;  // the whole file, in bytes
};

// Outcome of read_start.
enum class peek_status { ok, cant_open, cant_read };

// Opens `path` for reading, reads at most its first 40 bytes and its length,
// and closes it again.
peek_status read_start(const char* path, peek* p) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return peek_status::cant_open;
  // Unbuffered, so the system is asked for the 40 bytes and no more.
  std::setvbuf(file, nullptr, _IONBF, 0);
  peek_status status = peek_status::ok;
  switch (regular_file_size(file, &p->size)) {
    case size_status::ok: {
      const std::size_t got = std::fread(p->bytes.data(), 1, p->bytes.size(), file);
      // Fewer bytes than the length promised means the read went wrong.
      const std::uint64_t wanted = std::min<std::uint64_t>(p->size, p->bytes.size());
      if (std::ferror(file) || got < wanted) status = peek_status::cant_read;
      break;
    }
    case size_status::not_regular:
      // A folder may open on some systems, but it holds no file to read.
      status = peek_status::cant_open;
      break;
    case size_status::failed:
      status = peek_status::cant_read;
      break;
  }
  // Nothing was written, but a failed close still casts doubt on the read.
  if (std::fclose(file) != 0 && status == peek_status::ok) status = peek_status::cant_read;
  return status;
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
  peek p;
  switch (read_start(path, &p)) {
    case peek_status::cant_open:
      std::fprintf(out, "'%s' can't open\n", path);
      return false;
    case peek_status::cant_read:
      std::fprintf(out, "'%s' can't read\n", path);
      return false;
    case peek_status::ok:
      break;
  }
  const bool is_new = tapeimage::has_new_magic(p.bytes) && p.size >= tapeimage::new_header_size;
  if (p.size < tapeimage::old_header_size || (tapeimage::has_new_magic(p.bytes) && !is_new)) {
    std::fprintf(out, "'%s' is too short for a tape image\n", path);
    return false;
  }

  std::fprintf(out, "filename :%s\n", path);
  if (is_new) {
    std::fputs("layout   :new TAP\n", out);
    const tapeimage::tape_header header = tapeimage::decode_new_header(p.bytes);
    tapeimage::print_header_lines(out, header);
    print_new_tail(out, header, p.size - tapeimage::new_header_size);
  } else {
    std::fputs("layout   :old TAP\n", out);
    const std::int32_t rate = tapeimage::decode_le32_signed(p.bytes.data());
    const std::uint64_t stream = p.size - tapeimage::old_header_size;
    std::fprintf(out, "frequency:%ld Hz\n", static_cast<long>(rate));
    std::fprintf(out, "stream   :%" PRIu64 " bytes\n", stream);
    std::fprintf(out, "length   :%s\n", format_length(stream, 8, rate).c_str());
  }
  return true;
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
