// A tape as runs: a level (0 low, 1 high) held for a length of time. Every
// pulse-level file is read into runs and written from them.
//
//   timed run    level, a length in ticks of a clock of `clock` Hz, and
//                whether those ticks are the samples of a recording
//                (CSW data, a TZX 0x15 or 0x18 block, our tapes) or the
//                T-states of a 3.5 MHz machine (TZX and PZX pulses)
//   run          level and a length in samples of the output's one rate
//
// The retimer turns timed runs into runs: it keeps the exact time of every
// edge since the start (ticks summed, never lengths rounded one by one) and
// places the edge on the nearest sample of the rate: at most half a sample
// off at any edge, never drifting. A run that comes to no sample at all
// vanishes, and neighbours of one level are joined into one run.
#ifndef TAPEFILE_RUNS_H_
#define TAPEFILE_RUNS_H_

#include <cstdint>
#include <span>
#include <string>

namespace tapefile {

// T-states a second of the machines TZX and PZX count in.
inline constexpr std::uint32_t tstate_clock = 3500000;

// The rate pulses of no rate of their own are read at unless told.
inline constexpr std::uint32_t default_rate = 44100;

// `ticks` of a clock of `from` Hz in ticks of `to` Hz, to the nearest
// (halves up); exact for any 64-bit tick count.
std::uint64_t rescale(std::uint64_t ticks, std::uint64_t from, std::uint64_t to);

// Where a reader's runs go, in its own clock.
class timed_sink {
 public:
  virtual ~timed_sink() = default;
  // `ticks` of `clock` Hz at `level`; `sampled` when the ticks are a
  // recording's samples. False stops the reading (the sink failed: why()).
  virtual bool run(unsigned level, std::uint64_t ticks, std::uint32_t clock, bool sampled) = 0;
  // A recording's pulses at once: ticks[i] (each at least 1) of `clock`
  // Hz, sampled, the first at `level` and the level flipping after each;
  // the same as a run() each, which it is unless a sink does better.
  virtual bool pulses(unsigned level, std::span<const std::uint32_t> ticks, std::uint32_t clock);
};

// Where runs at one rate go.
class run_sink {
 public:
  virtual ~run_sink() = default;
  // `samples` (at least 1) at `level`; the level differs from the last
  // run's. False stops the reading.
  virtual bool run(unsigned level, std::uint64_t samples) = 0;
  // Runs at once: samples[i] (each at least 1), the first at `level` (which
  // differs from the last run's), the level flipping after each; the same
  // as a run() each, which it is unless a sink does better.
  virtual bool runs(unsigned level, std::span<const std::uint32_t> samples);
};

// Timed runs to runs at one rate, edges on the running total.
class retimer : public timed_sink {
 public:
  // Runs at `rate` Hz into `out`; rate 0: the rate of the first sampled run,
  // or default_rate if pulses come first. `strict`: a sampled run of another
  // rate than the output's is refused (several inputs joined without --rate).
  retimer(std::uint32_t rate, bool strict, run_sink* out)
      : rate_(rate), strict_(strict), out_(out) {}
  bool run(unsigned level, std::uint64_t ticks, std::uint32_t clock, bool sampled) override;
  // Pulses of the output's own rate go on as runs at once.
  bool pulses(unsigned level, std::span<const std::uint32_t> ticks, std::uint32_t clock) override;
  // Hands on the last run; false if the sink failed.
  bool finish();
  // Sends the runs to come to `out` instead.
  void set_sink(run_sink* out) { out_ = out; }
  // The output rate (0 until known).
  std::uint32_t rate() const { return rate_; }
  // Why a run was refused, when it was (else empty: the sink failed).
  const std::string& why() const { return why_; }

 private:
  // Ends the run at sample `edge`, joined to the pending one if of its level.
  bool place(unsigned level, std::uint64_t edge);

  std::uint32_t rate_;
  bool strict_;
  bool fast_ = true;  // every run so far was in samples of the rate (clock_)
  run_sink* out_;
  std::uint32_t clock_ = 0;    // the clock of the runs before
  std::uint64_t scaled_ = 0;   // the time since the start in samples times clock_
  std::uint64_t placed_ = 0;   // the samples handed on or pending
  unsigned level_ = 0;         // the pending run's level
  std::uint64_t pending_ = 0;  // the pending run's samples
  std::string why_;
};

}  // namespace tapefile

#endif  // TAPEFILE_RUNS_H_
