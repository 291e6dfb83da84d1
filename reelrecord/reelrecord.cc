#include "reelrecord/reelrecord.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <optional>
#include <vector>

#include "audio/full_scale.h"
#include "audio/sound_reader.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/length.h"
#include "cli/progress.h"
#include "cli/size.h"
#include "decode/recording.h"
#include "files/input_file.h"
#include "files/whole_file.h"
#include "tapeimage/new_header.h"
#include "tapeimage/old_image.h"

namespace reelrecord {

namespace {

constexpr const char* kProgram = "reelrecord";
// The tape's write buffer.
constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr std::uint64_t kMaxNewSamples = 0xffffffffu;

// dBFS of `value` in the working signal's units, or "-inf".
std::string dbfs(double value) {
  if (value <= 0) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f dBFS", audio::to_dbfs(value));
  return text;
}

// Writes all of `bytes`; false with errno's reason on failure.
bool write_all(std::FILE* file, const std::vector<unsigned char>& bytes, std::string* reason) {
  if (bytes.empty()) return true;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
  *reason = errno != 0 ? files::error_text(errno) : "write error";
  return false;
}

// The tape's header.
std::vector<unsigned char> header_bytes(const options& o, std::int64_t rate,
                                        std::uint64_t samples) {
  if (!o.new_layout) {
    const auto h = tapeimage::encode_old_header(static_cast<std::int32_t>(rate));
    return {h.begin(), h.end()};
  }
  tapeimage::tape_header h;
  h.name = o.name ? *o.name : default_header_name(o.audio);
  h.format = static_cast<std::uint8_t>(o.format);
  h.frequency = static_cast<std::int32_t>(rate);
  h.data_size = static_cast<std::uint32_t>(std::min<std::uint64_t>(samples, kMaxNewSamples));
  const auto bytes = tapeimage::encode_new_header(h);
  return {bytes.begin(), bytes.end()};
}

// The bytes that `frames` frames of the sound take in its file.
std::uint64_t bytes_of(std::uint64_t frames, const audio::sound_info& info) {
  const auto rate = static_cast<std::uint64_t>(info.rate);
  const auto byte_rate = static_cast<std::uint64_t>(std::max(info.byte_rate, 0));
  return frames / rate * byte_rate + frames % rate * byte_rate / rate;
}

// Why a recording gave no pulses: what the sound held, read by `reader`,
// whose filtered signal swung at most `loudest`.
std::string no_pulses_text(const audio::sound_reader& reader, std::int64_t loudest) {
  const audio::sample_record& s = reader.record();
  const auto samples = static_cast<std::uint64_t>(reader.frames_read()) *
                       static_cast<std::uint64_t>(reader.info().channels);
  std::string what;
  char text[96];
  if (samples == 0) {
    what = "the recording holds no sound (0 frames)";
  } else if (s.nan == samples) {
    what = "every sample is NaN (not a number)";
  } else if (s.infinite == samples) {
    what = "every sample is infinite";
  } else if (s.nan + s.infinite == samples) {
    what = "every sample is NaN or infinite";
  } else if (loudest > 0) {
    std::snprintf(text, sizeof text, "the loudest swing is %.0f dBFS",
                  audio::to_dbfs(static_cast<double>(loudest)));
    what = text;
  } else if (s.lowest == s.highest && s.lowest != 0) {
    std::snprintf(text, sizeof text,
                  "the recording holds one constant level (DC at %+.2f%% of full scale)",
                  static_cast<double>(s.lowest) / 2147483648.0 * 100);
    what = text;
  } else {
    what = "the recording is silent";
  }
  return "no pulses found; " + what;
}

int usage_error(const std::string& text) { return cli::usage_error(kProgram, text); }

// Writes the tape's bytes as they are decided and shows the progress.
class tape_sink : public decode::recording_sink {
 public:
  tape_sink(std::FILE* stream, cli::progress* shown, const audio::sound_info& info)
      : stream_(stream), shown_(shown), info_(info) {}

