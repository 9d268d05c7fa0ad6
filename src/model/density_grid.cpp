/*
 * Sizes, pre-touches, zeroes and frees density grids; allocate_grid sets the extents that size(),
 * begin() and the other routines rely on, and release_grid returns them to zero.
 */
#include "model/density_grid.hpp"

#include <algorithm>

#include "system/allocation.hpp"
#include "system/parallelism.hpp"

namespace vox {

void allocate_grid(DensityGrid& grid, const std::int32_t NGRID[3], ScratchPages* scratch) {
  std::uint64_t ext[3];
  // Clamps a negative dimension to 0, so the grid is empty instead of taking a huge unsigned
  // extent.
  for (int d = 0; d < 3; ++d) ext[d] = NGRID[d] > 0 ? static_cast<std::uint64_t>(NGRID[d]) : 0;
  grid.data = allocate_doubles({ext[0], ext[1], ext[2]}, scratch);
  grid.n1 = static_cast<std::size_t>(ext[0]);
  grid.n2 = static_cast<std::size_t>(ext[1]);
  grid.n3 = static_cast<std::size_t>(ext[2]);
}

void touch_grid_pages(DensityGrid& grid, std::uint64_t values, const ThreadSettings& threads) {
  // With one worker the filling touches each page itself, so a separate sweep would only add work.
  if (threads.workers <= 1) return;
  double* d = grid.begin();
  // A 4096-byte page holds 512 doubles, so writing one value every 512 touches each page in the
  // range.
  constexpr std::size_t kPageValues = 4096 / sizeof(double);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(grid.size(), values));
  run_ranges(n, threads, [d](std::size_t first, std::size_t last) {
    // The storage holds nothing yet: any value will do.
    for (std::size_t i = first; i < last; i += kPageValues) d[i] = 0.0;
    if (first < last) d[last - 1] = 0.0;  // the last page, which the steps may pass over
  });
}

void zero_grid(DensityGrid& grid, const ThreadSettings& threads) {
  double* d = grid.begin();
  run_ranges(grid.size(), threads,
             [d](std::size_t first, std::size_t last) { std::fill(d + first, d + last, 0.0); });
}

void release_grid(DensityGrid& grid) {
  grid.data.reset();
  grid.n1 = grid.n2 = grid.n3 = 0;
}

}  // namespace vox
