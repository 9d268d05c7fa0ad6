#include "app/operations.hpp"

#include <string>

#include "common/failure.hpp"
#include "common/text.hpp"
#include "input/grid_reader.hpp"
#include "input/header_reader.hpp"
#include "input/info_block.hpp"
#include "output/vasp_writer.hpp"
#include "output/xsf_writer.hpp"

namespace vox {

namespace {

std::string grid_text(const std::int32_t NGRID[3]) {
  return std::to_string(NGRID[0]) + " x " + std::to_string(NGRID[1]) + " x " +
         std::to_string(NGRID[2]);
}

// -c and -s: the charge or the magnetization grid as stored.
void density(const FileNames& names, bool spin) {
  CellHeader h;
  DensityPair p;
  readpair(names.FNAME, h, p);
  iinfo(h, p.CHG, p.SPN);
  if (spin) {
    writegrid("SPNDEN", h, p.SPN);
  } else {
    writegrid("CHGDEN", h, p.CHG);
  }
  release_grid(p.CHG);
  release_grid(p.SPN);
}

// -x: spin-up and spin-down densities.
void split_up_down(const FileNames& names) {
  CellHeader h;
  DensityPair p;
  readpair(names.FNAME, h, p);
  iinfo(h, p.CHG, p.SPN);
  DensityGrid CHGUP, CHGDN;
  allocate_grid(CHGUP, h.NGRID);
  allocate_grid(CHGDN, h.NGRID);
  const double* c = p.CHG.begin();
  const double* s = p.SPN.begin();
  const std::size_t n = CHGUP.size();
  double* up = CHGUP.begin();
  for (std::size_t i = 0; i < n; ++i) up[i] = (c[i] + s[i]) * 0.5;
  double* dn = CHGDN.begin();
  for (std::size_t i = 0; i < n; ++i) dn[i] = (c[i] - s[i]) * 0.5;
  writegrid("CHGUP", h, CHGUP);
  writegrid("CHGDN", h, CHGDN);
  release_grid(p.CHG);
  release_grid(p.SPN);
  release_grid(CHGUP);
  release_grid(CHGDN);
}

// -dc and -ds: the full system minus its two parts, computed in place.
void difference(const FileNames& names, bool spin) {
  CellHeader h;
  DensityPair p1, p2, p;
  readpair(names.FNAME1, h, p1);
  const std::int32_t grid1[3] = {h.NGRID[0], h.NGRID[1], h.NGRID[2]};
  const ExpectedGrid expected{grid1, trim_right(names.FNAME1)};
  readpair(names.FNAME2, h, p2, &expected);
  readpair(names.FNAME, h, p, &expected);
  iinfo(h, p.CHG, p.SPN);
  DensityGrid& full = spin ? p.SPN : p.CHG;
  const double* part1 = spin ? p1.SPN.begin() : p1.CHG.begin();
  const double* part2 = spin ? p2.SPN.begin() : p2.CHG.begin();
  double* d = full.begin();
  for (std::size_t i = 0, n = full.size(); i < n; ++i) d[i] = (d[i] - part1[i]) - part2[i];
  writegrid(spin ? "SPNDIFF" : "CHGDIFF", h, full);
  release_grid(p.CHG);
  release_grid(p1.CHG);
  release_grid(p2.CHG);
  release_grid(p.SPN);
  release_grid(p1.SPN);
  release_grid(p2.SPN);
}

}  // namespace

void readpair(std::string_view F, CellHeader& h, DensityPair& pair, const ExpectedGrid* expected) {
  iheader(F, h);
  if (expected != nullptr) {
    bool same = true;
    for (int d = 0; d < 3; ++d) same = same && h.NGRID[d] == expected->NGRID[d];
    if (!same) {
      // Grids of different extents cannot be subtracted point by point.
      stop_with_error(std::string(trim_right(F)) + " has grid " + grid_text(h.NGRID) + ", " +
                      std::string(expected->fname) + " has grid " + grid_text(expected->NGRID) +
                      "!");
    }
  }
  allocate_grid(pair.CHG, h.NGRID);
  allocate_grid(pair.SPN, h.NGRID);
  idata(F, h.NGRID, h.NBLOCK, pair.CHG, pair.SPN);
}

void writegrid(std::string_view B, const CellHeader& h, const DensityGrid& D) {
  const std::string FNAME = pad_to(B);
  ixcrysden(FNAME, h, D);
  ivaspview(FNAME, h, D);
}

void run_mode(RunMode mode, const FileNames& names) {
  switch (mode) {
    case RunMode::ChargeDensity: density(names, false); break;
    case RunMode::SpinDensity: density(names, true); break;
    case RunMode::SplitUpDown: split_up_down(names); break;
    case RunMode::ChargeDifference: difference(names, false); break;
    case RunMode::SpinDifference: difference(names, true); break;
    case RunMode::PlaneAverage: plane_average(names); break;
    case RunMode::Help: break;
  }
}

}  // namespace vox
