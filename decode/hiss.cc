#include "decode/hiss.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace decode {

double hiss_share(std::span<const std::int32_t> x, std::int64_t segment, double quiet) {
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(segment, 8));
  struct figure {
    double variance, hiss;
  };
  std::vector<figure> figures;
  std::vector<double> d;
  for (std::size_t from = 0; from + size <= x.size(); from += size) {
    const std::int32_t* y = x.data() + from;
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const auto v = static_cast<double>(y[i]);
      s1 += v;
      s2 += v * v;
    }
    const double n = static_cast<double>(size);
    const double variance = s2 / n - (s1 / n) * (s1 / n);
    if (variance < quiet) continue;
    d.clear();
    for (std::size_t i = 0; i + 2 < size; ++i) {
      const double v = static_cast<double>(y[i]) - 2.0 * y[i + 1] + static_cast<double>(y[i + 2]);
      d.push_back(std::abs(v));
    }
    const auto mid = d.begin() + static_cast<std::ptrdiff_t>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    // The median magnitude of a normal variable is 0.6745 of its deviation.
    const double sigma = *mid / (0.6745 * std::sqrt(6.0));
    figures.push_back({variance, sigma * sigma});
  }
  if (figures.empty()) return 0;
  // The louder half: the blocks, not the hiss or lead-in between them.
  auto by_variance = [](const figure& a, const figure& b) { return a.variance > b.variance; };
  const std::size_t half = (figures.size() + 1) / 2;
  std::nth_element(figures.begin(), figures.begin() + static_cast<std::ptrdiff_t>(half - 1),
                   figures.end(), by_variance);
  std::vector<double> shares;
  for (std::size_t k = 0; k < half; ++k) {
    const double signal = std::max(figures[k].variance - figures[k].hiss, 1e-30);
    shares.push_back(figures[k].hiss / signal);
  }
  const auto mid = shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2);
  std::nth_element(shares.begin(), mid, shares.end());
  return *mid;
}

}  // namespace decode
