/*
 * Implements the scheme table and the shared helpers: outcome and kind names, the statistics of
 * lengths, lookup by name, whole-tape render and load, and the feeder. The feeder holds pulses
 * until its batch fills or flush() is called. It then sums each pulse's start time once, builds
 * nested lists of the pulses long enough to wake loaders of rising floors, and hands one
 * pulse_batch to every loader in turn.
 */
#include "schemes/scheme.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "schemes/frame.h"
#include "schemes/table.h"

namespace schemes {

std::string_view outcome_name(outcome result) {
  switch (result) {
    case outcome::ok:
      return "ok";
    case outcome::checksum:
      return "checksum";
    case outcome::parity:
      return "parity";
    case outcome::framing:
      return "framing";
    case outcome::cut_off:
      return "cut off";
  }
  return "?";
}

std::string_view kind_name(block_kind kind) {
  return kind == block_kind::header ? "header" : "data";
}

// The sums are about the first length, so it is added back: lengths 10 and 12 give first 10, sum
// 2, count 2, mean 10 + 1 = 11.
double lengths::mean() const { return count == 0 ? 0.0 : first + sum / static_cast<double>(count); }

double lengths::spread() const {
  if (count < 2) return 0.0;
  const auto n = static_cast<double>(count);
  // Sample variance from the shifted sums: for 10 and 12, (4 - 4 / 2) / 1 = 2, spread √2. The max
  // keeps rounding from giving a negative root.
  return std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1)));
}

std::span<const scheme> all() {
  // One line a scheme.
  static const std::array<scheme, 10> table = {
      detail::rom_scheme,         detail::fsk1200_scheme, detail::fsk2400_scheme,
      detail::kcs300_scheme,      detail::crc1200_scheme, detail::bell202_scheme,
      detail::three_pulse_scheme, detail::bursts_scheme,  detail::fsk600_scheme,
      detail::leader770_scheme,
  };
  return table;
}

const scheme* find(std::string_view name) {
  for (const scheme& s : all()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::vector<pulse> render(const scheme& s, std::span<const block> blocks,
                          const render_options& options) {
  std::vector<pulse> pulses;
  s.render(blocks, options, [&pulses](const pulse& p) { pulses.push_back(p); });
  return pulses;
}

std::span<const std::uint32_t> pulse_batch::long_ones(double floor) const {
  std::span<const std::uint32_t> best;
  for (const marks& m : lists) {
    // Lists rise by floor, so this keeps the last one at or below `floor`; if even the first is
    // higher, the span stays empty.
    if (m.floor > floor) break;
    best = m.long_ones;
  }
  return best;
}

feeder::feeder(std::vector<std::unique_ptr<loader>> loaders, std::size_t batch)
    : loaders_(std::move(loaders)), batch_(std::clamp<std::size_t>(batch, 1, 1 << 16)) {
  pulses_.resize(batch_);
  std::vector<double> floors;
  for (const auto& l : loaders_) floors.push_back(l->wake_floor());
  std::sort(floors.begin(), floors.end());
  // A list for a floor only well above the one below: a loader between
  // two lists takes the lower, a few more pulses to pass over.
  for (const double f : floors) {
    // Floors 1, 1.2 and 2 give lists for 1 and 2; a loader of floor 1.2 takes the list for 1.
    if (floors_.empty() || f >= 1.5 * floors_.back()) floors_.push_back(f);
  }
  times_.resize(batch_ + 1);
  long_ones_.assign(floors_.size(), std::vector<std::uint32_t>(batch_));
  lists_.resize(floors_.size());
  run_ends_ = std::make_unique<detail::run_ends>();
}

feeder::~feeder() = default;

void feeder::flush() {
  if (held_ == 0) return;
  const std::size_t n = held_;
  double now = now_;
  // The times are summed in feed order from now_, so they match what a loader summing alone gets.
  for (std::size_t i = 0; i < n; ++i) {
    times_[i] = now;
    now += pulses_[i].seconds;
  }
  times_[n] = now;
  now_ = now;
  // Each list picked out of the one before.
  for (std::size_t f = 0; f < floors_.size(); ++f) {
    std::vector<std::uint32_t>& list = long_ones_[f];  // batch_ long
    std::size_t marked = 0;
    const double floor = floors_[f];
    if (f == 0) {
      for (std::size_t i = 0; i < n; ++i) {
        list[marked] = static_cast<std::uint32_t>(i);
        // Every index is written, but `marked` moves on only for a long enough pulse; the list
        // holds batch_ entries, so the write stays in range.
        marked += pulses_[i].seconds >= floor ? 1U : 0U;
      }
    } else {
      // Floors rise, so each list filters the one before it rather than all the pulses.
      for (const std::uint32_t i : lists_[f - 1].long_ones) {
        list[marked] = i;
        marked += pulses_[i].seconds >= floor ? 1U : 0U;
      }
    }
    lists_[f] = {floor, std::span<const std::uint32_t>(list).first(marked)};
  }
  run_ends_->next_batch();
  const pulse_batch batch{std::span<const pulse>(pulses_).first(n),
                          std::span<const double>(times_).first(n + 1), lists_, run_ends_.get()};
  for (const auto& l : loaders_) l->feed_batch(batch);
  held_ = 0;
}

void feeder::finish() {
  // The held pulses must reach the loaders before their finish().
  flush();
  for (const auto& l : loaders_) l->finish();
}

std::vector<loaded_block> load(const scheme& s, std::span<const pulse> pulses) {
  std::vector<loaded_block> blocks;
  const std::unique_ptr<loader> l =
      s.make_loader([&blocks](loaded_block&& b) { blocks.push_back(std::move(b)); });
  for (const pulse& p : pulses) l->feed(p);
  l->finish();
  return blocks;
}

}  // namespace schemes
