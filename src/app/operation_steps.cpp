/*
 * Holds the steps every operation is built from. readpair reads a density file's header, checks
 * its grid against an expected one, then fills newly allocated charge and magnetization grids.
 * read_main_file adds the information block. writegrid writes one grid in both viewer formats. All
 * of them work through the run's console, POTCAR words, thread settings and scratch pages.
 */
#include "app/operation_steps.hpp"

#include <string>

#include "input/grid_reader.hpp"
#include "input/header_reader.hpp"
#include "input/info_block.hpp"
#include "output/vasp_writer.hpp"
#include "output/xsf_writer.hpp"
#include "system/failure.hpp"
#include "system/text.hpp"

namespace vox {

namespace {

// Formats the dimensions for an error line, for example 40 x 40 x 60.
std::string grid_text(const std::int32_t NGRID[3]) {
  return std::to_string(NGRID[0]) + " x " + std::to_string(NGRID[1]) + " x " +
         std::to_string(NGRID[2]);
}

}  // namespace

void readpair(RunContext& run, std::string_view F, CellHeader& h, DensityPair& pair,
              const ExpectedGrid* expected) {
  iheader(run.console, run.potcar, F, h, run.threads);
  if (expected != nullptr) {
    bool same = true;
    // All three dimensions must match, so 40 x 40 x 60 against 40 x 40 x 61 is refused.
    for (int d = 0; d < 3; ++d) same = same && h.NGRID[d] == expected->NGRID[d];
    if (!same) {
      // Grids of different extents cannot be subtracted point by point.
      stop_with_error(std::string(trim_right(F)) + " has grid " + grid_text(h.NGRID) + ", " +
                      std::string(expected->fname) + " has grid " + grid_text(expected->NGRID) +
                      "!");
    }
  }
  // Allocation comes only after the check, so a mismatched file never gets grids; both grids take
  // the header's dimensions.
  allocate_grid(pair.CHG, h.NGRID, run.threads.scratch);
  allocate_grid(pair.SPN, h.NGRID, run.threads.scratch);
  idata(F, h.NGRID, h.NBLOCK, pair.CHG, pair.SPN, run.threads);
}

void read_main_file(RunContext& run, std::string_view F, CellHeader& h, DensityPair& pair,
                    const ExpectedGrid* expected) {
  readpair(run, F, h, pair, expected);
  iinfo(run.console, h, pair.CHG, pair.SPN, run.threads);
}

void writegrid(RunContext& run, std::string_view B, const CellHeader& h, const DensityGrid& D) {
  const std::string FNAME = pad_to(B);
  ixcrysden(run.console, FNAME, h, D, run.threads);
  ivaspview(run.console, FNAME, h, D, run.threads);
}

}  // namespace vox
