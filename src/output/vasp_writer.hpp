#pragma once
// The VASP-style grid file: the cell, the atoms and the grid laid out like the
// header and first grid block of a density file, all values as stored.
#include <string_view>

#include "model/cell_header.hpp"
#include "model/density_grid.hpp"

namespace vox {

class OutputStream;

// Announces the file on the console `con`, then writes `D` with the cell and atoms
// of `h` to FNAME (trailing blanks dropped) + ".vasp" on stream 100, replacing
// any file of that name. A file that cannot be opened or written ends the run.
void ivaspview(OutputStream& con, std::string_view FNAME, const CellHeader& h, const DensityGrid& D,
               const ThreadSettings& threads);

}  // namespace vox
