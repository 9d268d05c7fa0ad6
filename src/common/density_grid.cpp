/*
 * Allocates a density grid's storage from three signed extents and releases it, keeping n1, n2 and
 * n3 in step with the data.
 */
#include "common/density_grid.hpp"

#include "common/allocation.hpp"

namespace vox {

void allocate_grid(DensityGrid& grid, const std::int32_t NGRID[3]) {
  std::uint64_t ext[3];
  // Negative or zero extents become 0, so NGRID {4, -1, 2} gives extents {4, 0, 2}.
  for (int d = 0; d < 3; ++d) ext[d] = NGRID[d] > 0 ? static_cast<std::uint64_t>(NGRID[d]) : 0;
  grid.data = allocate_doubles({ext[0], ext[1], ext[2]});
  grid.n1 = static_cast<std::size_t>(ext[0]);
  grid.n2 = static_cast<std::size_t>(ext[1]);
  grid.n3 = static_cast<std::size_t>(ext[2]);
}

void release_grid(DensityGrid& grid) {
  grid.data.reset();
  grid.n1 = grid.n2 = grid.n3 = 0;
}

}  // namespace vox
