/*
 * Multiplies the counts into a checked byte size and returns an array of that many doubles,
 * calling fail_allocation on overflow, oversize or failed memory.
 */
#include "common/allocation.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include "common/failure.hpp"

namespace vox {

std::unique_ptr<double[]> allocate_doubles(std::initializer_list<std::uint64_t> counts) {
  std::uint64_t bytes = 0;
  // Any zero count skips the products, so {0, 2^62, 2^62} gives 0 bytes instead of overflowing.
  if (std::find(counts.begin(), counts.end(), std::uint64_t{0}) == counts.end()) {
    bytes = sizeof(double);
    for (std::uint64_t n : counts) {
      if (__builtin_mul_overflow(bytes, n, &bytes)) fail_allocation();
    }
  }
  if (bytes > std::numeric_limits<std::size_t>::max()) fail_allocation();
  const std::size_t n = static_cast<std::size_t>(bytes / sizeof(double));
  // One double is requested when n is 0, so the pointer stays non-null.
  double* p = new (std::nothrow) double[n == 0 ? 1 : n];
  if (p == nullptr) fail_allocation();
  return std::unique_ptr<double[]>(p);
}

}  // namespace vox
