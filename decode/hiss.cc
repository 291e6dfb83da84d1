#include "decode/hiss.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace decode {

namespace {
// Predictors tried in a segment.
constexpr std::size_t kTries = 16;
// Segments measured at most.
constexpr std::size_t kMeasured = 64;
// The hiss's variance in the `size` samples at y (their mean `mean`);
// *d is scratch.
double segment_hiss(const std::int32_t* y, std::size_t size, double mean, std::vector<double>* d) {
  // The predictor of a sample from the two before it that misses least
  // (by the median): tried from pairs of neighbouring samples across the
  // segment (those clear of a step give a clean signal's exactly), then
  // fitted by least squares to the samples it misses by at most twice
  // that.
  auto at = [&](std::size_t i) { return static_cast<double>(y[i]) - mean; };
  auto median_miss = [&](double a1, double a2) {
    d->clear();
    for (std::size_t i = 2; i < size; ++i) {
      d->push_back(std::abs(at(i) - a1 * at(i - 1) - a2 * at(i - 2)));
    }
    const auto mid = d->begin() + static_cast<std::ptrdiff_t>(d->size() / 2);
    std::nth_element(d->begin(), mid, d->end());
    return *mid;
  };
  // Holding the last sample and going on in a straight line first.
  double a1 = 1, a2 = 0;
  double miss = median_miss(1, 0);
  if (const double m = median_miss(2, -1); m < miss) {
    miss = m;
    a1 = 2;
    a2 = -1;
  }
  for (std::size_t t = 0; t < kTries; ++t) {
    const std::size_t i = 2 + t * (size - 3) / kTries;
    // x[i] = c1 x[i-1] + c2 x[i-2], x[i+1] = c1 x[i] + c2 x[i-1].
    const double det = at(i - 1) * at(i - 1) - at(i - 2) * at(i);
    if (std::abs(det) < 1e-6 * (at(i - 1) * at(i - 1) + at(i) * at(i)) || det == 0) continue;
    const double c1 = (at(i) * at(i - 1) - at(i - 2) * at(i + 1)) / det;
    const double c2 = (at(i - 1) * at(i + 1) - at(i) * at(i)) / det;
    if (std::abs(c1) > 4 || std::abs(c2) > 4) continue;
    const double m = median_miss(c1, c2);
    if (m < miss) {
      miss = m;
      a1 = c1;
      a2 = c2;
    }
  }
  {
    const double limit = 2 * miss + 1;
    double r11 = 0, r12 = 0, r22 = 0, r01 = 0, r02 = 0;
    for (std::size_t i = 2; i < size; ++i) {
      if (std::abs(at(i) - a1 * at(i - 1) - a2 * at(i - 2)) > limit) continue;
      r11 += at(i - 1) * at(i - 1);
      r12 += at(i - 1) * at(i - 2);
      r22 += at(i - 2) * at(i - 2);
      r01 += at(i) * at(i - 1);
      r02 += at(i) * at(i - 2);
    }
    const double det = r11 * r22 - r12 * r12;
    if (det > 1e-9 * r11 * r22 && det > 0) {
      const double c1 = (r01 * r22 - r02 * r12) / det;
      const double c2 = (r02 * r11 - r01 * r12) / det;
      const double m = median_miss(c1, c2);
      if (m < miss) {
        miss = m;
        a1 = c1;
        a2 = c2;
      }
    }
  }
  // The median magnitude of a normal variable is 0.6745 of its deviation;
  // the predictor passes white hiss with the power gain 1 + a1^2 + a2^2.
  const double sigma = miss / 0.6745;
  return sigma * sigma / (1 + a1 * a1 + a2 * a2);
}

}  // namespace

double hiss_share(std::span<const std::int32_t> x, std::int64_t segment, double quiet) {
  const auto size = static_cast<std::size_t>(std::max<std::int64_t>(segment, 8));
  struct figure {
    double variance, hiss;
  };
  // The segments' variances; of the louder half (the blocks, not the hiss
  // or lead-in between them), at most kMeasured spread evenly are measured.
  struct loud {
    std::size_t from;
    double mean, variance;
  };
  std::vector<loud> segments;
  for (std::size_t from = 0; from + size <= x.size(); from += size) {
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < from + size; ++i) {
      const auto v = static_cast<double>(x[i]);
      s1 += v;
      s2 += v * v;
    }
    const double n = static_cast<double>(size);
    const double variance = s2 / n - (s1 / n) * (s1 / n);
    if (variance >= quiet) segments.push_back({from, s1 / n, variance});
  }
  if (segments.empty()) return 0;
  std::vector<double> variances;
  for (const loud& l : segments) variances.push_back(l.variance);
  const auto middle = variances.begin() + static_cast<std::ptrdiff_t>(variances.size() / 2);
  std::nth_element(variances.begin(), middle, variances.end());
  std::erase_if(segments, [&](const loud& l) { return l.variance < *middle; });
  const std::size_t step = (segments.size() + kMeasured - 1) / kMeasured;
  std::vector<figure> figures;
  std::vector<double> d;
  for (std::size_t k = 0; k < segments.size(); k += step) {
    const double variance = segments[k].variance;
    figures.push_back(
        {variance, segment_hiss(x.data() + segments[k].from, size, segments[k].mean, &d)});
  }
  std::vector<double> shares;
  for (std::size_t k = 0; k < figures.size(); ++k) {
    const double signal = std::max(figures[k].variance - figures[k].hiss, 1e-30);
    shares.push_back(figures[k].hiss / signal);
  }
  const auto mid = shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2);
  std::nth_element(shares.begin(), mid, shares.end());
  return *mid;
}

double step_power(std::span<const std::int32_t> x) {
  if (x.size() < 2) return 0;
  double sum = 0;
  for (std::size_t i = 1; i < x.size(); ++i) {
    const double d = static_cast<double>(x[i]) - static_cast<double>(x[i - 1]);
    sum += d * d;
  }
  return sum / (2 * static_cast<double>(x.size() - 1));
}

}  // namespace decode
