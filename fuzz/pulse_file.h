// What the fuzz targets of the pulse-level readers (csw_fuzz, tzx_fuzz,
// pzx_fuzz) share: the input read as a file by one reader, its runs kept,
// then written by each writer and read back.
//
// Checks: a refused input says why; the runs read alternate in level and
// last at least a sample; every writer's file, read back at the same rate,
// gives the same runs (PZX where the rate is at most 1.75 MHz, so that a
// T-state is at most half a sample).
#ifndef FUZZ_PULSE_FILE_H_
#define FUZZ_PULSE_FILE_H_

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "tapefile/csw.h"
#include "tapefile/pzx.h"
#include "tapefile/tape_file.h"
#include "tapefile/tzx.h"

namespace fuzz {

// Stops the target with `what`.
[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

// Runs kept, up to a limit.
struct run_list : tapefile::run_sink {
  std::vector<std::pair<unsigned, std::uint64_t>> runs;
  std::uint64_t samples = 0;
  bool full = false;
  bool run(unsigned level, std::uint64_t n) override {
    if (runs.size() >= 100000) return !(full = true);
    if (n == 0) broken("a run of no sample");
    if (!runs.empty() && runs.back().first == level) broken("two runs of one level in a row");
    runs.emplace_back(level, n);
    samples += n;
    return true;
  }
};

// A source over bytes, in pieces of `piece`.
inline tapefile::source bytes_in(std::span<const unsigned char> bytes, std::size_t piece) {
  std::size_t at = 0;
  return tapefile::source(
      [bytes, piece, at](std::span<unsigned char> buffer, std::size_t* got) mutable {
        *got = 0;
        while (*got < buffer.size() && at < bytes.size()) {
          const std::size_t n = std::min({piece, buffer.size() - *got, bytes.size() - at});
          std::memcpy(buffer.data() + *got, bytes.data() + at, n);
          at += n;
          *got += n;
        }
        return true;
      });
}

// Reads `bytes` with `read` at `rate` (0: the file's own) into *runs;
// returns the rate, 0 if refused.
inline std::uint32_t read_runs(
    std::span<const unsigned char> bytes, std::uint32_t rate, std::size_t piece,
    const std::function<tapefile::outcome(tapefile::source&, tapefile::timed_sink*,
                                          tapefile::file_info*)>& read,
    run_list* runs) {
  tapefile::source in = bytes_in(bytes, piece);
  tapefile::retimer timer(rate, false, runs);
  tapefile::file_info info;
  const tapefile::outcome o = read(in, &timer, &info);
  if (!o.ok) {
    if (o.why.empty() && !runs->full) broken("refused without a reason");
    return 0;
  }
  if (!timer.finish()) return 0;
  return timer.rate();
}

// Writes `runs` with a writer made by `make` and reads the file back.
inline void round_trip(const run_list& runs, std::uint32_t rate, const char* what,
                       const std::function<bool(tapefile::sink*)>& write) {
  std::vector<unsigned char> file;
  tapefile::sink out(
      [&file](std::span<const unsigned char> b) {
        file.insert(file.end(), b.begin(), b.end());
        return true;
      },
      [&file](std::uint64_t at, std::span<const unsigned char> b) {
        std::memcpy(file.data() + at, b.data(), b.size());
        return true;
      });
  if (!write(&out)) return;  // a run too long for this format
  run_list back;
  tapefile::source in = bytes_in(file, 4093);
  tapefile::retimer timer(rate, false, &back);
  tapefile::file_info info;
  if (!tapefile::read_tape(in, file.size(), &timer, &info).ok || !timer.finish()) {
    std::fprintf(stderr, "%s: ", what);
    broken("a file written here can't be read back");
  }
  if (back.runs != runs.runs) {
    std::fprintf(stderr, "%s: ", what);
    broken("the runs read back differ");
  }
}

// Writes the runs with every writer into memory and reads each back.
template <typename Writer, typename... Args>
bool write_all(const run_list& runs, tapefile::sink* out, Args... args) {
  Writer w(out, args...);
  for (const auto& [level, n] : runs.runs)
    if (!w.run(level, n)) return false;
  return w.finish();
}

// The whole check of one input for one reader.
inline void check(const std::uint8_t* data, std::size_t size,
                  const std::function<tapefile::outcome(tapefile::source&, tapefile::timed_sink*,
                                                        tapefile::file_info*)>& read) {
  const std::span<const unsigned char> bytes(data, size);
  run_list runs;
  const std::uint32_t rate = read_runs(bytes, 0, 1 + size % 13, read, &runs);
  if (rate == 0 || runs.full || runs.runs.empty()) return;
  using tapefile::csw_compression;
  round_trip(runs, rate, "CSW", [&](tapefile::sink* out) {
    return write_all<tapefile::csw_writer>(runs, out, rate, csw_compression::zrle);
  });
  if (rate <= 0xffffff) {
    round_trip(runs, rate, "TZX CSW", [&](tapefile::sink* out) {
      return write_all<tapefile::tzx_writer>(runs, out, rate, tapefile::tzx_block::csw,
                                             csw_compression::rle);
    });
  }
  // (A tape of hours at a rate of a few Hz would be millions of words.)
  if (rate <= tapefile::tstate_clock / 2 && runs.samples / rate < 36000) {
    round_trip(runs, rate, "PZX", [&](tapefile::sink* out) {
      return write_all<tapefile::pzx_writer>(runs, out, rate);
    });
  }
}

}  // namespace fuzz

#endif  // FUZZ_PULSE_FILE_H_
