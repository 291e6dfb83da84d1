#include "reelplay/reelplay.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "audio/sound_writer.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/progress.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "reelplay/options.h"
#include "reelplay/render.h"
#include "tapeimage/bit_order.h"
#include "tapeimage/layout.h"
#include "tapeimage/le32.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"

#ifndef TAPE_VERSION
#define TAPE_VERSION "unknown"
#endif

namespace reelplay {

namespace {

constexpr const char* kProgram = "reelplay";

// Bytes of the tape read at a time.
constexpr std::size_t kReadSize = 64 * 1024;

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

// What the tape holds, from its header and length.
struct tape_facts {
  std::int64_t rate = 0;            // from the header
  std::uint64_t stream_offset = 0;  // where the stream starts
  std::uint64_t stream_bytes = 0;   // the bytes after the header
  std::uint64_t bits = 0;           // the samples to play
  bool short_stream = false;        // a new tape whose stream is shorter than its data size
  std::uint32_t data_size = 0;      // a new tape's data size
};

tape_facts read_facts(const files::input_file& in) {
  tape_facts f;
  const auto head = in.head();
  if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::new_tape) {
    const tapeimage::tape_header h =
        tapeimage::decode_new_header(head.first<tapeimage::new_header_size>());
    f.rate = h.frequency;
    f.stream_offset = tapeimage::new_header_size;
    f.stream_bytes = in.size() - tapeimage::new_header_size;
    f.data_size = h.data_size;
    if (f.stream_bytes * 8 >= h.data_size) {
      f.bits = h.data_size;
    } else {
      f.bits = f.stream_bytes * 8;
      f.short_stream = true;
    }
  } else {
    f.rate = tapeimage::decode_le32_signed(head.data());
    f.stream_offset = tapeimage::old_header_size;
    f.stream_bytes = in.size() - tapeimage::old_header_size;
    f.bits = f.stream_bytes * 8;
  }
  return f;
}

// How play_stream went.
struct play_result {
  bool ok = false;
  bool read_failed = false;  // else the sound file failed
  std::string why;
  tapeimage::bit_order_finding finding;
};

// Plays the stream of `in` into `r`, finding the bit order first if asked.
// Leading silence plays at once (it reads the same in either order); from
// the first other byte on, bytes are held back until the detector is done.
play_result play_stream(files::input_file* in, const tape_facts& facts, bool find_order,
                        renderer* r, cli::progress* shown) {
  play_result result;
  const std::uint64_t whole = facts.bits / 8;
  const unsigned tail_bits = static_cast<unsigned>(facts.bits % 8);
  std::uint64_t wanted = whole + (tail_bits > 0 ? 1 : 0);  // bytes still to read
  std::uint64_t played = 0;                                // whole bytes played

  // The head already holds the start of an old tape's stream.
  const auto head = in->head();
  std::vector<unsigned char> buffer(kReadSize);
  std::size_t from_head = head.size() > facts.stream_offset
                              ? head.size() - static_cast<std::size_t>(facts.stream_offset)
                              : 0;
  std::size_t head_at = static_cast<std::size_t>(facts.stream_offset);

  tapeimage::bit_order_detector detector;
  bool finding = find_order;
  std::vector<unsigned char> pending;  // held back until the order is known
  if (find_order) pending.reserve(tapeimage::bit_order_detector::look_limit + 2 * kReadSize);
  unsigned char tail = 0;

  auto play = [&](std::span<const unsigned char> bytes) {
    if (!r->play(bytes)) return false;
    played += bytes.size();
    shown->update(played);
    return true;
  };
  auto settle = [&] {
    finding = false;
    result.finding = detector.finding();
    r->set_order(result.finding.order);
    const bool ok = play(pending);
    pending.clear();
    pending.shrink_to_fit();
    return ok;
  };

  while (wanted > 0) {
    std::size_t got = 0;
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kReadSize));
    if (from_head > 0) {
      got = std::min(ask, from_head);
      std::copy_n(head.begin() + static_cast<std::ptrdiff_t>(head_at), got, buffer.begin());
      head_at += got;
      from_head -= got;
    } else {
      if (in->read({buffer.data(), ask}, &got) != files::open_status::ok) {
        result.read_failed = true;
        result.why = in->reason();
        return result;
      }
      if (got < ask) {
        result.read_failed = true;
        result.why = "the file ended early: it shrank while it was read";
        return result;
      }
    }
    wanted -= got;
    std::span<const unsigned char> bytes(buffer.data(), got);
    if (wanted == 0 && tail_bits > 0) {
      tail = bytes.back();
      bytes = bytes.first(got - 1);
    }
    if (finding) {
      detector.look(bytes);
      if (detector.in_leading_silence() && pending.empty()) {
        if (!play(bytes)) return result;
      } else {
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        if (detector.done() && !settle()) return result;
      }
    } else if (!play(bytes)) {
      return result;
    }
  }
  if (finding && !settle()) return result;
  if (!r->play_partial(tail, tail_bits)) return result;
  if (!r->finish()) return result;
  result.ok = true;
  return result;
}

