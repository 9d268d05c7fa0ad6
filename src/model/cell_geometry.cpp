/*
 * Computes the lattice triple product in a fixed evaluation order and multiplies it by the scale
 * three times to give the signed cell volume.
 */
#include "model/cell_geometry.hpp"

namespace vox {

double lattice_triple_product(const double (&A)[3][3]) {
  return ((A[1][1] * A[2][2] - A[1][2] * A[2][1]) * A[0][0] +
          (A[1][2] * A[2][0] - A[2][2] * A[1][0]) * A[0][1]) +
         (A[2][1] * A[1][0] - A[1][1] * A[2][0]) * A[0][2];
}

double cell_volume(const CellHeader& h) {
  return ((lattice_triple_product(h.A) * h.SCALE) * h.SCALE) * h.SCALE;
}

}  // namespace vox
