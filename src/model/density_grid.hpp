#pragma once
// Density grids: N1 x N2 x N3 doubles, first index fastest, then the second,
// then the third (the order of the file). Values are as stored in the file.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "system/allocation.hpp"
#include "system/parallelism.hpp"

namespace vox {

struct DensityGrid {
  std::size_t n1 = 0, n2 = 0, n3 = 0;  // extents; a negative dimension counts as 0
  PageArray<double> data;              // zeros from the system until filled

  std::size_t size() const { return n1 * n2 * n3; }
  // Element (i, j, k), indices from 1.
  double& at(std::size_t i, std::size_t j, std::size_t k) {
    return data[(i - 1) + n1 * ((j - 1) + n2 * (k - 1))];
  }
  double at(std::size_t i, std::size_t j, std::size_t k) const {
    return data[(i - 1) + n1 * ((j - 1) + n2 * (k - 1))];
  }
  double* begin() { return data.get(); }
  double* end() { return data.get() + size(); }
  const double* begin() const { return data.get(); }
  const double* end() const { return data.get() + size(); }
};

// The charge grid and the magnetization grid of one density file.
struct DensityPair {
  DensityGrid CHG;
  DensityGrid SPN;
};

// Allocates `grid` with the extents NGRID (a negative dimension counts as 0),
// without filling it, through allocate_doubles: a byte size N1 * N2 * N3 * 8
// that does not fit in a size_t (32 bits in the i386 build, 64 bits in the
// x86-64 build), or memory that cannot be had, ends the run with "Failed to
// allocate data!", after the run's scratch pages (`scratch`) have been given
// back and the allocation tried again.
void allocate_grid(DensityGrid& grid, const std::int32_t NGRID[3], ScratchPages* scratch = nullptr);

// Touches the pages of the grid's first `values` values (all of them when
// the grid is smaller), on the run's threads, before the grid is filled.
// Fresh pages are costly to supply on first touch; touched in one sweep,
// they come in parallel, where otherwise the one thread whose share of the
// filling meets a new page stalls the others that wait for it. With one
// thread it does nothing: the filling then touches each page once.
void touch_grid_pages(DensityGrid& grid, std::uint64_t values, const ThreadSettings& threads);

// Sets every value of the grid to zero (on the run's threads when large).
void zero_grid(DensityGrid& grid, const ThreadSettings& threads);

// Releases the grid's memory.
void release_grid(DensityGrid& grid);

}  // namespace vox
