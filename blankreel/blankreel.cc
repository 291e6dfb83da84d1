#include "blankreel/blankreel.h"

#include <cerrno>

#include "blankreel/number.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "tapeimage/old_image.h"

namespace blankreel {

namespace {

constexpr std::uint64_t kMaxSamples = 0xffffffffu;

// The tape's stream buffer. Each write to the system then moves this much
// instead of the default few kilobytes; static, so it costs no allocation
// and the same memory for every tape.
constexpr std::size_t kTapeBufferSize = 256 * 1024;
char tape_buffer[kTapeBufferSize];

// Writes the whole tape under `name`, or leaves whatever had that name as
// it was (see files/whole_file.h); on failure stores why in *reason.
enum class write_result { ok, cannot_create, write_error };

write_result write_tape(const std::string& name, std::int32_t rate, std::uint32_t byte_count,
                        std::string* reason) {
  files::whole_file file;
  // Callers may rely on a folder that refuses new files: the tape is then
  // written in place, and a failure or a signal leaves it empty.
  file.allow_in_place();
  // The numbers may come from a file: never that one.
  if (!file.create(name, files::identify_descriptor(0))) {
    *reason = file.reason();
    return write_result::cannot_create;
  }
  // Should this fail, the stream keeps its own buffer: slower, same bytes.
  std::setvbuf(file.stream(), tape_buffer, _IOFBF, sizeof tape_buffer);
  errno = 0;
  if (!tapeimage::write_old_header(file.stream(), rate) ||
      !tapeimage::write_blank_stream(file.stream(), byte_count)) {
    *reason = files::error_text(errno != 0 ? errno : EIO);
    file.discard();
    return write_result::write_error;
  }
  // The close flushes the stream's buffer, so it can fail too.
  if (!file.commit()) {
    *reason = file.reason();
    return write_result::write_error;
  }
  return write_result::ok;
}

}  // namespace

std::optional<std::uint32_t> stream_byte_count(std::int32_t rate, std::int32_t minutes) {
  const auto seconds = static_cast<std::uint64_t>(minutes) * 60u;
  const auto hz = static_cast<std::uint64_t>(rate);
  // seconds x hz can pass 64 bits, so test it against the limit by division.
  if (hz != 0 && seconds > kMaxSamples / hz) return std::nullopt;
  return static_cast<std::uint32_t>((seconds * hz) >> 3);
}

std::string tape_file_name(std::int32_t minutes) {
  // Formatted in one step: GCC 12 at -O3 warns falsely (-Wrestrict) about
  // "C" + std::to_string(...).
  char name[24];
  std::snprintf(name, sizeof name, "C%ld.tap", static_cast<long>(minutes));
  return name;
}

int run(std::FILE* in, std::FILE* out) {
  std::fputs("Sampling rate (Hz)?", out);
  std::fflush(out);
  const auto rate = read_whole_number(in);
  if (!rate) {
    std::fputs("sampling rate must be a whole number from 0 to 2147483647\n", out);
    return cli::exit_failure;
  }

  std::fputs("Size (minits) ?", out);
  std::fflush(out);
  const auto minutes = read_whole_number(in);
  if (!minutes) {
    std::fputs("size must be a whole number of minutes from 0 to 2147483647\n", out);
    return cli::exit_failure;
  }

  const auto byte_count = stream_byte_count(*rate, *minutes);
  if (!byte_count) {
    std::fprintf(out, "tape too long: %ld Hz for %ld min. is more than 4294967295 samples\n",
                 static_cast<long>(*rate), static_cast<long>(*minutes));
    return cli::exit_failure;
  }

  const std::string name = tape_file_name(*minutes);
  std::fprintf(out, "Sampling rate %ld:Size %lx(%ld min.):filename '%s'\n",
               static_cast<long>(*rate), static_cast<unsigned long>(*byte_count),
               static_cast<long>(*minutes), name.c_str());
  std::fflush(out);

  std::string reason;
  const write_result result = write_tape(name, *rate, *byte_count, &reason);
  switch (result) {
    case write_result::ok:
      return cli::exit_ok;
    case write_result::cannot_create:
      std::fprintf(out, "'%s' can't create\n", name.c_str());
      break;
    case write_result::write_error:
      std::fputs("write error\n", out);
      break;
  }
  cli::complain_after(out, "blankreel", name, reason);
  return cli::exit_failure;
}

}  // namespace blankreel
