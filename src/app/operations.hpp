#pragma once
// The operations of the program and the two steps they are built from.
#include <string>
#include <string_view>

#include "app/command_line.hpp"
#include "common/cell_header.hpp"
#include "common/density_grid.hpp"

namespace vox {

struct FileNames {
  std::string FNAME;   // the main or full-system file
  std::string FNAME1;  // first part file of a difference
  std::string FNAME2;  // second part file of a difference
};

// Runs the operation of `mode` (any mode but Help) to the release of its
// last grid.
void run_mode(RunMode mode, const FileNames& names);

// Reads the density file F into the header and the pair: header, size check
// and allocation of the charge grid and then of the magnetization grid, grid
// reader. When `expected` is given (a difference's later files) and the
// header's grid dimensions differ from it, the run ends before allocating.
struct ExpectedGrid {
  const std::int32_t* NGRID;
  std::string_view fname;
};
void readpair(std::string_view F, CellHeader& h, DensityPair& pair,
              const ExpectedGrid* expected = nullptr);

// Writes grid D under base name B as B.xsf and then B.vasp, with the
// structure of the header.
void writegrid(std::string_view B, const CellHeader& h, const DensityGrid& D);

// The planar-average profile along the third lattice vector into "CHGPLANE".
void plane_average(const FileNames& names);

}  // namespace vox
