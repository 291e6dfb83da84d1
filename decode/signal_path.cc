#include "decode/signal_path.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace decode {

namespace {

// The working signal's full scale: samples are shifted down by 8 bits.
constexpr double kFullScale = 8388608.0;
// Frames decided at a time after the look-ahead.
constexpr std::size_t kBlockFrames = 4096;
// Most bytes the held look-ahead may take.
constexpr std::int64_t kLookAheadBytes = 4 << 20;
// The pause gate: the quietest block's RMS in dBFS, and the energy
// window's half width in seconds.
constexpr double kQuietestDb = -66;
constexpr double kEnergyHalf = 0.0015;

// The mean square below which nothing is a block.
double quietest() { return std::pow(std::pow(10.0, kQuietestDb / 20) * kFullScale, 2); }

}  // namespace

std::int64_t default_look_ahead(const settings& s) {
  const std::int64_t eight_seconds = 8 * s.sound_rate;
  const std::int64_t most = kLookAheadBytes / (4 * std::int64_t{std::max(s.channels, 1)});
  return std::max<std::int64_t>(1, std::min(eight_seconds, most));
}

signal_path::signal_path(const settings& s)
    : s_(s),
      look_ahead_(s.look_ahead > 0 ? s.look_ahead : default_look_ahead(s)),
      segment_(std::max<std::int64_t>(16, s.sound_rate / kSegmentsASecond)),
      reach_energy_(
          std::max<std::int64_t>(2, std::llround(kEnergyHalf * static_cast<double>(s.sound_rate)))),
      meter_(segment_),
      smoother_(s.sound_rate, segment_, quietest()),
      marks_(segment_, quietest()),
      ahead_(s.sound_rate, segment_, quietest(), reach_energy_, s.noise_floor_db),
      trigger_(s.hysteresis),
      gate_(signal_, marks_, reach_energy_),
      timing_(signal_, smoother_.widths(), s.sound_rate, s.tape_rate, reach_energy_),
      fill_(s.order, s_.spill, &stats_.pulse_lengths) {
  const int bits = std::clamp(s.sample_bits, 8, 32);
  clip_high_ =
      bits == 32 ? INT32_MAX
                 : static_cast<std::int32_t>(((std::int64_t{1} << (bits - 1)) - 1) << (32 - bits));
}

void signal_path::take_mono(std::span<const std::int32_t> samples, std::int32_t* out) {
  const auto ch = static_cast<std::size_t>(s_.channels);
  const std::size_t frames = samples.size() / ch;
  const std::int32_t* in = samples.data();
  if (chosen_ >= 0) {
    const auto c = static_cast<std::size_t>(chosen_);
    // Counted first: `out` may be the frames themselves.
    if (s_.measure) {
      for (std::size_t i = 0; i < frames; ++i) {
        const std::int32_t x = in[i * ch + c];
        stats_.clipped += (x >= clip_high_ || x == INT32_MIN) ? 1 : 0;
      }
    }
    for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * ch + c] >> 8;
  } else {
    for (std::size_t i = 0; i < frames; ++i) {
      std::int64_t sum = 0;
      bool clipped = false;
      for (std::size_t c = 0; c < ch; ++c) {
        const std::int32_t x = in[i * ch + c];
        sum += x >> 8;
        clipped = clipped || x >= clip_high_ || x == INT32_MIN;
      }
      out[i] = static_cast<std::int32_t>(sum / static_cast<std::int64_t>(ch));
      if (clipped && s_.measure) ++stats_.clipped;
    }
  }
  if (s_.measure) {
    std::int64_t peak = 0;
    std::int64_t sum = 0;
    std::int64_t squares = 0;  // at most 2^46 a sample, 4096 frames a block or 2^20 held
    double squares_total = 0;
    for (std::size_t i = 0; i < frames; ++i) {
      const std::int64_t v = out[i];
      peak = std::max(peak, v < 0 ? -v : v);
      sum += v;
      squares += v * v;
      if ((i & 0xffff) == 0xffff) {
        squares_total += static_cast<double>(squares);
        squares = 0;
      }
    }
    stats_.samples += frames;
    stats_.peak = std::max(stats_.peak, peak);
    stats_.sum += static_cast<double>(sum);
    stats_.sum_squares += squares_total + static_cast<double>(squares);
  }
  if (s_.invert) {
    for (std::size_t i = 0; i < frames; ++i) out[i] = -out[i];
  }
}

