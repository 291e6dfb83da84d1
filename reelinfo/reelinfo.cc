/*
 * Prints a text report on each named file without writing to it. `run` walks the paths in order
 * and calls `report_file` for each. `report_file` starts from `files::probe`, and every later step
 * works from the head bytes and size that probe returned. Anything the tape reader does not
 * identify as a tape image goes to `report_pulse_file`, which opens the file again and reads it
 * whole. The rest is classified as an old or new tape image. Each failure prints one line to
 * `out`, gives its reason through `complain`, and makes the call return false.
 */
#include "reelinfo/reelinfo.h"

#include <algorithm>
#include <array>
#include <cinttypes>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/size.h"
#include "cli/terminal.h"
#include "files/input_file.h"
#include "tapefile/tape_file.h"
#include "tapeimage/layout.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"
#include "tapeimage/report.h"

namespace reelinfo {

namespace {

// Says why on standard error, after what `out` holds so far.
void complain(std::FILE* out, const char* path, const std::string& reason) {
  cli::complain_after(out, "reelinfo", path, reason);
}

// The last three report lines of a new tape image.
void print_new_tail(std::FILE* out, const tapeimage::tape_header& header, std::uint64_t stream) {
  std::fprintf(out, "stream   :%" PRIu64 " bytes\n", stream);
  std::fprintf(out, "length   :%s\n",
               cli::format_length(header.data_size, 1, header.frequency).c_str());
  // Rounded up to whole bytes: a data size of 9 bits needs 2 bytes, so a 2-byte stream passes and
  // a 1-byte stream fails.
  const std::uint64_t needed = bytes_for_bits(header.data_size);
  // The match must be exact, so a stream longer than needed also fails: 8 bits need 1 byte, and a
  // stream of 2 bytes is reported as a mismatch.
  if (needed == stream) {
    std::fputs("check    :ok\n", out);
  } else {
    std::fprintf(out, "check    :data size needs %" PRIu64 " bytes, the stream holds %" PRIu64 "\n",
                 needed, stream);
  }
}

// The report on a CSW, TZX or PZX file, read whole through the tape reader.
bool report_pulse_file(const char* path, std::FILE* out) {
  files::input_file in;
  if (in.open(path) != files::open_status::ok) {
    std::fprintf(out, "'%s' can't open\n", path);
    complain(out, path, in.reason());
    return false;
  }
  // The source reads through `in`, so `in` must stay open until `measure_tape` returns. A read
  // counts as failed unless `in` reports ok.
  tapefile::source src([&in](std::span<unsigned char> buffer, std::size_t* got) {
    return in.read(buffer, got) == files::open_status::ok;
  });
  // Its length counted in samples at 3.5 MHz.
  tapefile::file_info info;
  const tapefile::tape_length length =
      tapefile::measure_tape(src, in.size(), tapefile::tstate_clock, &info);
  if (!length.got.ok) {
    std::fprintf(out, "'%s' can't read\n", path);
    // A failure of the file itself takes the reason from `in`; any other failure uses the reader's
    // own explanation in `why`.
    complain(out, path, length.got.io_failed ? in.reason() : length.got.why);
    return false;
  }
  std::fprintf(out, "filename :%s\n", path);
  // The compression part and its comma are shown only when the reader names one, giving for
  // example "CSW 2.0, RLE".
  std::fprintf(out, "layout   :%s %s%s%s\n", info.format.c_str(), info.version.c_str(),
               info.compression.empty() ? "" : ", ", info.compression.c_str());
  // A rate of 0 leaves the frequency line out, as for the PZX case in the tests.
  if (info.rate != 0) std::fprintf(out, "frequency:%" PRIu32 " Hz\n", info.rate);
  if (!info.encoder.empty()) {
    std::string shown;
    // Every byte outside 0x20 to 0x7e becomes '?', whether `char` is signed or not, so the encoder
    // text can't carry control bytes to the terminal.
    for (const char c : info.encoder) shown += c >= 0x20 && c < 0x7f ? c : '?';
    std::fprintf(out, "encoder  :%s\n", shown.c_str());
  }
  // The start level is printed only for CSW files.
  if (info.format == "CSW") std::fprintf(out, "start    :%s\n", info.start_level ? "high" : "low");
  std::fprintf(out, "pulses   :%" PRIu64 "\n", info.pulses);
  std::fprintf(
      out, "length   :%s\n",
      cli::format_length(length.samples, 1, static_cast<std::int32_t>(tapefile::tstate_clock))
          .c_str());
  for (const tapefile::block_note& b : info.blocks) {
    std::fprintf(out, "block    :%s %s%s\n", b.id.c_str(), b.name.c_str(),
                 b.rendered ? "" : " (no pulses read)");
  }
  for (const std::string& w : info.warnings) std::fprintf(out, "check    :%s\n", w.c_str());
  // "ok" appears only when the reader gave no warnings; otherwise each warning has its own check
  // line.
  if (info.warnings.empty()) std::fputs("check    :ok\n", out);
  // A failing close still fails the file, even though its report has already been printed.
  if (in.close() != files::open_status::ok) {
    complain(out, path, in.reason());
    return false;
  }
  return true;
}

}  // namespace

// The value is widened to 64 bits before 7 is added, so 0xffffffff gives 0x20000000 instead of
// wrapping to 0 in 32 bits.
std::uint64_t bytes_for_bits(std::uint32_t bits) { return (std::uint64_t{bits} + 7) / 8; }

bool report_file(const char* path, std::FILE* out) {
  // Opened without waiting, and only if it is a regular file.
  const files::probe_result p = files::probe(path);
  // Each `probe` status ends here except ok. A missing name, a directory or a device gives "can't
  // open"; a failing read gives "can't read".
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
  // Files the tape reader does not call `tape` are reported as pulse files, such as CSW, TZX or
  // PZX.
  if (tapefile::identify(head) != tapefile::file_kind::tape) return report_pulse_file(path, out);
  // The layout is chosen from the head bytes together with the full file size, since a short file
  // can still begin with the new magic.
  switch (tapeimage::classify({p.head.data(), p.head_size}, p.size)) {
    case tapeimage::layout::too_short:
      std::fprintf(out, "'%s' is too short for a tape image\n", path);
      complain(out, path,
               cli::counted(p.size, "byte") + (p.size < tapeimage::old_header_size
                                                   ? ", a tape image needs at least 4"
                                                   : ", a new tape's header needs 40"));
      return false;
    case tapeimage::layout::new_tape: {
      std::fprintf(out, "filename :%s\n", path);
      std::fputs("layout   :new TAP\n", out);
      // The whole head array is decoded, not just `head_size` bytes.
      const tapeimage::tape_header header = tapeimage::decode_new_header(p.head);
      tapeimage::print_header_lines(out, header, cli::is_terminal(out));
      // The stream is everything after the new header; its length is compared with the data size
      // in `print_new_tail`.
      print_new_tail(out, header, p.size - tapeimage::new_header_size);
      return true;
    }
    case tapeimage::layout::old_tape: {
      std::fprintf(out, "filename :%s\n", path);
      std::fputs("layout   :old TAP\n", out);
      const std::int32_t rate =
          tapeimage::decode_old_header(head.first<tapeimage::old_header_size>());
      const std::uint64_t stream = p.size - tapeimage::old_header_size;
      // Cast to `long` to match `%ld` on every platform.
      std::fprintf(out, "frequency:%ld Hz\n", static_cast<long>(rate));
      std::fprintf(out, "stream   :%" PRIu64 " bytes\n", stream);
      // Each stream byte counts as 8 samples: 60 bytes at 8 Hz give 480 samples, shown as
      // 1:00.000.
      std::fprintf(out, "length   :%s\n", cli::format_length(stream, 8, rate).c_str());
      return true;
    }
  }
  // Reached only if `classify` returns a value outside the cases above.
  return false;
}

int run(std::span<char* const> paths, std::FILE* out) {
  if (paths.empty()) {
    // With no paths, only the usage line is printed, to `out`.
    std::fputs("use : reelinfo filename.tap ...\n", out);
    return cli::exit_usage;
  }
  int status = cli::exit_ok;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A blank line separates reports; there is none after the last.
    if (i > 0) std::fputs("\n", out);
    // A failure doesn't stop the loop, and any one failure makes the whole run return
    // `exit_failure`.
    if (!report_file(paths[i], out)) status = cli::exit_failure;
  }
  return status;
}

}  // namespace reelinfo