// What a run has learned and made so far, step by step.
struct play_run {
  options o;
  audio::sound_type type{};
  files::input_file in;
  tape_facts facts;
  std::uint32_t tape_rate = 0;
  std::uint32_t sound_rate = 0;
  audio::sound_format format{};
  files::whole_file out;
  audio::sound_writer writer;
  tapeimage::bit_order given = tapeimage::bit_order::msb_first;
  play_result played;
  std::uint64_t frames = 0;  // sound frames written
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
  if (amplitude(o.level_db, o.bits) == 0) {
    char level[32];
    std::snprintf(level, sizeof level, "%g", o.level_db);
    return usage_error(std::string("level ") + level + " dBFS is below the smallest " +
                       std::to_string(o.bits) + "-bit step");
  }
  p->type = *type;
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
  if (tapeimage::classify(in.head(), in.size()) == tapeimage::layout::too_short) {
    const bool magic = tapeimage::has_new_magic(in.head());
    cli::complain(kProgram, o.tape,
                  "too short for a tape image: " + std::to_string(in.size()) + " bytes, " +
                      (magic ? "a new tape's header needs 40" : "an old tape's header needs 4"));
    return cli::exit_failure;
  }
  p->facts = read_facts(in);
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
  const tape_facts& facts = p->facts;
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
  p->given = o.order == order_choice::lsb ? tapeimage::bit_order::lsb_first
                                          : tapeimage::bit_order::msb_first;
  renderer r({.tape_rate = p->tape_rate,
              .sound_rate = p->sound_rate,
              .bits = o.bits,
              .level_db = o.level_db,
              .invert = o.invert,
              .lowpass_hz = o.lowpass_hz,
              .order = p->given},
             &sink);
  cli::progress shown(kProgram, o.tape, p->facts.bits / 8, cli::progress_terminal(!o.quiet));
  p->played = play_stream(&p->in, p->facts, o.order == order_choice::find, &r, &shown);
  shown.clear();
  p->frames = r.frames();
  if (!p->played.ok) {
    if (p->played.read_failed) {
      cli::complain(kProgram, o.tape, p->played.why);
    } else {
      cli::complain(kProgram, o.output, p->writer.reason());
    }
    return cli::exit_failure;
  }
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
  std::printf("%s -> %s: %s, %u-bit, %s, bit order %s (%s)\n", o.tape.c_str(), o.output.c_str(),
              rate_text.c_str(), o.bits,
              cli::format_length(p.frames, 1, static_cast<std::int32_t>(p.sound_rate)).c_str(),
              tapeimage::bit_order_name(order), how);
}

}  // namespace

std::uint32_t default_sound_rate(std::uint32_t tape_rate) {
  return tape_rate >= 8000 && tape_rate <= 384000 ? tape_rate : 44100;
}

int run(int argc, char** argv) {
  play_run p;
  if (const int status = read_command_line(argc, argv, &p); status != kGoOn) return status;
  for (const auto step : {open_tape, check_sound, create_sound, play_tape, commit_sound}) {
    if (const int status = step(&p); status != kGoOn) return status;
  }
  if (!p.o.quiet) print_summary(p);
  return cli::exit_ok;
}

}  // namespace reelplay
