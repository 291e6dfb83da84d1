// The sound view: a recording decoded through the signal path as reelrecord
// decodes it, its working signal's envelope and the tape it makes drawn.
#include <algorithm>
#include <cmath>

#include "audio/full_scale.h"
#include "cli/exit_status.h"
#include "cli/finish.h"
#include "cli/size.h"
#include "cli/wide.h"
#include "decode/recording.h"
#include "reelview/block_marks.h"
#include "reelview/stretch_sink.h"
#include "reelview/time_text.h"
#include "reelview/view_run.h"

namespace reelview {

namespace {

using wide = cli::wide_unsigned;

// Pulses at least this long (a tenth of a second) are pauses.
constexpr std::int64_t kPauseDivisor = 10;

// Hands the trigger's view of the stretch [first, end) (frames) and the
// edges it places in [tape_first, tape_end) (tape samples) to the trace.
class zoom_observer : public decode::signal_observer {
 public:
  zoom_observer(trace* t, std::uint64_t first, std::uint64_t end, std::uint64_t tape_first,
                std::uint64_t tape_end)
      : trace_(t), first_(first), end_(end), tape_first_(tape_first), tape_end_(tape_end) {}

  void frame(std::int64_t frame, float signal, float low_threshold, float high_threshold,
             bool level) override {
    const auto f = static_cast<std::uint64_t>(frame);
    if (frame < 0 || f < first_ || f >= end_) return;
    trace_->frame(working(signal), working(low_threshold), working(high_threshold), level ? 1 : 0);
  }
  void edge(double, std::int64_t tape_sample, bool) override {
    const auto k = static_cast<std::uint64_t>(tape_sample);
    if (tape_sample < 0 || k < tape_first_ || k >= tape_end_) return;
    trace_->edge(
        static_cast<std::int64_t>(wide{k - tape_first_} * kMicro / (tape_end_ - tape_first_)));
  }

 private:
  // A full-scale value as the working signal's units (full scale 2^23).
  static std::int32_t working(float v) {
    const float scaled = std::clamp(v * static_cast<float>(audio::working_full_scale),
                                    -1073741824.0f, 1073741824.0f);
    return static_cast<std::int32_t>(std::lround(scaled));
  }

  trace* trace_;
  std::uint64_t first_, end_, tape_first_, tape_end_;
};

// Takes the decoded stream into the stretch and the working signal's
// smallest and largest value in each column of the frames [first, end).
class sound_sink : public decode::recording_sink {
 public:
  sound_sink(stretch_sink* stream, std::uint64_t first, std::uint64_t end, int columns)
      : stream_(stream),
        first_(first),
        end_(end),
        columns_(columns),
        count_(std::max<std::uint64_t>(1, end - first)),
        col_end_(column_start(1)),
        low_(static_cast<std::size_t>(columns), INT32_MAX),
        high_(static_cast<std::size_t>(columns), INT32_MIN) {}

  bool bytes(std::vector<unsigned char>* bytes) override { return stream_->take(*bytes); }

  void block(std::span<const std::int32_t> signal, std::int64_t) override {
    std::size_t i = 0;
    // Frames before the stretch.
    if (frame_ < first_) {
      i = static_cast<std::size_t>(std::min<std::uint64_t>(signal.size(), first_ - frame_));
    }
    while (i < signal.size() && frame_ + i < end_) {
      while (frame_ + i >= col_end_) col_end_ = column_start(++col_ + 1);
      const auto stop = static_cast<std::size_t>(
          std::min<std::uint64_t>(signal.size(), std::min(col_end_, end_) - frame_));
      std::int32_t lo = low_[col_];
      std::int32_t hi = high_[col_];
      for (; i < stop; ++i) {
        lo = std::min(lo, signal[i]);
        hi = std::max(hi, signal[i]);
      }
      low_[col_] = lo;
      high_[col_] = hi;
    }
    frame_ += signal.size();
  }

  std::vector<std::int32_t> take_low() { return std::move(low_); }
  std::vector<std::int32_t> take_high() { return std::move(high_); }

 private:
  // The first frame of column c: the column of the stretch's frame f is
  // floor(f * columns / count), so it begins at ceil(c * count / columns).
  std::uint64_t column_start(std::size_t c) const {
    const auto columns = static_cast<wide>(columns_);
    return first_ + static_cast<std::uint64_t>((wide{c} * count_ + columns - 1) / columns);
  }

