#include "schemes/scheme.h"

#include <array>
#include <cmath>
#include <utility>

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

void lengths::add(double seconds) {
  ++count;
  const double delta = seconds - mean;
  mean += delta / static_cast<double>(count);
  m2 += delta * (seconds - mean);
}

double lengths::spread() const {
  return count < 2 ? 0.0 : std::sqrt(m2 / static_cast<double>(count - 1));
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

std::vector<loaded_block> load(const scheme& s, std::span<const pulse> pulses) {
  std::vector<loaded_block> blocks;
  const std::unique_ptr<loader> l =
      s.make_loader([&blocks](loaded_block&& b) { blocks.push_back(std::move(b)); });
  for (const pulse& p : pulses) l->feed(p);
  l->finish();
  return blocks;
}

}  // namespace schemes
