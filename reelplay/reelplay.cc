#include "reelplay/reelplay.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/sound_kind.h"
#include "audio/sound_writer.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/progress.h"
#include "cli/size.h"
#include "files/input_file.h"
#include "files/system.h"
#include "files/whole_file.h"
#include "reelplay/options.h"
#include "reelplay/render.h"
#include "tapefile/tape_file.h"
#include "tapeimage/bit_order.h"
#include "tapeimage/layout.h"
#include "tapeimage/new_header.h"
#include "tapeimage/tape_stream.h"

namespace reelplay {

namespace {

constexpr const char* kProgram = "reelplay";

// Says what was wrong with the command line and returns exit_usage.
int usage_error(const std::string& message) { return cli::usage_error(kProgram, message); }

// Hands the renderer's blocks to the sound file.
class writer_sink : public sample_sink {
 public:
  explicit writer_sink(audio::sound_writer* w) : writer_(w) {}
  bool write(std::span<const std::int16_t> s) override { return writer_->write(s); }
  bool write(std::span<const std::int32_t> s) override { return writer_->write(s); }

 private:
  audio::sound_writer* writer_;
};

// Hands the tape's stream to the renderer.
class render_sink : public tapeimage::stream_sink {
 public:
  explicit render_sink(renderer* r) : r_(r) {}
  void set_order(tapeimage::bit_order order) override { r_->set_order(order); }
  bool take(std::span<const unsigned char> bytes) override { return r_->play(bytes); }
  bool take_partial(unsigned char byte, unsigned bits) override {
    return r_->play_partial(byte, bits);
  }