std::vector<std::int32_t> signal_path::highpass_look_ahead(const std::vector<std::int32_t>& mono,
                                                           bool clean) {
  std::int64_t sum = 0;
  for (const std::int32_t v : mono) sum += v;
  const std::int64_t mean = mono.empty() ? 0 : sum / static_cast<std::int64_t>(mono.size());
  coefs_ = make_filter_coefs(clean ? 0 : s_.highpass_hz, s_.lowpass_hz,
                             static_cast<double>(s_.sound_rate));
  filter_ = filter_state{};
  filter_.dc = mean * 65536;
  std::vector<std::int32_t> hp(mono.size());
  if (s_.lowpass_hz > 0) {
    filter_block<true>(filter_, coefs_, mono.data(), hp.data(), mono.size());
  } else {
    filter_block<false>(filter_, coefs_, mono.data(), hp.data(), mono.size());
  }
  return hp;
}

bool signal_path::measure_levels(const std::vector<std::int32_t>& y,
                                 const std::vector<std::int32_t>& raw) {
  bool floor_measured = false;
  const bool block = ahead_.measure_levels(y, raw, &trigger_, &marks_, &floor_measured);
  note_levels(floor_measured);
  return block;
}

void signal_path::measure_at_first_block(std::int64_t n) {
  measured_ = true;
  bool floor_measured = false;
  ahead_.measure_at_first_block(signal_, n, &trigger_, &marks_, &floor_measured);
  note_levels(floor_measured);
}

void signal_path::note_levels(bool floor_measured) {
  if (floor_measured) stats_.floor_measured = true;
  stats_.noise_floor = trigger_.floor;
  fill_.set_level(trigger_.mask == 0);
}

void signal_path::start(std::vector<std::int32_t>* signal) {
  started_ = true;
  chosen_ = s_.mode == channel_mode::one   ? s_.channel
            : s_.mode == channel_mode::mix ? -1
                                           : ahead_.pick_channel(held_, s_.channels);
  // The held frames become the mono signal in place: frame i is read
  // before mono sample i, at or before its place, is written.
  const std::size_t n = held_.size() / static_cast<std::size_t>(s_.channels);
  take_mono(held_, held_.data());
  held_.resize(n);
  if (s_.smoothing == 0) ahead_.measure_hiss(held_);
  const bool clean = s_.smoothing == 0 && ahead_.clean();
  marks_.set_clean(clean);
  const std::vector<std::int32_t> hp = highpass_look_ahead(held_, clean);
  std::vector<std::int32_t>().swap(held_);
  std::int64_t shortest = 0;
  int measuring = 1;
  width_ = s_.smoothing > 0 ? odd_at_most(s_.smoothing)
           : clean          ? 1
                            : ahead_.measure_smoothing(hp, &shortest, &measuring);
  // Under hiss, a pulse shorter than half the shortest is a glitch.
  glitch_ = width_ > 1 ? std::max<std::int64_t>(shortest, width_) / 2 : 0;
  // The look-ahead's width holds for it; a measured one then follows the
  // signal stretch by stretch.
  smoother_.start(width_, glitch_, s_.smoothing == 0 && width_ > 1,
                  static_cast<std::int64_t>(hp.size()), measuring);
  stats_.smoothing = width_;
  stats_.smoothing_least = width_;
  stats_.smoothing_most = width_;
  measured_ = measure_levels(moving_average(hp, width_), hp);

  signal_.see_smoothed(width_ > 1);
  signal->insert(signal->end(), hp.begin(), hp.end());
}

