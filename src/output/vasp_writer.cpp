#include "output/vasp_writer.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "output/viewer_common.hpp"
#include "system/failure.hpp"
#include "system/text.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

void ivaspview(OutputStream& con, std::string_view FNAME, const CellHeader& h, const DensityGrid& D,
               const ThreadSettings& threads) {
  write_texts(con, {"Writing to VASPVIEW file, please wait..."});

  std::string name(trim_right(FNAME));
  name += ".vasp";
  OutputStream out(kViewerStream, name, threads.scratch);

  std::string title = pad_to(h.SNAME);
  write_line(out, "(A40)", {title});
  write_line(out, "(1X,F12.8)", {h.SCALE});
  for (int i = 0; i < 3; ++i) {
    write_line(out, "(1X,3F12.6)", {h.A[i][0], h.A[i][1], h.A[i][2]});
  }

  // Species names left-adjusted and trimmed, one A5 field each; the counts
  // one I6 field each. With no species both lines are empty.
  const std::size_t nspec = static_cast<std::size_t>(std::max<std::int32_t>(h.NSPEC, 0));
  std::vector<FieldValue> names;
  std::vector<FieldValue> counts;
  names.reserve(nspec);
  counts.reserve(nspec);
  for (std::size_t s = 0; s < nspec; ++s) {
    names.emplace_back(trim_right(trim_left(h.SPECS[s])));
    counts.emplace_back(h.NSATOMS[s]);
  }
  write_line(out, build_layout(h.NSPEC, "A5)"), names);
  write_line(out, build_layout(h.NSPEC, "I6)"), counts);

  // The coordinates are written as stored, under "Direct" whatever the
  // density file's coordinate mode was.
  write_line(out, "(A6)", {"Direct"});
  for (const auto& c : h.COORD) write_line(out, "(3F10.6)", {c[0], c[1], c[2]});

  write_texts(out, {});
  write_line(out, "(3I5)", {h.NGRID[0], h.NGRID[1], h.NGRID[2]});
  write_reals(out, D.begin(), viewer::value_count(h.NGRID, D), threads);
  out.close();
}

}  // namespace vox