 private:
  renderer* r_;
};

// What a run has learned and made so far, step by step.
struct play_run {
  options o;
  audio::sound_type type{};
  files::input_file in;
  tapeimage::tape_facts facts;
  std::uint32_t tape_rate = 0;
  std::uint32_t sound_rate = 0;
  audio::sound_format format{};
  files::whole_file out;
  audio::sound_writer writer;
  tapeimage::bit_order given = tapeimage::bit_order::msb_first;
  tapeimage::stream_result played;
  bool pulse_file = false;   // a CSW, TZX or PZX, read through the tape reader
  tapefile::file_info info;  // what such a file holds
  std::uint64_t frames = 0;  // sound frames written
  std::uint64_t bytes = 0;   // the sound file's size, if learned
};

// What a step returns to let the run go on; any other value is the exit status.
constexpr int kGoOn = -1;

// Reads the command line and checks what it asks for; prints the help or
// the version if asked.
int read_command_line(int argc, char** argv, play_run* p) {
  options& o = p->o;
  std::string error;
  switch (parse_command_line(argc, argv, &o, &error)) {
    case request::help:
      std::fputs(help_text, stdout);
      return cli::exit_ok;
    case request::version:
      std::fputs("reelplay (tapetools) " TAPE_VERSION "\n", stdout);
      return cli::exit_ok;
    case request::wrong:
      return usage_error(error);
    case request::play:
      break;
  }

  const auto type = audio::sound_type_for(o.output);
  if (!type) {
    return usage_error("'" + o.output + "': unknown sound file type; name it " +
                       audio::sound_extensions);
  }
  if (*type == audio::sound_type::flac && o.bits == 8) {
    return usage_error("FLAC takes 16 or 24 bits, not 8");
  }
  if (*type == audio::sound_type::flac && o.rate && *o.rate > audio::max_flac_rate) {
    return usage_error("FLAC takes rates up to " + std::to_string(audio::max_flac_rate) +
                       " Hz, not " + std::to_string(*o.rate));
  }
  if (amplitude(o.level_db, o.bits) == 0) {
    char level[32];
    std::snprintf(level, sizeof level, "%g", o.level_db);
    return usage_error(std::string("level ") + level + " dBFS is below the smallest " +
                       std::to_string(o.bits) + "-bit step");
  }
  p->type = *type;
  return kGoOn;
}

// Reads the rest of the tape, after what was read before.
tapefile::read_function rest_of(files::input_file* in) {
  return [in](std::span<unsigned char> buffer, std::size_t* got) {
    return in->read(buffer, got) == files::open_status::ok;
  };
}

// Reads the tape from its start: the head read_head brought, then the rest.
tapefile::read_function from_start(files::input_file* in) {
  return tapefile::after_head(in->head(), rest_of(in));
}

// Reads a CSW, TZX or PZX file once for its rate and length, then opens it
// again for the playing.
int measure_pulse_file(play_run* p) {
  const options& o = p->o;
  files::input_file& in = p->in;
  tapefile::source src(from_start(&in));
  // --tape-rate: the rate to read pulses of no rate at (TZX, PZX), or to
  // resample a CSW to.
  const tapefile::tape_length length =
      tapefile::measure_tape(src, in.size(), o.tape_rate.value_or(0), &p->info);
  if (!length.got.ok) {
    cli::complain(kProgram, o.tape, length.got.io_failed ? in.reason() : length.got.why);
    return cli::exit_failure;
  }
  for (const std::string& w : p->info.warnings) cli::complain(kProgram, o.tape, "warning: " + w);
  if (in.reopen(o.tape.c_str()) != files::open_status::ok) {
    cli::complain(kProgram, o.tape, in.reason());
    return cli::exit_failure;
  }
  p->pulse_file = true;
  p->facts.rate = length.rate;
  p->facts.bits = length.samples;
  return kGoOn;
}

// Opens the tape, reads its header and learns its rate.
int open_tape(play_run* p) {
  const options& o = p->o;
  files::input_file& in = p->in;
  if (in.open(o.tape.c_str()) != files::open_status::ok ||
      in.read_head() != files::open_status::ok) {
    cli::complain(kProgram, o.tape, in.reason());
    return cli::exit_failure;
  }
  // A sound file would play as a tape of some absurd rate.
  if (const std::string_view kind = audio::sound_container(in.head()); !kind.empty()) {
    cli::complain(kProgram, o.tape,
                  "a sound file (" + std::string(kind) +
                      "), not a tape image; reelrecord makes a tape of it");
    return cli::exit_failure;
  }
  if (tapefile::identify(in.head()) != tapefile::file_kind::tape) {
    if (const int status = measure_pulse_file(p); status != kGoOn) return status;
  } else if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::too_short) {
    const bool magic = tapeimage::has_new_magic(in.head());
    cli::complain(kProgram, o.tape,
                  "too short for a tape image: " + cli::counted(in.size(), "byte") + ", " +
                      (magic ? "a new tape's header needs 40" : "an old tape's header needs 4"));
    return cli::exit_failure;
  } else {
    p->facts = tapeimage::read_facts(in.head(), in.size());
  }
  if (o.tape_rate) {
    p->tape_rate = *o.tape_rate;
  } else if (p->facts.rate > 0) {
    p->tape_rate = static_cast<std::uint32_t>(p->facts.rate);
  } else {
    cli::complain(kProgram, o.tape,
                  "the header's rate is " + std::to_string(p->facts.rate) +
                      " Hz; give the tape's rate with --tape-rate");
    return cli::exit_failure;
  }
  return kGoOn;
}

// Settles the sound's rate and format and checks that they can be written.
int check_sound(play_run* p) {
  const options& o = p->o;
  const tapeimage::tape_facts& facts = p->facts;
  p->sound_rate = o.rate ? *o.rate : default_sound_rate(p->tape_rate);
  if (o.lowpass_hz > 0 && o.lowpass_hz * 2 >= p->sound_rate) {
    return usage_error("the low-pass frequency must lie below half the sound rate (" +
                       std::to_string(p->sound_rate / 2) + " Hz)");
  }
  // The length is known before the header is written: WAV or RF64.
  p->format = {p->type, o.bits, p->sound_rate, 1,
               sound_frames(facts.bits, p->tape_rate, p->sound_rate)};
  if (const std::string problem = audio::format_problem(p->format); !problem.empty()) {
    cli::complain(kProgram, o.output, problem);
    return cli::exit_failure;
  }
  // A high tape rate given for a slow tape can ask for terabytes: known
  // before the first byte, so that a disk is not filled for nothing.
  if (const auto bytes = audio::sound_bytes(p->format)) {
    if (const std::string problem = room_problem(*bytes, files::free_space(o.output));
        !problem.empty()) {
      cli::complain(kProgram, o.output, problem);
      return cli::exit_failure;
    }
  }
  if (facts.short_stream) {
    std::fprintf(stderr,
                 "%s: %s: warning: the data size is %" PRIu32
                 " bits but the stream holds only %" PRIu64 "; playing the whole stream\n",
                 kProgram, o.tape.c_str(), facts.data_size, facts.bits);
  }
  return kGoOn;
}

// Creates the sound file (a temporary one until the commit) and its header.
int create_sound(play_run* p) {
  const options& o = p->o;
  // The output must not be the input, whatever its name: the writer would
  // replace the very file being read.
  if (!p->out.create(o.output, p->in.id())) {
    cli::complain(kProgram, o.output, p->out.reason());
    return cli::exit_failure;
  }
  if (!p->writer.open(p->out.stream(), p->format)) {
    cli::complain(kProgram, o.output, p->writer.reason());
    return cli::exit_failure;
  }
  return kGoOn;
}

// Plays the tape's stream into the sound file, with progress on a terminal.
int play_tape(play_run* p) {
  const options& o = p->o;
  writer_sink sink(&p->writer);
  p->given = tapeimage::given_order(o.order);
  renderer r({.tape_rate = p->tape_rate,
              .sound_rate = p->sound_rate,
              .bits = o.bits,
              .level_db = o.level_db,
              .invert = o.invert,
              .lowpass_hz = o.lowpass_hz,
              .order = p->given},
             &sink);
  cli::progress shown(kProgram, o.tape, p->facts.bits / 8, cli::progress_terminal(!o.quiet));
  render_sink to_sound(&r);
  if (p->pulse_file) {
    tapefile::source src(from_start(&p->in));
    const tapefile::outcome got = tapefile::read_tape_stream(
        src, p->in.size(), static_cast<std::uint32_t>(p->facts.rate), &to_sound);
    if (!got.ok && (got.io_failed || !got.why.empty())) {
      cli::complain(kProgram, o.tape, got.io_failed ? p->in.reason() : got.why);
      return cli::exit_failure;
    }
    if (!got.ok || !r.finish()) {
      cli::complain(kProgram, o.output, p->writer.reason());
      return cli::exit_failure;
    }
    p->played.ok = true;
    p->frames = r.frames();
    return kGoOn;
  }
  p->played =
      tapeimage::read_stream(p->in.head(), rest_of(&p->in), p->facts, o.order == order_choice::find,
                             p->given, &to_sound, [&](std::uint64_t done) { shown.update(done); });
  shown.clear();
  if (p->played.read_failed) {
    cli::complain(kProgram, o.tape, p->played.why.empty() ? p->in.reason() : p->played.why);
    return cli::exit_failure;
  }
  if (!p->played.ok || !r.finish()) {
    cli::complain(kProgram, o.output, p->writer.reason());
    return cli::exit_failure;
  }
  p->frames = r.frames();
  return kGoOn;
}

// Closes the tape and the sound file, and puts the sound file in place.
int commit_sound(play_run* p) {
  const options& o = p->o;
  if (p->in.close() != files::open_status::ok) {
    cli::complain(kProgram, o.tape, p->in.reason());
    return cli::exit_failure;
  }
  if (!p->writer.close()) {
    cli::complain(kProgram, o.output, p->writer.reason());
    return cli::exit_failure;
  }
  // The size as written, FLAC's too, for the summary.
  if (files::sys::seek_stream(p->out.stream(), 0, SEEK_END)) {
    const std::int64_t end = files::sys::stream_position(p->out.stream());
    p->bytes = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  if (!p->out.commit()) {
    cli::complain(kProgram, o.output, p->out.reason());
    return cli::exit_failure;
  }
  return kGoOn;
}

// The summary line on standard output.
void print_summary(const play_run& p) {
  const options& o = p.o;
  std::string rate_text = std::to_string(p.sound_rate) + " Hz";
  if (p.sound_rate != p.tape_rate) rate_text += " (tape " + std::to_string(p.tape_rate) + " Hz)";
  const char* how = o.order != order_choice::find ? "given"
                    : p.played.finding.found      ? "found"
                                                  : "undetermined";
  const tapeimage::bit_order order =
      o.order == order_choice::find ? p.played.finding.order : p.given;
  std::string length = cli::format_length(p.frames, 1, static_cast<std::int32_t>(p.sound_rate));
  if (p.bytes > large_sound) length += ", " + cli::format_size(p.bytes);
  if (p.pulse_file) {
    std::printf("%s -> %s: %s, %u-bit, %s, %s %s\n", o.tape.c_str(), o.output.c_str(),
                rate_text.c_str(), o.bits, length.c_str(), p.info.format.c_str(),
                p.info.version.c_str());
    return;
  }
  std::printf("%s -> %s: %s, %u-bit, %s, bit order %s (%s)\n", o.tape.c_str(), o.output.c_str(),
              rate_text.c_str(), o.bits, length.c_str(), tapeimage::bit_order_name(order), how);
}

}  // namespace

std::uint32_t default_sound_rate(std::uint32_t tape_rate) {
  return tape_rate >= 8000 && tape_rate <= 384000 ? tape_rate : 44100;
}

std::string room_problem(std::uint64_t bytes, std::optional<std::uint64_t> free) {
  if (bytes <= large_sound || !free || bytes <= *free) return "";
  std::string need = cli::format_size(bytes);
  std::string have = cli::format_size(*free);
  // Sizes that round alike are given to the byte.
  if (need == have) {
    need += " (" + cli::counted(bytes, "byte") + ")";
    have += " (" + cli::counted(*free, "byte") + ")";
  }
  return "the sound would take " + need + " but the disk has " + have + " free";
}

int run(int argc, char** argv) {
  play_run p;
  // A signal that ends the run wipes the progress line too.
  files::on_ending_signal(cli::wipe_progress_line);
  if (const int status = read_command_line(argc, argv, &p); status != kGoOn) return status;
  for (const auto step : {open_tape, check_sound, create_sound, play_tape, commit_sound}) {
    if (const int status = step(&p); status != kGoOn) return status;
  }
  if (!p.o.quiet) print_summary(p);
  return cli::exit_ok;
}

}  // namespace reelplay