void signal_path::filter(const std::int32_t* in, std::size_t n, std::vector<std::int32_t>* out) {
  const std::size_t base = out->size();
  out->resize(base + n);
  if (s_.lowpass_hz > 0) {
    filter_block<true>(filter_, coefs_, in, out->data() + base, n);
  } else {
    filter_block<false>(filter_, coefs_, in, out->data() + base, n);
  }
}

void signal_path::prepare(std::span<const std::int32_t> samples, std::vector<std::int32_t>* signal,
                          std::vector<segment_moments>* segments) {
  signal->clear();
  if (segments != nullptr) segments->clear();
  const auto ch = static_cast<std::size_t>(s_.channels);
  std::size_t used = 0;
  if (!started_) {
    const auto room = static_cast<std::size_t>(look_ahead_) * ch - held_.size();
    used = std::min(room, samples.size());
    held_.insert(held_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(used));
    frames_ += static_cast<std::int64_t>(used / ch);
    if (held_.size() < static_cast<std::size_t>(look_ahead_) * ch) return;
    start(signal);
  }
  while (used < samples.size()) {
    const std::size_t take = std::min(samples.size() - used, kBlockFrames * ch);
    const std::size_t frames = take / ch;
    mono_.resize(frames);
    take_mono(samples.subspan(used, take), mono_.data());
    filter(mono_.data(), frames, signal);
    frames_ += static_cast<std::int64_t>(frames);
    used += take;
  }
  note_loudest(*signal);
  if (segments != nullptr && width_ <= 1) meter_.measure(*signal, false, segments);
}

void signal_path::prepare_end(std::vector<std::int32_t>* signal,
                              std::vector<segment_moments>* segments) {
  signal->clear();
  if (segments != nullptr) segments->clear();
  if (!started_) start(signal);
  note_loudest(*signal);
  if (segments != nullptr && width_ <= 1) meter_.measure(*signal, true, segments);
}

void signal_path::note_loudest(const std::vector<std::int32_t>& signal) {
  std::int32_t top = 0;
  std::int32_t bottom = 0;
  for (const std::int32_t v : signal) {
    top = std::max(top, v);
    bottom = std::min(bottom, v);
  }
  loudest_ = std::max({loudest_, std::int64_t{top}, -std::int64_t{bottom}});
}

void signal_path::decide(std::span<const std::int32_t> signal,
                         std::span<const segment_moments> segments,
                         std::vector<unsigned char>* out) {
  marks_.give(segments);
  // In steps of kBlockFrames samples, counted from the first: the rest
  // waits for the next piece.
  std::size_t i = 0;
  if (!pending_.empty()) {
    i = std::min(signal.size(), kBlockFrames - pending_.size());
    pending_.insert(pending_.end(), signal.begin(),
                    signal.begin() + static_cast<std::ptrdiff_t>(i));
    if (pending_.size() < kBlockFrames) return;
    decide_step(pending_, out);
    pending_.clear();
  }
  for (; signal.size() - i >= kBlockFrames; i += kBlockFrames) {
    decide_step(signal.subspan(i, kBlockFrames), out);
  }
  pending_.assign(signal.begin() + static_cast<std::ptrdiff_t>(i), signal.end());
}

