#include "common/density_grid.hpp"

#include <new>

#include "common/failure.hpp"

namespace vox {

void allocate_grid(DensityGrid& grid, const std::int32_t NGRID[3]) {
  std::size_t ext[3];
  for (int d = 0; d < 3; ++d) ext[d] = NGRID[d] > 0 ? static_cast<std::size_t>(NGRID[d]) : 0;
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(ext[0], ext[1], &bytes) ||
      __builtin_mul_overflow(bytes, ext[2], &bytes) ||
      __builtin_mul_overflow(bytes, sizeof(double), &bytes)) {
    fail_allocation();
  }
  double* p = new (std::nothrow) double[bytes / sizeof(double) + (bytes == 0 ? 1 : 0)];
  if (p == nullptr) fail_allocation();
  grid.data.reset(p);
  grid.n1 = ext[0];
  grid.n2 = ext[1];
  grid.n3 = ext[2];
}

void release_grid(DensityGrid& grid) {
  grid.data.reset();
  grid.n1 = grid.n2 = grid.n3 = 0;
}

}  // namespace vox
