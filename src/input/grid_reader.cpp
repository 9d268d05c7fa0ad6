#include "input/grid_reader.hpp"

#include <cmath>
#include <string>

#include "input/header_reader.hpp"
#include "system/failure.hpp"
#include "system/parallelism.hpp"
#include "system/text.hpp"
#include "text_io/freeform_reader.hpp"
#include "text_io/input_stream.hpp"

namespace vox {

namespace {

// Passes over lines until one whose first 40 columns, trailing blanks
// dropped, equal the grid marker. The end of the file ends the run.
void find_grid_line(InputStream& in, std::string_view marker) {
  char TMP[40];
  for (;;) {
    if (!in.read_line_prefix(TMP, sizeof TMP)) fail(kEndOfFile, in.number(), in.path());
    if (trim_right(std::string_view(TMP, sizeof TMP)) == marker) return;
  }
}

void read_block(InputStream& in, std::string_view marker, DensityGrid& grid,
                const ThreadSettings& threads) {
  find_grid_line(in, marker);
  // Pages are touched ahead only as far as the rest of the file could fill
  // them with values of 16 bytes (grid blocks are written with 17 or more
  // per value), so that a file claiming a grid far larger than it holds
  // costs no more memory than half its size; values beyond that meet their
  // pages as they come.
  touch_grid_pages(grid, in.bytes_left() / 16, threads);
  read_reals(in, grid.data.get(), grid.size(), threads);
}

}  // namespace

void idata(std::string_view fname, const std::int32_t NGRID[3], std::int32_t NBLOCK,
           DensityGrid& CHG, DensityGrid& SPN, const ThreadSettings& threads) {
  InputStream in(kDensityStream, trim_right(fname), threads.scratch);
  std::string GRID = grid_marker(NGRID);

  read_block(in, GRID, CHG, threads);
  if (NBLOCK == 1) {
    zero_grid(SPN, threads);
    return;
  }
  if (NBLOCK == 2) {
    read_block(in, GRID, SPN, threads);
    return;
  }
  // Blocks 2 to 4 are the components of the magnetization vector; each
  // temporary is created just before its block is searched for.
  DensityGrid MAGX, MAGY, MAGZ;
  allocate_grid(MAGX, NGRID, threads.scratch);
  read_block(in, GRID, MAGX, threads);
  allocate_grid(MAGY, NGRID, threads.scratch);
  read_block(in, GRID, MAGY, threads);
  allocate_grid(MAGZ, NGRID, threads.scratch);
  read_block(in, GRID, MAGZ, threads);
  const double* x = MAGX.begin();
  const double* y = MAGY.begin();
  const double* z = MAGZ.begin();
  double* m = SPN.begin();
  run_ranges(SPN.size(), threads, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i)
      m[i] = std::sqrt((x[i] * x[i] + y[i] * y[i]) + z[i] * z[i]);
  });
  release_grid(MAGX);
  release_grid(MAGY);
  release_grid(MAGZ);
}

}  // namespace vox