void signal_path::decide_step(std::span<const std::int32_t> signal,
                              std::vector<unsigned char>* out) {
  // What is no longer needed goes: the edges' and the gate's look back.
  std::int64_t needed = timing_.first_held(next_);
  needed -= 2 * timing_.window() + width_ + reach_energy_ + 2;
  // ... and a tone's last run, which may end where the gate closes.
  needed = std::min(needed, std::max(trigger_.run_start, next_ - gate_.tone_reach()) - 1);
  if (needed - signal_.first > static_cast<std::int64_t>(4 * kBlockFrames)) {
    const std::int64_t drop = needed - signal_.first;
    signal_.sig.erase(signal_.sig.begin(), signal_.sig.begin() + static_cast<std::ptrdiff_t>(drop));
    if (width_ > 1) {
      signal_.smo.erase(signal_.smo.begin(),
                        signal_.smo.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    signal_.first += drop;
    smoother_.forget_before(signal_.first);
  }
  signal_.sig.insert(signal_.sig.end(), signal.begin(), signal.end());
  extend_smoothed(false);
  run(false, out);
}

void signal_path::extend_smoothed(bool end) {
  smoother_.extend(&signal_, end);
  if (smoother_.follows()) {
    stats_.smoothing_least = smoother_.widths().least();
    stats_.smoothing_most = smoother_.widths().most();
  }
}

void signal_path::run(bool end, std::vector<unsigned char>* out) {
  marks_.update(signal_.view->data(), signal_.first, signal_.end(), end, next_);
  const std::int64_t received = signal_.end();
  std::int64_t ready = std::min(marks_.near_known() * segment_, received);
  if (!end) ready = std::min(ready, received - reach_energy_ - 2 * timing_.window() - 2);
  while (next_ < ready) {
    const std::int64_t k = next_ / segment_;
    const std::int64_t to = std::min(ready, (k + 1) * segment_);
    if (s_.observer != nullptr) {
      gate_segment<true>(next_, to, k, out);
    } else {
      gate_segment<false>(next_, to, k, out);
    }
    next_ = to;
  }
  // Until a block is seen the level held from the start is unknown.
  if (end || !measured_) return;
  timing_.place_edges(next_, false, [&](const found_edge& e) { place(e, next_, out); });
  // The tape is known up to the earliest instant an edge still to come
  // may take.
  const std::int64_t safe = undecided_from();
  if (safe > 0) {
    fill_.fill_to(tape_samples_for(static_cast<std::uint64_t>(safe), s_.sound_rate, s_.tape_rate),
                  out);
  }
}

std::int64_t signal_path::undecided_from() const {
  // A found edge's crossing, or the first after a pause, may lie a window,
  // the smoothing and the gate's reach before the sample that fires it.
  std::int64_t from = timing_.first_held(next_) - timing_.window() - width_ - reach_energy_ - 2;
  // Where the gate closes after a tone, its last half-cycle may end with
  // an edge from the start of the run held now.
  if (gate_.is_open() && !trigger_.entry) {
    from = std::min(from, std::max(trigger_.run_start, next_ - gate_.tone_reach()));
  }
  return from;
}

template <bool kObserved>
struct signal_path::gate_runs {
  signal_path* path;
  std::vector<unsigned char>* out;
  void closing(std::int64_t n) { path->end_tone(n, out); }
  void opening(std::int64_t n, std::int64_t pause) { path->reopen(n, pause); }
  void open_run(std::int64_t from, std::int64_t to) {
    path->trigger_open<kObserved>(from, to, out);
  }
  void closed_run(std::int64_t from, std::int64_t to) {
    if constexpr (kObserved) {
      for (std::int64_t n = from; n < to; ++n) path->report(n);
    }
  }
};

template <bool kObserved>
void signal_path::gate_segment(std::int64_t from, std::int64_t to, std::int64_t k,
                               std::vector<unsigned char>* out) {
  if (from == k * segment_ && gate_.is_open()) recover_levels(&trigger_, signal_, marks_, k);
  gate_runs<kObserved> runs{this, out};
  gate_.run(from, to, k, trigger_, runs);
}

template <bool kObserved>
void signal_path::trigger_open(std::int64_t from, std::int64_t to,
                               std::vector<unsigned char>* out) {
  trigger_.scan<kObserved>(
      signal_.from(from), from, to,
      [&](std::int64_t n, std::int32_t t, std::int32_t level) { edge(n, t, level, out); },
      [&](std::int64_t n) { report(n); });
}

void signal_path::report(std::int64_t n) {
  const float scale = 1.0f / 8388608.0f;
  const trigger& tr = trigger_;
  const std::int32_t level = tr.level();
  // The one that turns the level is the trigger's; the other, unused
  // until then, is where it will be, never on the wrong side.
  const bool high = tr.mask == 0;
  const std::int32_t low = high ? level : std::min(tr.mid - tr.swing, -level);
  const std::int32_t top = high ? std::max(tr.mid + tr.swing, level) : -level;
  const auto low_threshold = static_cast<float>(low) * scale;
  const auto high_threshold = static_cast<float>(top) * scale;
  // The tape's level for the observer: the trigger's.
  s_.observer->frame(n, static_cast<float>(signal_.at(n)) * scale, low_threshold, high_threshold,
                     high);
}

void signal_path::reopen(std::int64_t n, std::int64_t pause) {
  if (pause >= 5 * segment_) {
    ++stats_.pauses;
    stats_.pause_frames += static_cast<std::uint64_t>(pause);
  }
  if (!measured_) measure_at_first_block(n);
  trigger_.open_at(n, signal_.at(n));
}

void signal_path::end_tone(std::int64_t n, std::vector<unsigned char>* out) {
  const std::optional<pause_gate::tone_end> tone = gate_.end_of_tone(n, trigger_);
  if (!tone) return;
  edge(tone->n, toward(signal_.at(tone->n), trigger_.mask), trigger_.fire, out, tone->half);
}

void signal_path::edge(std::int64_t n, std::int32_t t, std::int32_t level,
                       std::vector<unsigned char>* out, std::optional<std::int64_t> half) {
  const found_edge e = timing_.find(trigger_, n, t, level, half);
  if (timing_.is_glitch(n)) {
    // Hiss crossed and came back: neither change counts.
    const found_edge& last = timing_.last_held();
    trigger_.undo(t, last.start, last.sum);
    timing_.drop_last();
    return;
  }
  if (timing_.none_held() && t < e.half && glitch_ == 0 && !e.entry) {
    // The signal is past the midpoint already: the crossing lies behind,
    // and the edge can be placed now.
    place(e, n + 1, out);
  } else {
    timing_.hold(e);
  }
  trigger_.turn(n, t, width_ > 1);
}

void signal_path::place(const found_edge& e, std::int64_t known, std::vector<unsigned char>* out) {
  double when = 0;
  const std::uint64_t k =
      timing_.tape_sample_of(e, known, fill_.next(), s_.observer != nullptr ? &when : nullptr);
  fill_.fill_to(k, out);
  fill_.turn();
  if (s_.observer != nullptr) {
    s_.observer->edge(when, static_cast<std::int64_t>(std::max(k, fill_.next())), fill_.level());
  }
}

void signal_path::close(std::vector<unsigned char>* out) {
  if (!pending_.empty()) {
    decide_step(pending_, out);
    pending_.clear();
  }
  extend_smoothed(true);
  run(true, out);
  const std::int64_t known = signal_.end();
  timing_.place_edges(known, true, [&](const found_edge& e) { place(e, known, out); });
  if (!gate_.is_open() && next_ - gate_.closed_since() >= 5 * segment_) {
    ++stats_.pauses;
    stats_.pause_frames += static_cast<std::uint64_t>(next_ - gate_.closed_since());
  }
  fill_.fill_to(tape_samples_for(static_cast<std::uint64_t>(frames_), s_.sound_rate, s_.tape_rate),
                out);
  fill_.finish(out);
}

void signal_path::push(std::span<const std::int32_t> samples, std::vector<unsigned char>* out) {
  prepare(samples, &scratch_);
  decide(scratch_, out);
}

void signal_path::finish(std::vector<unsigned char>* out) {
  prepare_end(&scratch_);
  decide(scratch_, out);
  close(out);
}

}  // namespace decode
