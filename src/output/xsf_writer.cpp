#include "output/xsf_writer.hpp"

#include <cstddef>
#include <memory>
#include <string>

#include "model/cell_geometry.hpp"
#include "output/viewer_common.hpp"
#include "system/allocation.hpp"
#include "system/failure.hpp"
#include "system/text.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// Bohr per angstrom as the single-precision constant 1.889726 widened to
// double: the rounding to single precision is part of the value the volumes
// are computed with.
constexpr double kBohrPerAngstrom = static_cast<double>(1.889726f);

// Signed cell volume in cubic bohr: the lattice triple product times the
// cube of SCALE in bohr, t = SCALE * bohr per angstrom cubed as (t * t) * t
// before it multiplies (unlike cell_volume, which applies SCALE three
// times). No absolute value: a left-handed lattice or a negative scale gives
// a negative volume.
double volume_bohr3(const CellHeader& h) {
  const double t = h.SCALE * kBohrPerAngstrom;
  return lattice_triple_product(h.A) * ((t * t) * t);
}

// Lattice vector i in angstrom, as a (3F12.6) line.
void write_scaled_vector(OutputStream& out, const CellHeader& h, int i) {
  write_line(out, "(3F12.6)", {h.SCALE * h.A[i][0], h.SCALE * h.A[i][1], h.SCALE * h.A[i][2]});
}

}  // namespace

void ixcrysden(OutputStream& con, std::string_view FNAME, const CellHeader& h, const DensityGrid& D,
               const ThreadSettings& threads) {
  const double VOLUME_BOHR3 = volume_bohr3(h);

  write_texts(con, {"Writing to XCrySDen file, please wait..."});

  // Cartesian positions in angstrom, x y z per atom, computed before the
  // file is opened (a failed allocation must leave no file behind). The
  // coordinates are fractional along the lattice vectors, the scale applied
  // last.
  const auto& A = h.A;
  const std::size_t natoms = h.COORD.size();
  PageArray<double> r = allocate_doubles({natoms, 3}, threads.scratch);
  for (std::size_t n = 0; n < natoms; ++n) {
    const auto& c = h.COORD[n];
    for (int j = 0; j < 3; ++j) {
      r[3 * n + static_cast<std::size_t>(j)] =
          ((c[0] * A[0][j] + c[1] * A[1][j]) + c[2] * A[2][j]) * h.SCALE;
    }
  }

  std::string name(trim_right(FNAME));
  name += ".xsf";
  OutputStream out(kViewerStream, name, threads.scratch);

  // "#" and the title of 80, cut to 40 columns.
  std::string title = "#" + pad_to(h.SNAME);
  write_line(out, "(A40)", {title});
  write_texts(out, {});
  write_line(out, "(A7)", {"CRYSTAL"});
  write_line(out, "(A7)", {"PRIMVEC"});
  for (int i = 0; i < 3; ++i) write_scaled_vector(out, h, i);
  write_line(out, "(A9)", {"PRIMCOORD"});
  write_line(out, "(I3,1X,A1)", {h.NATOMS, "1"});

  // Atoms species by species: the atoms of species s follow those of the
  // species before it. The label is the trimmed name and ":" in an A3 field.
  std::size_t offset = 0;
  for (std::int32_t s = 0; s < h.NSPEC; ++s) {
    std::string label(trim_right(h.SPECS[static_cast<std::size_t>(s)]));
    label += ':';
    const std::int32_t count = h.NSATOMS[static_cast<std::size_t>(s)];
    for (std::int32_t m = 0; m < count; ++m) {
      const double* p = &r[3 * (offset + static_cast<std::size_t>(m))];
      write_line(out, "(A3,1X,3F12.6)", {label, p[0], p[1], p[2]});
    }
    offset += static_cast<std::size_t>(count);
  }

  write_texts(out, {});
  write_line(out, "(A23)", {"BEGIN_BLOCK_DATAGRID_3D"});
  write_line(out, "(A10)", {"3D Density"});
  write_line(out, "(A17)", {"BEGIN_DATAGRID_3D"});
  write_line(out, "(3I5)", {h.NGRID[0], h.NGRID[1], h.NGRID[2]});
  write_line(out, "(3F12.6)", {0.0, 0.0, 0.0});
  for (int i = 0; i < 3; ++i) write_scaled_vector(out, h, i);
  // Densities per cubic bohr: each stored value divided by the volume as it
  // is written, straight from the grid.
  write_reals_divided(out, D.begin(), viewer::value_count(h.NGRID, D), VOLUME_BOHR3, threads);
  write_line(out, "(A15)", {"END_DATAGRID_3D"});
  write_line(out, "(A21)", {"END_BLOCK_DATAGRID_3D"});
  out.close();
}

}  // namespace vox
