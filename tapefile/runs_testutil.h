// What the tapefile tests share: bytes as a source, a sink into bytes, and
// sinks that keep every run they are given.
#ifndef TAPEFILE_RUNS_TESTUTIL_H_
#define TAPEFILE_RUNS_TESTUTIL_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tapefile/io.h"
#include "tapefile/runs.h"

namespace tapefile {

// A timed run as a reader gave it.
struct timed {
  unsigned level;
  std::uint64_t ticks;
  std::uint32_t clock;
  friend bool operator==(const timed&, const timed&) = default;
};

// A run at one rate.
struct plain {
  unsigned level;
  std::uint64_t samples;
  friend bool operator==(const plain&, const plain&) = default;
};

// Keeps every timed run.
class timed_keeper : public timed_sink {
 public:
  bool run(unsigned level, std::uint64_t ticks, std::uint32_t clock, bool) override {
    runs.push_back({level, ticks, clock});
    return true;
  }
  std::vector<timed> runs;
};

// Keeps every run.
class run_keeper : public run_sink {
 public:
  bool run(unsigned level, std::uint64_t samples) override {
    runs.push_back({level, samples});
    return true;
  }
  std::vector<plain> runs;
};

// A source over `bytes`, handed out `step` bytes a read at most.
inline source bytes_source(const std::vector<unsigned char>& bytes, std::size_t step = 7) {
  auto at = std::make_shared<std::size_t>(0);
  return source([&bytes, at, step](std::span<unsigned char> buffer, std::size_t* got) {
    *got = 0;
    while (*got < buffer.size() && *at < bytes.size()) {
      const std::size_t n = std::min({step, buffer.size() - *got, bytes.size() - *at});
      std::memcpy(buffer.data() + *got, bytes.data() + *at, n);
      *at += n;
      *got += n;
    }
    return true;
  });
}

// A sink into `bytes`, patches included.
inline sink bytes_sink(std::vector<unsigned char>* bytes) {
  return sink(
      [bytes](std::span<const unsigned char> b) {
        bytes->insert(bytes->end(), b.begin(), b.end());
        return true;
      },
      [bytes](std::uint64_t at, std::span<const unsigned char> b) {
        if (at + b.size() > bytes->size()) return false;
        std::copy(b.begin(), b.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
        return true;
      });
}

}  // namespace tapefile

#endif  // TAPEFILE_RUNS_TESTUTIL_H_
