#pragma once
// The steps every operation is built from: reading a density file into a
// pair of grids, and writing a grid as the two viewer files.
#include <cstdint>
#include <string_view>

#include "app/run_context.hpp"
#include "model/cell_header.hpp"
#include "model/density_grid.hpp"

namespace vox {

// The grid dimensions the later files of a difference must have: those of
// the first file read, named `fname`.
struct ExpectedGrid {
  const std::int32_t* NGRID;
  std::string_view fname;
};

// Reads the density file F into the header and the pair: header, size check
// and allocation of the charge grid and then of the magnetization grid, grid
// reader. When `expected` is given (a difference's later files) and the
// header's grid dimensions differ from it, the run ends before allocating.
void readpair(RunContext& run, std::string_view F, CellHeader& h, DensityPair& pair,
              const ExpectedGrid* expected = nullptr);

// readpair, then the information block of that file: how an operation
// reads its main (or full-system) file.
void read_main_file(RunContext& run, std::string_view F, CellHeader& h, DensityPair& pair,
                    const ExpectedGrid* expected = nullptr);

// Writes grid D under base name B as B.xsf and then B.vasp, with the
// structure of the header.
void writegrid(RunContext& run, std::string_view B, const CellHeader& h, const DensityGrid& D);

}  // namespace vox
