#include "app/operations.hpp"

#include <cstddef>
#include <cstdint>

#include "app/operation_steps.hpp"
#include "app/plane_average.hpp"
#include "system/parallelism.hpp"
#include "system/text.hpp"

namespace vox {

namespace {

// -c and -s: the charge or the magnetization grid as stored.
void density(RunContext& run, const FileNames& names, bool spin) {
  CellHeader h;
  DensityPair p;
  read_main_file(run, names.FNAME, h, p);
  if (spin) {
    writegrid(run, "SPNDEN", h, p.SPN);
  } else {
    writegrid(run, "CHGDEN", h, p.CHG);
  }
  release_grid(p.CHG);
  release_grid(p.SPN);
}

// -x: spin-up and spin-down densities, formed in place of the charge and
// the magnetization they come from (each point's pair is read before it is
// overwritten), so that no fresh grids are needed.
void split_up_down(RunContext& run, const FileNames& names) {
  CellHeader h;
  DensityPair p;
  read_main_file(run, names.FNAME, h, p);
  double* up = p.CHG.begin();
  double* dn = p.SPN.begin();
  run_ranges(p.CHG.size(), run.threads, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      const double c = up[i];
      const double s = dn[i];
      up[i] = (c + s) * 0.5;
      dn[i] = (c - s) * 0.5;
    }
  });
  writegrid(run, "CHGUP", h, p.CHG);
  writegrid(run, "CHGDN", h, p.SPN);
  release_grid(p.CHG);
  release_grid(p.SPN);
}

// -dc and -ds: the full system minus its two parts, computed in place.
void difference(RunContext& run, const FileNames& names, bool spin) {
  CellHeader h;
  DensityPair p1, p2, p;
  readpair(run, names.FNAME1, h, p1);
  const std::int32_t grid1[3] = {h.NGRID[0], h.NGRID[1], h.NGRID[2]};
  const ExpectedGrid expected{grid1, trim_right(names.FNAME1)};
  readpair(run, names.FNAME2, h, p2, &expected);
  read_main_file(run, names.FNAME, h, p, &expected);
  DensityGrid& full = spin ? p.SPN : p.CHG;
  const double* part1 = spin ? p1.SPN.begin() : p1.CHG.begin();
  const double* part2 = spin ? p2.SPN.begin() : p2.CHG.begin();
  double* d = full.begin();
  run_ranges(full.size(), run.threads, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) d[i] = (d[i] - part1[i]) - part2[i];
  });
  writegrid(run, spin ? "SPNDIFF" : "CHGDIFF", h, full);
  release_grid(p.CHG);
  release_grid(p1.CHG);
  release_grid(p2.CHG);
  release_grid(p.SPN);
  release_grid(p1.SPN);
  release_grid(p2.SPN);
}

}  // namespace

void run_mode(RunContext& run, RunMode mode, const FileNames& names) {
  switch (mode) {
    case RunMode::ChargeDensity:
      density(run, names, false);
      break;
    case RunMode::SpinDensity:
      density(run, names, true);
      break;
    case RunMode::SplitUpDown:
      split_up_down(run, names);
      break;
    case RunMode::ChargeDifference:
      difference(run, names, false);
      break;
    case RunMode::SpinDifference:
      difference(run, names, true);
      break;
    case RunMode::PlaneAverage:
      plane_average(run, names.FNAME);
      break;
    case RunMode::Help:
      break;
  }
}

}  // namespace vox
