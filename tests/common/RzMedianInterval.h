// The median of a benchmark's per-run figures and its 95 % confidence
// interval, shared by the benchmarks that take turns between two sides and
// report the median of their per-turn ratios.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace rztest {

struct Interval {
  double low, high;
};

// The ranks round the median that bound its 95 % interval: the count of
// figures below the true median is binomial (n, 1/2), 1.96 of its standard
// deviations sqrt(n) / 2 either side. No assumption about their spread.
inline Interval MedianInterval(const std::vector<double>& sorted) {
  const int n = (int)sorted.size();
  const int reach = (int)std::ceil(1.96 * std::sqrt((double)n) / 2.0);
  const int low = std::max(0, n / 2 - reach), high = std::min(n - 1, n / 2 + reach);
  return {sorted[(size_t)low], sorted[(size_t)high]};
}

inline double Median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }

}  // namespace rztest
