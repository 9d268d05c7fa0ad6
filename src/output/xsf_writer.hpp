#pragma once
// The XSF structure file for the XCrySDen viewer: one CRYSTAL structure
// (lattice and Cartesian positions in angstrom) and one 3-D data grid holding
// the grid's values divided by the cell volume in cubic bohr.
#include <string_view>

#include "model/cell_header.hpp"
#include "model/density_grid.hpp"

namespace vox {

class OutputStream;

// Announces the file on the console `con`, then writes `D` with the cell and atoms
// of `h` to FNAME (trailing blanks dropped) + ".xsf" on stream 100, replacing
// any file of that name. A file that cannot be opened or written ends the run.
void ixcrysden(OutputStream& con, std::string_view FNAME, const CellHeader& h, const DensityGrid& D,
               const ThreadSettings& threads);

}  // namespace vox
