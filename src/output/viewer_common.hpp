#pragma once
// Small helpers shared by the two viewer-file writers.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "model/density_grid.hpp"

namespace vox::viewer {

// Number of values written for the grid line NGRID: N1 * N2 * N3 with a
// negative dimension counting as 0. The caller sized `D` from the same NGRID;
// the count is still bounded by the grid so that nothing is read past it.
inline std::size_t value_count(const std::int32_t NGRID[3], const DensityGrid& D) {
  std::uint64_t n = 1;
  for (int i = 0; i < 3; ++i) n *= static_cast<std::uint64_t>(std::max<std::int32_t>(NGRID[i], 0));
  return static_cast<std::size_t>(std::min<std::uint64_t>(n, D.size()));
}

}  // namespace vox::viewer
