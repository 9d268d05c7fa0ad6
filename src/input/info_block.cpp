#include "input/info_block.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "model/cell_geometry.hpp"
#include "model/plane_sums.hpp"
#include "system/text.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// The four sums of the information block over all points of `planes`
// planes (constant third index) of `plane` points each: of the charge, of the
// magnetization, and of their element-wise sum and difference. Each plane's
// four sums are formed on their own (on several threads for a large grid)
// and added to the running totals plane after plane, in the order of the
// planes, so the totals do not depend on the number of threads.
std::array<double, 4> grid_sums(const double* c, const double* s, std::size_t plane,
                                std::size_t planes, const ThreadSettings& threads) {
  std::array<double, 4> total{0.0, 0.0, 0.0, 0.0};
  if (plane == 0) return total;         // no point at all, however many planes
  constexpr std::size_t kRound = 1024;  // planes whose sums are held at once
  std::vector<std::array<double, 4>> sums(std::min(planes, kRound));
  for (std::size_t first = 0; first < planes; first += kRound) {
    const std::size_t count = std::min(kRound, planes - first);
    for_each_plane(count, plane, threads, [&](std::size_t k) {
      const std::size_t at = (first + k) * plane;
      sums[k] = {plane_sum(c + at, plane), plane_sum(s + at, plane),
                 plane_sum_of_sums(c + at, s + at, plane),
                 plane_sum_of_differences(c + at, s + at, plane)};
    });
    for (std::size_t k = 0; k < count; ++k) {
      for (std::size_t j = 0; j < 4; ++j) total[j] += sums[k][j];
    }
  }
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

void iinfo(OutputStream& con, const CellHeader& h, const DensityGrid& CHG, const DensityGrid& SPN,
           const ThreadSettings& threads) {
  const double n = point_count(h.NGRID);

  const double* c = CHG.begin();
  const double* s = SPN.begin();
  const std::size_t plane = CHG.n1 * CHG.n2;
  const std::size_t planes = CHG.n3;
  const auto [sum_chg, sum_spn, sum_up, sum_down] = grid_sums(c, s, plane, planes, threads);
  const double total = sum_chg / n;
  const double magnetization = sum_spn / n;
  const double up = (sum_up / n) * 0.5;
  const double down = (sum_down / n) * 0.5;
  const double volume = cell_volume(h);

  // The species list, five columns per name; a 17th name overflows it.
  const std::string layout = build_layout(h.NSPEC, "A5)");
  std::vector<std::string_view> names;
  for (std::int32_t i = 0; i < h.NSPEC; ++i)
    names.push_back(trim_right(trim_left(h.SPECS[static_cast<std::size_t>(i)])));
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
