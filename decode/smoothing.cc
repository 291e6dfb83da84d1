#include "decode/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace decode::smoothing {

namespace {
// Lengths above this are counted together (no pulse that smoothing serves
// is this long).
constexpr std::int64_t kLongest = 4096;
// A cluster spans its mode's length less and more this share.
constexpr double kSpan = 0.2;
// A cluster is real with at least one run in this many, and this many.
constexpr std::size_t kShare = 100;
constexpr std::int64_t kPopulation = 16;
}  // namespace

std::int64_t shortest_cluster(const std::vector<std::int64_t>& runs) {
  std::vector<std::int64_t> count(kLongest + 2, 0);
  for (const std::int64_t r : runs)
    ++count[static_cast<std::size_t>(std::clamp<std::int64_t>(r, 0, kLongest + 1))];
  const std::int64_t need =
      std::max<std::int64_t>(kPopulation, static_cast<std::int64_t>(runs.size() / kShare));
  auto span = [](std::int64_t l, double share) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(l) * share));
  };
  for (std::int64_t l = 1; l <= kLongest; ++l) {
    const std::int64_t c = count[static_cast<std::size_t>(l)];
    if (c == 0) continue;
    // A mode: no length within a quarter of it either side is more common
    // (ties go to the shorter).
    const std::int64_t reach = std::max<std::int64_t>(1, span(l, 0.25));
    bool mode = true;
    for (std::int64_t j = std::max<std::int64_t>(1, l - reach);
         j <= std::min(kLongest, l + reach) && mode; ++j) {
      const std::int64_t o = count[static_cast<std::size_t>(j)];
      mode = j < l ? o < c : j == l || o <= c;
    }
    if (!mode) continue;
    std::int64_t population = 0;
    const std::int64_t wide = std::max<std::int64_t>(1, span(l, kSpan));
    for (std::int64_t j = std::max<std::int64_t>(1, l - wide); j <= std::min(kLongest, l + wide);
         ++j) {
      population += count[static_cast<std::size_t>(j)];
    }
    if (population >= need) return l;
  }
  return 0;
}

std::int64_t shortest_pulse(std::vector<std::int64_t> runs) {
  if (runs.size() < kFewestRuns) return 0;
  const std::int64_t cluster = shortest_cluster(runs);
  const auto at = static_cast<std::ptrdiff_t>(runs.size() / 10);
  std::nth_element(runs.begin(), runs.begin() + at, runs.end());
  const std::int64_t tenth = runs[static_cast<std::size_t>(at)];
  return cluster > 0 ? std::min(tenth, cluster) : tenth;
}

int width_for(std::int64_t shortest) {
  const auto w = static_cast<std::int64_t>(std::floor(0.7 * static_cast<double>(shortest)));
  return static_cast<int>(std::max<std::int64_t>(1, w % 2 == 0 ? w - 1 : w));
}

void schedule::set(std::int64_t from, int width, std::int64_t glitch) {
  if (!entries_.empty() && entries_.back().width == width && entries_.back().glitch == glitch) {
    return;
  }
  entries_.push_back(entry{from, width, glitch});
  least_ = least_ == 0 ? width : std::min(least_, width);
  most_ = std::max(most_, width);
}

const schedule::entry& schedule::entry_at(std::int64_t n) const {
  static const entry none{0, 1, 0};
  if (entries_.empty()) return none;
  for (auto i = entries_.rbegin(); i != entries_.rend(); ++i) {
    if (i->from <= n) return *i;
  }
  return entries_.front();
}

std::int64_t schedule::next_change(std::int64_t n) const {
  for (const entry& e : entries_) {
    if (e.from > n) return e.from;
  }
  return INT64_MAX;
}

void schedule::forget_before(std::int64_t n) {
  while (entries_.size() > 1 && entries_[1].from <= n) entries_.pop_front();
}

}  // namespace decode::smoothing
