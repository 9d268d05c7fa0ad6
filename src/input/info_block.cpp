#include "input/info_block.hpp"

#include <string>
#include <vector>

#include "common/cell_geometry.hpp"
#include "common/fixed_format.hpp"
#include "common/freeform_writer.hpp"
#include "common/output_stream.hpp"
#include "common/plane_sums.hpp"
#include "common/text.hpp"

namespace vox {

namespace {

// The sum over all points of `planes` planes (constant third index) of
// `plane` points each: the sum of each plane, plane_sum_at(offset of its
// first point), is added to the running total at the end of the plane.
template <class PlaneSum>
double grid_sum(std::size_t plane, std::size_t planes, PlaneSum plane_sum_at) {
  double total = 0.0;
  if (plane == 0) return total;  // no point at all, however many planes
  for (std::size_t k = 0; k < planes; ++k) total += plane_sum_at(k * plane);
  return total;
}

// The point count that divides the four sums: N1 * N2 * N3, signed, formed
// in 64 bits (large grids overflow 32). N1 * N2 always fits. A product
// beyond 64 bits needs a negative dimension, since no grid that large is
// ever allocated; such a file's grids are empty, every sum is 0 and the
// count decides no more than the sign of a zero: it is then formed in
// double.
double point_count(const std::int32_t NGRID[3]) {
  const std::int64_t plane = std::int64_t{NGRID[0]} * NGRID[1];
  std::int64_t points = 0;
  if (__builtin_mul_overflow(plane, std::int64_t{NGRID[2]}, &points)) {
    return static_cast<double>(plane) * NGRID[2];
  }
  return static_cast<double>(points);
}

}  // namespace

void iinfo(OutputStream& con, const CellHeader& h, const DensityGrid& CHG, const DensityGrid& SPN) {
  const double n = point_count(h.NGRID);

  const double* c = CHG.begin();
  const double* s = SPN.begin();
  const std::size_t plane = CHG.n1 * CHG.n2;
  const std::size_t planes = CHG.n3;
  // The four sums, plane by plane; `at` is the offset of a plane's first point.
  const double sum_chg =
      grid_sum(plane, planes, [&](std::size_t at) { return plane_sum(c + at, plane); });
  const double sum_spn =
      grid_sum(plane, planes, [&](std::size_t at) { return plane_sum(s + at, plane); });
  const double sum_up = grid_sum(
      plane, planes, [&](std::size_t at) { return plane_sum_of_sums(c + at, s + at, plane); });
  const double sum_down = grid_sum(plane, planes, [&](std::size_t at) {
    return plane_sum_of_differences(c + at, s + at, plane);
  });
  const double total = sum_chg / n;
  const double magnetization = sum_spn / n;
  const double up = (sum_up / n) * 0.5;
  const double down = (sum_down / n) * 0.5;
  const double volume = cell_volume(h);

  // The species list, five columns per name; a 17th name overflows it.
  const std::string layout = build_layout(h.NSPEC, "A5)");
  std::vector<std::string_view> names;
  for (std::int32_t i = 0; i < h.NSPEC; ++i) names.push_back(trim_right(trim_left(h.SPECS[static_cast<std::size_t>(i)])));
  std::vector<FieldValue> items(names.begin(), names.end());
  std::string SPECLIST(kText80, ' ');
  write_text80(SPECLIST, "SPECLIST", layout, items);

  const char* quantity = "(1X,A17,1X,F8.3,1X,A11)";
  const char* lattice = "(1X,A17,1X,F6.3,1X,F6.3,1X,F6.3)";
  const double S = h.SCALE;
  const auto& A = h.A;
  write_texts(con, {});
  write_texts(con, {"System name     = ", trim_right(h.SNAME)});
  write_texts(con, {"Species         = ", trim_right(SPECLIST)});
  write_line(con, "(1X,A17,1X,I4)", {"Number species  = ", h.NSPEC});
  write_line(con, "(1X,A17,1X,I4)", {"Number atoms    = ", h.NATOMS});
  write_line(con, quantity, {"Magnetization   = ", magnetization, "  magnetons"});
  write_line(con, quantity, {"Total charge    = ", total, "  electrons"});
  write_line(con, quantity, {"       ...up    = ", up, "  electrons"});
  write_line(con, quantity, {"     ...down    = ", down, "  electrons"});
  write_line(con, quantity, {"Scale const.    = ", S, "  angstroms"});
  write_line(con, quantity, {"Unitcell volume = ", volume, "angstroms^3"});
  write_line(con, lattice, {"                  ", S * A[0][0], S * A[0][1], S * A[0][2]});
  write_line(con, lattice, {"Lattice vector  = ", S * A[1][0], S * A[1][1], S * A[1][2]});
  write_line(con, lattice, {"                  ", S * A[2][0], S * A[2][1], S * A[2][2]});
  write_line(con, "(1X,A17,2X,I3,A5,I3,A5,I3)",
             {"The FFT grid    = ", h.NGRID[0], "  x  ", h.NGRID[1], "  x  ", h.NGRID[2]});
  write_texts(con, {});
}

}  // namespace vox
