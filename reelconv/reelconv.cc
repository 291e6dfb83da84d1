/*
 * Converts tape files: every INPUT is opened and checked against OUTPUT, then read through one
 * retimer that feeds a cutter, which makes the output writer when the first samples arrive and
 * passes on only the part between --from and --to. The output is written into a whole_file that is
 * committed only after every input has been read and the writer has finished, so any failure
 * leaves no OUTPUT. Each failure is reported against the input or the output it concerns, in that
 * order of causes.
 */
#include "reelconv/reelconv.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>

#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/progress.h"
#include "cli/time_text.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "reelconv/options.h"
#include "tapefile/csw.h"
#include "tapefile/pzx.h"
#include "tapefile/tap.h"
#include "tapefile/tape_file.h"
#include "tapefile/tzx.h"

#ifndef TAPE_VERSION
#define TAPE_VERSION "unknown"
#endif

namespace reelconv {

namespace {

constexpr const char* kProgram = "reelconv";

// Writes over bytes already written to `file`, `back` bytes before its end,
// then goes on at the end; steps of at most 1 GiB, as a long may be 32 bits.
bool patch_file(std::FILE* file, std::uint64_t back, std::span<const unsigned char> bytes) {
  // The stream's buffered bytes must reach the file before seeking back, or the seek would count
  // from a position that doesn't hold them yet.
  if (std::fflush(file) != 0) return false;
  constexpr std::uint64_t step = 1 << 30;
  // Seeking back in steps keeps each offset within a long; for example, going back 3 GiB takes
  // three seeks of 1 GiB each.
  for (std::uint64_t left = back; left > 0;) {
    const std::uint64_t n = left < step ? left : step;
    if (std::fseek(file, -static_cast<long>(n), SEEK_CUR) != 0) return false;
    left -= n;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
  return std::fseek(file, 0, SEEK_END) == 0;
}

// The writer of the output, made once the rate is known.
class output : public tapefile::run_sink {
 public:
  output(const options& o, std::FILE* file)
      : o_(o),
        file_(file),
        bytes_(
            [file](std::span<const unsigned char> b) {
              return std::fwrite(b.data(), 1, b.size(), file) == b.size();
            },
            [this](std::uint64_t at, std::span<const unsigned char> b) {
              // The sink asks to patch at absolute offset `at`, so the distance back from the end
              // is the bytes written so far minus `at`.
              return patch_file(file_, bytes_.offset() - at, b);
            }) {}

  // Makes the writer for `rate` Hz.
  void make(std::uint32_t rate) {
    // The format is dereferenced unchecked, so the parsed options must hold one by now (from
    // --format or OUTPUT's extension).
    switch (*o_.format) {
      case out_format::tap: {
        std::optional<tapeimage::tape_header> header;
        // Only --layout new writes a header; otherwise `header` stays empty and the tap writer
        // gets none.
        if (o_.new_layout) {
          header.emplace();
          header->name = o_.name;
          header->protect = o_.protect ? 1 : 0;
          header->format = static_cast<std::uint8_t>(o_.format_code);
        }
        tap_ = std::make_unique<tapefile::tap_writer>(&bytes_, rate, header);
        writer_ = tap_.get();
        break;
      }
      case out_format::csw:
        csw_ = std::make_unique<tapefile::csw_writer>(&bytes_, rate, o_.compression);
        writer_ = csw_.get();
        break;
      case out_format::tzx:
        tzx_ = std::make_unique<tapefile::tzx_writer>(&bytes_, rate, o_.block, o_.compression);
        writer_ = tzx_.get();
        break;
      case out_format::pzx:
        pzx_ = std::make_unique<tapefile::pzx_writer>(&bytes_, rate);
        writer_ = pzx_.get();
        break;
    }
  }
  bool made() const { return writer_ != nullptr; }
  // The writer's runs, once made.
  tapefile::run_sink* writer() const { return writer_; }

  bool run(unsigned level, std::uint64_t samples) override { return writer_->run(level, samples); }

  // Exactly one writer must have been made before this, since the final branch dereferences pzx_
  // without a check.
  bool finish() {
    if (tap_) return tap_->finish();
    if (csw_) return csw_->finish();
    if (tzx_) return tzx_->finish();
    return pzx_->finish();
  }

  // Why the writer refused, if it did (else writing failed).
  std::string why() const {
    if (tap_) return tap_->why();
    if (csw_) return csw_->why();
    if (tzx_) return tzx_->why();
    // The pzx writer gives no reason, so an empty string here means the cause is a write error.
    return {};
  }

  // A note on how the rate is stored, if not exactly.
  std::string rate_note() const { return tzx_ ? tzx_->rate_note() : std::string(); }

 private:
  const options& o_;
  std::FILE* file_;
  tapefile::sink bytes_;
  std::unique_ptr<tapefile::tap_writer> tap_;
  std::unique_ptr<tapefile::csw_writer> csw_;
  std::unique_ptr<tapefile::tzx_writer> tzx_;
  std::unique_ptr<tapefile::pzx_writer> pzx_;
  tapefile::run_sink* writer_ = nullptr;
};

// Passes the samples from --from to --to on, making the writer at the first;
// with nothing to cut, it then leaves the timer to the writer.
class cutter : public tapefile::run_sink {
 public:
  cutter(const options& o, tapefile::retimer* timer, output* out)
      : o_(o), timer_(timer), out_(out) {}

  bool run(unsigned level, std::uint64_t samples) override {
    if (writer_ == nullptr) {
      // The first run arrives only after the timer has fixed its rate, so the rate is read here
      // rather than at construction.
      const std::uint64_t rate = timer_->rate();
      out_->make(timer_->rate());
      writer_ = out_->writer();
      start_ = o_.from ? cli::sample_at(*o_.from, rate) : 0;
      // Without --to, the end is UINT64_MAX, so every sample after the start passes.
      end_ = o_.to ? cli::sample_at(*o_.to, rate) : UINT64_MAX;
      // With no cut, the timer is pointed straight at the writer, so later runs skip this class;
      // this call still passes the run it is handling on.
      if (!o_.from && !o_.to) timer_->set_sink(writer_);
    }
    if (!o_.from && !o_.to) return writer_->run(level, samples);
    // at_ counts the samples seen so far, cut or not; for example, with start_ 8 and end_ 16, a
    // run covering samples 4 to 12 passes on 4 samples.
    const std::uint64_t begin = at_, end = at_ + samples;
    at_ = end;
    const std::uint64_t from = begin > start_ ? begin : start_;
    const std::uint64_t to = end < end_ ? end : end_;
    // A run wholly before the start or after the end passes nothing and still counts as a success.
    if (from >= to) return true;
    return writer_->run(level, to - from);
  }

 private:
  const options& o_;
  tapefile::retimer* timer_;
  output* out_;
  tapefile::run_sink* writer_ = nullptr;
  std::uint64_t at_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t end_ = UINT64_MAX;
};

// Says what an input held that is worth a warning: count mismatches,
// skipped blocks.
void warn(const std::string& path, const tapefile::file_info& info) {
  for (const std::string& w : info.warnings) cli::complain(kProgram, path, "warning: " + w);
  std::string skipped;
  std::set<std::string> seen;
  for (const tapefile::block_note& b : info.blocks) {
    // Each skipped block id is named only once, however many blocks share it.
    if (b.rendered || !seen.insert(b.id).second) continue;
    skipped += (skipped.empty() ? "" : ", ") + b.id + " " + b.name;
  }
  if (!skipped.empty())
    cli::complain(kProgram, path, "skipped blocks of no pulses read here: " + skipped);
}

// Reads every input into `timer`; exit_ok or the failure said.
int read_inputs(const options& o, std::vector<files::input_file>& ins, tapefile::retimer* timer,
                output* out) {
  for (std::size_t i = 0; i < ins.size(); ++i) {
    files::input_file& in = ins[i];
    const std::string& path = o.inputs[i];
    cli::progress shown(kProgram, path, in.size(), cli::progress_terminal(!o.quiet));
    std::uint64_t read = 0;
    tapefile::source src([&](std::span<unsigned char> buffer, std::size_t* got) {
      const bool ok = in.read(buffer, got) == files::open_status::ok;
      // The progress line gets the running total of bytes read from this input.
      shown.update(read += *got);
      return ok;
    });
    tapefile::file_info info;
    const tapefile::outcome r = tapefile::read_tape(src, in.size(), timer, &info);
    // The progress line is wiped before any complaint, so a message doesn't land on top of it.
    shown.clear();
    if (!r.ok) {
      // The causes are checked in order: a read error, a damaged input, the timer's refusal (such
      // as a rate that differs from earlier inputs), and otherwise a failure to write the output.
      if (r.io_failed) {
        cli::complain(kProgram, path, in.reason());
      } else if (!r.why.empty()) {
        cli::complain(kProgram, path, r.why);
      } else if (!timer->why().empty()) {
        cli::complain(kProgram, path, timer->why());
      } else {
        const std::string why = out->why();
        cli::complain(kProgram, o.output,
                      why.empty() ? "can't write: " + files::error_text(errno) : why);
      }
      return cli::exit_failure;
    }
    warn(path, info);
    // A close that fails still counts as a failed input, even after the whole tape was read.
    if (in.close() != files::open_status::ok) {
      cli::complain(kProgram, path, in.reason());
      return cli::exit_failure;
    }
  }
  return cli::exit_ok;
}

// Opens every input; exit_ok or the failure said.
int open_inputs(const options& o, std::vector<files::input_file>& ins) {
  ins = std::vector<files::input_file>(o.inputs.size());
  // The output may not exist yet; then `target` is empty and no input can match it.
  const auto target = files::identify(o.output.c_str());
  const auto standard_input = files::identify_descriptor(0);
  for (std::size_t i = 0; i < ins.size(); ++i) {
    if (ins[i].open(o.inputs[i].c_str()) != files::open_status::ok) {
      cli::complain(kProgram, o.inputs[i], ins[i].reason());
      return cli::exit_failure;
    }
    // Comparing file identities rather than names also catches a hard link to an input.
    if (target && *target == ins[i].id()) {
      cli::complain(kProgram, o.output, "the same file as the input " + o.inputs[i]);
      return cli::exit_failure;
    }
  }
  if (target && standard_input && *target == *standard_input) {
    cli::complain(kProgram, o.output, "the same file as standard input");
    return cli::exit_failure;
  }
  return cli::exit_ok;
}

}  // namespace

int run(int argc, char** argv) {
  // A signal that ends the run wipes the progress line too.
  files::on_ending_signal(cli::wipe_progress_line);
  options o;
  std::string error;
  switch (parse_command_line(argc, argv, &o, &error)) {
    case request::help:
      std::fputs(help_text, stdout);
      return cli::exit_ok;
    case request::version:
      std::printf("reelconv %s\n", TAPE_VERSION);
      return cli::exit_ok;
    case request::wrong:
      return cli::usage_error(kProgram, error);
    case request::convert:
      break;
  }
  std::vector<files::input_file> ins;
  if (const int s = open_inputs(o, ins); s != cli::exit_ok) return s;
  files::whole_file file;
  // ins.front() is only valid because open_inputs has opened at least one input.
  if (!file.create(o.output, ins.front().id())) {
    cli::complain(kProgram, o.output, file.reason());
    return cli::exit_failure;
  }
  output out(o, file.stream());
  // The retimer needs the cutter as its sink, and the cutter needs the retimer's address, so a
  // first retimer with no sink is made only to build the cutter and is then replaced in place.
  tapefile::retimer timer(o.rate.value_or(0), !o.rate && ins.size() > 1, nullptr);
  cutter cut(o, &timer, &out);
  timer = tapefile::retimer(o.rate.value_or(0), !o.rate && ins.size() > 1, &cut);
  if (const int s = read_inputs(o, ins, &timer, &out); s != cli::exit_ok) return s;
  // The timer may still hold samples when the inputs end; they reach the writer only here.
  if (!timer.finish()) {
    const std::string why = out.why();
    cli::complain(kProgram, o.output,
                  why.empty() ? "can't write: " + files::error_text(errno) : why);
    return cli::exit_failure;
  }
  // If no samples ever reached the cutter, the writer is still made here, at the timer's rate or
  // at the default rate when that is 0.
  if (!out.made()) out.make(timer.rate() != 0 ? timer.rate() : tapefile::default_rate);
  if (!out.finish()) {
    const std::string why = out.why();
    cli::complain(kProgram, o.output,
                  why.empty() ? "can't write: " + files::error_text(errno) : why);
    return cli::exit_failure;
  }
  if (const std::string note = out.rate_note(); !note.empty()) {
    cli::complain(kProgram, o.output, note);
  }
  // The output only appears under its name on commit; every earlier return leaves it unwritten.
  if (!file.commit()) {
    cli::complain(kProgram, o.output, file.reason());
    return cli::exit_failure;
  }
  return cli::exit_ok;
}

}  // namespace reelconv
