/*
 * Sums grid planes in a fixed four-way interleaved order and spreads per-plane work over threads;
 * for_each_plane hands each plane index to a callback, which can call these sum helpers.
 */
#include "model/plane_sums.hpp"

#include <algorithm>

#include "system/parallelism.hpp"

namespace vox {

namespace {

// The interleaved sum of value(0) .. value(n - 1).
template <class Value>
double interleaved_sum(std::size_t n, Value value) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    s0 += value(i);
    s1 += value(i + 1);
    s2 += value(i + 2);
    s3 += value(i + 3);
  }
  // With n = 6, s0 takes values 0, 4 and 5, s1 takes 1, s2 takes 2 and s3 takes 3.
  for (; i < n; ++i) s0 += value(i);
  return (s0 + s1) + (s2 + s3);
}

}  // namespace

void for_each_plane(std::size_t planes, std::size_t plane_points, const ThreadSettings& threads,
                    FunctionRef<void(std::size_t)> each_plane) {
  // Threads are used only when there are at least two non-empty planes and their total points
  // reach min_shared_elements.
  const bool large =
      plane_points > 0 && planes >= 2 && planes * plane_points >= threads.min_shared_elements;
  const unsigned workers = large ? threads.workers : 1;
  // A few runs of consecutive planes per thread.
  const std::size_t items = std::min<std::size_t>(planes, 4 * std::size_t{workers});
  run_items(items, workers, [&](std::size_t i) {
    for (std::size_t k = part_start(planes, items, i), last = part_start(planes, items, i + 1);
         k < last; ++k) {
      each_plane(k);
    }
  });
}

double plane_sum(const double* values, std::size_t n) {
  return interleaved_sum(n, [values](std::size_t i) { return values[i]; });
}

double plane_sum_of_sums(const double* a, const double* b, std::size_t n) {
  return interleaved_sum(n, [a, b](std::size_t i) { return a[i] + b[i]; });
}

double plane_sum_of_differences(const double* a, const double* b, std::size_t n) {
  return interleaved_sum(n, [a, b](std::size_t i) { return a[i] - b[i]; });
}

}  // namespace vox
