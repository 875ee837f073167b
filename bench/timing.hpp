#pragma once
// Medians for the benchmark programs: the middle of several timed runs, so
// one slow run on a busy machine does not set the figure.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zv::bench {

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Milliseconds of fn, the median of runs calls.
inline double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return median(std::move(ms));
}

}  // namespace zv::bench