  bool bytes(std::vector<unsigned char>* bytes) override {
    return write_all(stream_, *bytes, &reason_);
  }
  void block(std::span<const std::int32_t>, std::int64_t frames) override {
    done_ += static_cast<std::uint64_t>(frames);
    shown_->update(info_.frames >= 0 ? done_ : bytes_of(done_, info_));
  }
  // Why a write failed.
  const std::string& reason() const { return reason_; }

 private:
  std::FILE* stream_;
  cli::progress* shown_;
  const audio::sound_info& info_;
  std::uint64_t done_ = 0;
  std::string reason_;
};

// What a run has learned and made so far, step by step.
struct record_run {
  options o;
  audio::sound_reader reader;
  std::int64_t tape_rate = 0;
  std::uint64_t expected = 0;  // tape samples, if the sound's length is known
  files::whole_file out;
  std::optional<decode::signal_path> path;
};

// What a step returns to let the run go on; any other value is the exit status.
constexpr int kGoOn = -1;

// Reads the command line; prints the help or the version if asked.
int read_command_line(int argc, char** argv, record_run* r) {
  std::string error;
  switch (parse_command_line(argc, argv, &r->o, &error)) {
    case request::help:
      std::fputs(help_text.c_str(), stdout);
      return cli::exit_ok;
    case request::version:
      std::printf("reelrecord (tapetools) %s\n", TAPE_VERSION);
      return cli::exit_ok;
    case request::wrong:
      return usage_error(error);
    case request::record:
      break;
  }
  return kGoOn;
}

// Opens the sound file and reads its header.
int open_sound(record_run* r) {
  if (!r->reader.open(r->o.audio)) {
    cli::complain(kProgram, r->o.audio, r->reader.reason());
    return cli::exit_failure;
  }
  return kGoOn;
}

// Checks that the sound can make the tape asked for: its rate, the channel,
// the filters and, where the length is known, the new layout's limit.
int check_sound(record_run* r) {
  const options& o = r->o;
  const audio::sound_info& info = r->reader.info();
  r->tape_rate = o.rate ? *o.rate : info.rate;
  if (r->tape_rate > 0x7fffffff) {
    cli::complain(kProgram, o.audio, "the sound's rate does not fit a tape's header; give --rate");
    return cli::exit_failure;
  }
  if (const decode::refusal no = decode::check_recording(o.path, info); !no.why.empty()) {
    if (no.usage) return usage_error(no.why);
    cli::complain(kProgram, o.audio, no.why);
    return cli::exit_failure;
  }
  if (info.frames >= 0) {
    r->expected =
        decode::tape_samples_for(static_cast<std::uint64_t>(info.frames), info.rate, r->tape_rate);
    if (o.new_layout && r->expected > kMaxNewSamples) {
      cli::complain(
          kProgram, o.audio,
          std::to_string(r->expected) + " tape samples, more than the new layout's 4294967295");
      return cli::exit_failure;
    }
  }
  return kGoOn;
}

// Creates the tape (a temporary file until the commit) and sets up the
// signal path.
int create_tape(record_run* r) {
  const options& o = r->o;
  const audio::sound_info& info = r->reader.info();
  if (!r->out.create(o.tape, r->reader.id())) {
    cli::complain(kProgram, o.tape, r->out.reason());
    return cli::exit_failure;
  }
  // Fewer, larger writes; should this fail, the stream keeps its own buffer.
  std::setvbuf(r->out.stream(), nullptr, _IOFBF, kWriteBuffer);
  decode::settings s = decode::recording_settings(o.path, info, r->tape_rate);
  s.order = o.order;
  s.measure = o.stats;
  r->path.emplace(s);
  return kGoOn;
}

// Writes the header, then the tape's stream as the signal path decides it
// block by block, with progress on a terminal.
int record_tape(record_run* r) {
  const options& o = r->o;
  const audio::sound_info& info = r->reader.info();
  decode::signal_path& path = *r->path;
  std::FILE* const stream = r->out.stream();
  std::vector<unsigned char> bytes = header_bytes(o, r->tape_rate, r->expected);
  // Through a pipe the length is unknown: the line shows the bytes read,
  // as far as the sound's byte rate tells them.
  const bool known = info.frames >= 0;
  const bool counted = known || info.byte_rate > 0;
  cli::progress shown(
      kProgram, o.audio == "-" ? "standard input" : o.audio,
      known ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(info.frames)) : std::nullopt,
      counted ? cli::progress_terminal(!o.quiet) : nullptr);
  tape_sink sink(stream, &shown, info);
  const bool header = sink.bytes(&bytes);
  const decode::recording_end end =
      header ? decode::decode_recording(&r->reader, &path, &sink) : decode::recording_end::stopped;
  shown.clear();
  if (end == decode::recording_end::failed) {
    cli::complain(kProgram, o.audio, r->reader.reason());
    return cli::exit_failure;
  }
  const bool ok = end == decode::recording_end::done;
  if (!ok) {
    cli::complain(kProgram, o.tape, sink.reason());
    return cli::exit_failure;
  }
  return kGoOn;
}

// Refuses a tape without pulses; gives the new header the length learned
// at the end of a stream of unknown length.
int finish_tape(record_run* r) {
  const options& o = r->o;
  const decode::signal_path& path = *r->path;
  if (path.edges() == 0) {
    // A tape of one level is no recording of a tape: nothing is written.
    cli::complain(kProgram, o.audio, no_pulses_text(r->reader, path.loudest()));
    return cli::exit_failure;
  }
  if (!o.new_layout || path.tape_samples() == r->expected) return kGoOn;
  // The length was not known before (standard input): the header now gets
  // it.
  if (path.tape_samples() > kMaxNewSamples) {
    cli::complain(kProgram, o.audio,
                  std::to_string(path.tape_samples()) +
                      " tape samples, more than the new layout's 4294967295");
    return cli::exit_failure;
  }
  std::FILE* const stream = r->out.stream();
  std::string reason;
  const std::vector<unsigned char> bytes = header_bytes(o, r->tape_rate, path.tape_samples());
  if (std::fseek(stream, 0, SEEK_SET) != 0 || !write_all(stream, bytes, &reason)) {
    cli::complain(kProgram, o.tape, reason.empty() ? files::error_text(errno) : reason);
    return cli::exit_failure;
  }
  return kGoOn;
}

// Closes the sound and puts the tape in place.
int commit_tape(record_run* r) {
  r->reader.close();
  if (!r->out.commit()) {
    cli::complain(kProgram, r->o.tape, r->out.reason());
    return cli::exit_failure;
  }
  return kGoOn;
}

// The summary line and, if asked, the figures, on standard output.
void print_summary(const record_run& r) {
  const decode::signal_path& path = *r.path;
  const int channels = r.reader.info().channels;
  if (!r.o.quiet) {
    std::printf("%s\n", summary_line(r.o, r.tape_rate, path.tape_samples(), path.edges(),
                                     path.chosen_channel(), channels)
                            .c_str());
  }
  if (r.o.stats) {
    std::fputs(stats_text(path.figures(), path.chosen_channel(), channels, path.edges(),
                          r.reader.info().rate, r.o.path.lowpass_hz,
                          r.reader.floating() ? &r.reader.record() : nullptr)
                   .c_str(),
               stdout);
  }
}

}  // namespace

