#include "decode/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "decode/window_stats.h"

namespace decode::smoothing {

namespace {
// The most samples of half a stretch whose smoothing's width is measured.
constexpr std::int64_t kLongestHalf = std::int64_t{1} << 17;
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

void smoother::start(int width, std::int64_t glitch, bool follow, std::int64_t stretch_next,
                     int measuring) {
  width_ = width;
  widths_.set(0, width, glitch);
  follow_ = follow;
  stretch_next_ = stretch_next;
  measuring_ = measuring;
}

void smoother::measure_stretches(const held_signal& h, bool end) {
  if (!follow_) return;
  const std::int64_t received = h.received();
  // A stretch is two halves of a second; it is measured over them and the
  // half after, whose runs the next stretch takes again.
  // (At most 2^17 samples, so that what waits for its width stays small
  // at any rate.)
  const std::int64_t half = std::clamp<std::int64_t>(rate_ / 2, 1, kLongestHalf);
  auto runs_of = [&](std::int64_t from) {
    const std::int64_t to = std::min(received, from + half);
    if (to <= from) return std::vector<std::int64_t>{};
    smoothed_for_runs(h.sig.data() + (from - h.first), static_cast<std::size_t>(to - from),
                      measuring_, &stretch_);
    return runs_in_blocks(stretch_, segment_, quiet_);
  };
  while (stretch_next_ + 3 * half <= received || (end && stretch_next_ < received)) {
    std::vector<std::int64_t> runs =
        carried_from_ == stretch_next_ ? std::move(carried_) : runs_of(stretch_next_);
    const std::vector<std::int64_t> second = runs_of(stretch_next_ + half);
    carried_ = runs_of(stretch_next_ + 2 * half);
    carried_from_ = stretch_next_ + 2 * half;
    runs.insert(runs.end(), second.begin(), second.end());
    runs.insert(runs.end(), carried_.begin(), carried_.end());
    const std::int64_t shortest = shortest_pulse(std::move(runs));
    if (shortest > 0) {
      const int w = width_for(shortest);
      widths_.set(stretch_next_, w, std::max<std::int64_t>(shortest, w) / 2);
    }
    stretch_next_ += 2 * half;
  }
}

void smoother::extend(held_signal* held, bool end) {
  if (width_ <= 1) return;
  const std::int64_t received = held->received();
  if (received == 0) return;
  measure_stretches(*held, end);
  const std::vector<std::int32_t>& sig = held->sig;
  std::vector<std::int32_t>& smo = held->smo;
  const std::int64_t sig_first = held->first;
  // The raw signal with its ends held beyond them.
  auto raw = [&](std::int64_t j) {
    return std::int64_t{
        sig[static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, received - 1) - sig_first)]};
  };
  // Samples whose width is known: those of the stretches measured.
  const std::int64_t known = end || !follow_ ? received : std::min(received, stretch_next_);
  std::int64_t n = held->end();
  while (n < known) {
    const int w = widths_.width_at(n);
    const std::int64_t h = w / 2;
    const std::int64_t limit =
        std::min({end ? received : received - h, known, widths_.next_change(n)});
    if (n >= limit) break;
    const std::int64_t reciprocal = std::llround(4294967296.0 / w);
    if (n == 0 || w != sum_width_) {
      // A new width: the sum begins again.
      sum_ = 0;
      for (std::int64_t j = n - h; j <= n + h; ++j) sum_ += raw(j);
      sum_width_ = w;
    } else {
      sum_ += raw(n + h) - raw(n - h - 1);
    }
    smo.push_back(static_cast<std::int32_t>((sum_ * reciprocal) >> 32));
    ++n;
    // Inside, without the checks at the ends.
    const std::int64_t inner = std::min(limit, received - h);
    if (n < inner && n - h - 1 >= 0) {
      const std::int32_t* x = sig.data() - sig_first;
      std::int64_t sum = sum_;
      const auto base = smo.size();
      smo.resize(base + static_cast<std::size_t>(inner - n));
      std::int32_t* y = smo.data() + base - n;
      for (; n < inner; ++n) {
        sum += x[n + h] - x[n - h - 1];
        y[n] = static_cast<std::int32_t>((sum * reciprocal) >> 32);
      }
      sum_ = sum;
    }
    for (; n < limit; ++n) {
      sum_ += raw(n + h) - raw(n - h - 1);
      smo.push_back(static_cast<std::int32_t>((sum_ * reciprocal) >> 32));
    }
  }
}

}  // namespace decode::smoothing
