#pragma once
// Volumes of the cell spanned by the lattice rows of a header.
#include "model/cell_header.hpp"

namespace vox {

// The triple product a1 . (a2 x a3) of the unscaled lattice rows, with Aij
// component j of row i, evaluated as
//   ((A22*A33 - A23*A32)*A11 + (A23*A31 - A33*A21)*A12) + (A32*A21 - A22*A31)*A13:
// each difference formed as written and then multiplied, the first two
// terms added before the third. The bits of every volume the program prints
// or divides by follow from this order.
double lattice_triple_product(const double (&A)[3][3]);

// The signed cell volume in cubic angstrom: the triple product times SCALE,
// that times SCALE, and that times SCALE again (not times a cube formed
// first). No absolute value: a left-handed lattice or a negative scale gives
// a negative volume.
double cell_volume(const CellHeader& h);

}  // namespace vox