std::string summary_line(const options& o, std::int64_t tape_rate, std::uint64_t samples,
                         std::uint64_t pulses, int channel, int channels) {
  const std::string length =
      // The length of the stream as written, whole bytes, as reelinfo gives it.
      tape_rate <= 0x7fffffff
          ? cli::format_length((samples + 7) / 8, 8, static_cast<std::int32_t>(tape_rate))
          : "";
  return (o.audio == "-" ? std::string("standard input") : o.audio) + " -> " + o.tape + ": " +
         std::to_string(tape_rate) + " Hz, " + length + ", " + cli::counted(pulses, "pulse") +
         ", channel " + decode::channel_name(channel, channels) + ", " +
         (o.order == tapeimage::bit_order::msb_first ? "msb" : "lsb") + " first";
}

std::string stats_text(const decode::statistics& s, int channel, int channels, std::uint64_t pulses,
                       std::int64_t sound_rate, double lowpass_hz,
                       const audio::sample_record* floats) {
  std::string text;
  char line[160];
  const double n = s.samples > 0 ? static_cast<double>(s.samples) : 1;
  const double mean = s.sum / n;
  const double rms = std::sqrt(std::max(0.0, s.sum_squares / n - mean * mean));
  std::snprintf(line, sizeof line, "peak      %s\n", dbfs(static_cast<double>(s.peak)).c_str());
  text += line;
  std::snprintf(line, sizeof line, "RMS       %s (after DC removal)\n", dbfs(rms).c_str());
  text += line;
  std::snprintf(line, sizeof line, "DC offset %+.2f%% of full scale\n",
                mean / audio::working_full_scale * 100);
  text += line;
  text += "clipped   " + cli::counted(s.clipped, "sample") + "\n";
  if (floats != nullptr) {
    text += "NaN       " + cli::counted(floats->nan, "sample") + " (dropouts: the previous held)\n";
    text += "infinite  " + cli::counted(floats->infinite, "sample") + " (clipped)\n";
  }
  text += "channel   " + decode::channel_name(channel, channels) + "\n";
  std::snprintf(line, sizeof line, "noise floor %s (%s)\n", dbfs(s.noise_floor).c_str(),
                s.floor_measured ? "measured: twice the hiss in the pauses" : "given");
  text += line;
  std::snprintf(line, sizeof line, "pauses    %" PRIu64 ", %.2f s\n", s.pauses,
                static_cast<double>(s.pause_frames) / static_cast<double>(sound_rate));
  text += line;
  // A moving average of w samples at rate S is 3 dB down at about
  // 0.443 S / w.
  std::string lowpass;
  if (lowpass_hz > 0) {
    std::snprintf(line, sizeof line, "2-pole at %.0f Hz", lowpass_hz);
    lowpass = line;
  }
  if (s.smoothing > 1) {
    std::snprintf(line, sizeof line, "%smoving average of %d samples (%.0f Hz)",
                  lowpass.empty() ? "" : ", then a ", s.smoothing,
                  0.443 * static_cast<double>(sound_rate) / s.smoothing);
    lowpass += line;
    // The width follows the pulses stretch by stretch after the first
    // seconds.
    if (s.smoothing_least != s.smoothing || s.smoothing_most != s.smoothing) {
      std::snprintf(line, sizeof line, " at first, then %d to %d as the pulses change",
                    s.smoothing_least, s.smoothing_most);
      lowpass += line;
    }
  }
  text += "low-pass  " + (lowpass.empty() ? std::string("none") : lowpass) + "\n";
  text += "pulses    " + std::to_string(pulses) + "\n";
  text += "pulse lengths in tape samples:\n";
  std::uint64_t most = 0;
  int first = -1;
  int last = -1;
  for (int b = 0; b < decode::histogram_bins; ++b) {
    const std::uint64_t count = s.pulse_lengths[static_cast<std::size_t>(b)];
    most = std::max(most, count);
    if (count > 0) {
      if (first < 0) first = b;
      last = b;
    }
  }
  for (int b = first; b >= 0 && b <= last; ++b) {
    const std::uint64_t count = s.pulse_lengths[static_cast<std::size_t>(b)];
    const std::uint64_t low = std::uint64_t{1} << b;
    const std::uint64_t high = (low << 1) - 1;
    const int bar = most > 0 ? static_cast<int>((count * 40 + most - 1) / most) : 0;
    char range[48];
    if (low == high) {
      std::snprintf(range, sizeof range, "%" PRIu64, low);
    } else {
      std::snprintf(range, sizeof range, "%" PRIu64 "-%" PRIu64, low, high);
    }
    std::snprintf(line, sizeof line, "  %13s %10" PRIu64 " %s\n", range, count,
                  std::string(static_cast<std::size_t>(bar), '#').c_str());
    text += line;
  }
  return text;
}

int run(int argc, char** argv) {
  record_run r;
  // A signal that ends the run wipes the progress line too.
  files::on_ending_signal(cli::wipe_progress_line);
  if (const int status = read_command_line(argc, argv, &r); status != kGoOn) return status;
  for (const auto step :
       {open_sound, check_sound, create_tape, record_tape, finish_tape, commit_tape}) {
    if (const int status = step(&r); status != kGoOn) return status;
  }
  print_summary(r);
  return cli::exit_ok;
}

}  // namespace reelrecord