  stretch_sink* stream_;
  std::uint64_t first_, end_;
  int columns_;
  std::uint64_t count_;
  std::uint64_t frame_ = 0;  // the frame of the next working signal sample
  std::size_t col_ = 0;
  std::uint64_t col_end_;
  std::vector<std::int32_t> low_, high_;
};

// The page's facts, the picture's summary and the line on standard output.
void describe_sound(view_run* r, const std::string& channel) {
  const audio::sound_info& info = r->reader.info();
  const std::string length = length_of(r->frames, info.rate);
  const std::string pulses = cli::counted(r->stats->total_pulses(), "pulse");
  r->page_facts = {
      {"filename", r->o.input},
      {"sound", info.kind},
      {"rate", std::to_string(info.rate) + " Hz"},
      {"channels", std::to_string(info.channels)},
      {"length", length},
      {"channel used", channel},
      {"tape rate", std::to_string(r->rate) + " Hz"},
      {"pulses drawn", std::to_string(r->stats->total_pulses())},
  };
  r->view.summary = std::to_string(info.rate) + " Hz, " + std::to_string(info.channels) +
                    " channel(s), " + length + ", channel " + channel + ", tape " +
                    std::to_string(r->rate) + " Hz, " + pulses + " from " +
                    format_time(r->from_us, 3) + " to " + format_time(r->to_us, 3);
  r->said = r->o.input + " -> " + r->o.output + ": " + std::to_string(info.rate) + " Hz, " +
            length + ", " + pulses + ", channel " + channel;
}

}  // namespace

int check_sound(view_run* r) {
  const options& o = r->o;
  if (o.order_given) {
    return usage_error("'" + o.input + "' is a recording: --bit-order is for a tape image");
  }
  if (!r->reader.open(o.input)) {
    cli::complain(program_name, o.input, r->reader.reason());
    return cli::exit_failure;
  }
  const audio::sound_info& info = r->reader.info();
  if (info.frames < 0) {
    cli::complain(program_name, o.input, "the sound's length is unknown");
    return cli::exit_failure;
  }
  r->rate = o.tape_rate ? *o.tape_rate : info.rate;
  if (const decode::refusal no = decode::check_recording(o.path, info); !no.why.empty()) {
    if (no.usage) return usage_error(no.why);
    cli::complain(program_name, o.input, no.why);
    return cli::exit_failure;
  }
  r->frames = static_cast<std::uint64_t>(info.frames);
  r->samples = decode::tape_samples_for(r->frames, info.rate, r->rate);
  std::string why;
  if (!find_stretch(o, r->frames, info.rate, &r->from_us, &r->to_us, &r->frame_first, &r->frame_end,
                    &why)) {
    cli::complain(program_name, o.input, why);
    return cli::exit_failure;
  }
  // The same stretch of the tape.
  std::int64_t from = 0;
  std::int64_t to = 0;
  find_stretch(o, r->samples, r->rate, &from, &to, &r->first, &r->end, &why);
  return go_on;
}

int read_sound(view_run* r) {
  const options& o = r->o;
  const audio::sound_info& info = r->reader.info();
  const int columns = map_columns(o.width);
  r->stats.emplace(r->end - r->first, columns,
                   static_cast<std::uint64_t>(std::max<std::int64_t>(1, r->rate / kPauseDivisor)));
  stretch_sink stream(r->first, r->end, &*r->stats, nullptr);
  block_finder blocks(static_cast<double>(r->rate));
  stream.also_to(&blocks);
  decode::settings s = decode::recording_settings(o.path, info, r->rate);
  std::optional<zoom_observer> observer;
  if (o.from_us || o.to_us) {
    r->zoom.emplace(r->frame_end - r->frame_first, o.width - plot_left - plot_margin_right, true);
    observer.emplace(&*r->zoom, r->frame_first, r->frame_end, r->first, r->end);
    s.observer = &*observer;
  }
  decode::signal_path path(s);
  sound_sink sink(&stream, r->frame_first, r->frame_end, columns);
  if (decode::decode_recording(&r->reader, &path, &sink) != decode::recording_end::done) {
    cli::complain(program_name, o.input, r->reader.reason());
    return cli::exit_failure;
  }
  stream.finish();
  r->view.blocks = blocks.finish();
  r->reader.close();
  r->view.envelope_low = sink.take_low();
  r->view.envelope_high = sink.take_high();
  describe_sound(r, decode::channel_name(path.chosen_channel(), info.channels));
  note_blocks(r);
  return go_on;
}

}  // namespace reelview
