#include "app/plane_average.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include "app/operation_steps.hpp"
#include "model/cell_geometry.hpp"
#include "model/plane_sums.hpp"
#include "system/allocation.hpp"
#include "system/failure.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

void plane_average(RunContext& run, std::string_view FNAME) {
  CellHeader h;
  DensityPair p;
  read_main_file(run, FNAME, h, p);

  // The profile: heights in row 1, plane averages over the volume in row 2.
  const std::int32_t n3 = h.NGRID[2] > 0 ? h.NGRID[2] : 0;
  PageArray<double> XYCHG =
      allocate_doubles({2, static_cast<std::uint64_t>(n3)}, run.threads.scratch);

  // The signed volume, and the area of the face spanned by the first two
  // lattice vectors: the height of the cell over that face is their quotient.
  const auto& A = h.A;
  const double s = h.SCALE;
  const double VOLUME = cell_volume(h);
  const double x = A[1][2] * A[0][1] - A[1][1] * A[0][2];
  const double y = A[0][2] * A[1][0] - A[1][2] * A[0][0];
  const double z = A[0][0] * A[1][1] - A[0][1] * A[1][0];
  const double AREA = std::sqrt((x * x + y * y) + z * z) * (s * s);
  const double HEIGHT = VOLUME / AREA;

  // Points per plane, formed in 64 bits.
  const double n = static_cast<double>(static_cast<std::int64_t>(h.NGRID[0]) * h.NGRID[1]);
  const std::size_t plane = p.CHG.n1 * p.CHG.n2;
  const double* c = p.CHG.begin();
  // Each plane's entry depends on that plane alone.
  for_each_plane(static_cast<std::size_t>(n3), plane, run.threads, [&](std::size_t i) {
    const double sum = plane_sum(c + i * plane, plane);
    XYCHG[2 * i] = (static_cast<double>(i + 1) * HEIGHT) / static_cast<double>(n3);
    XYCHG[2 * i + 1] = (sum / n) / VOLUME;
  });
  release_grid(p.CHG);
  release_grid(p.SPN);

  OutputStream out(kPlaneStream, "CHGPLANE", run.threads.scratch);
  write_texts(run.console, {"Writing to CHGPLANE file, please wait..."});
  for (std::size_t k = 0; k < static_cast<std::size_t>(n3); ++k)
    write_line(out, "(2F12.6)", {XYCHG[2 * k], XYCHG[2 * k + 1]});
  out.close();
}

}  // namespace vox
