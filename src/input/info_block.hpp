#pragma once
// The information block: a summary of the operation's main density file.
#include "model/cell_header.hpp"
#include "model/density_grid.hpp"

namespace vox {

class OutputStream;

// Prints the sixteen lines of the block on `con` for the header `h` and the
// file's grids. More than 16 species end the run (failure 66) before any
// line.
void iinfo(OutputStream& con, const CellHeader& h, const DensityGrid& CHG, const DensityGrid& SPN,
           const ThreadSettings& threads);

}  // namespace vox
