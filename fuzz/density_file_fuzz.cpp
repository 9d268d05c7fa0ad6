// The whole reading path over an arbitrary density file and POTCAR: header
// reader (with the POTCAR species reader for the old layout), allocation of
// the pair, grid reader and information block; for small grids also the
// viewer-file writers and the planar-average profile.
//
// Input: the density file, optionally followed by the separator below and
// the contents of POTCAR. Without the separator there is no POTCAR.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/operations.hpp"
#include "common/cell_header.hpp"
#include "common/density_grid.hpp"
#include "common/failure.hpp"
#include "input/grid_reader.hpp"
#include "input/header_reader.hpp"
#include "input/info_block.hpp"
#include "fuzz_support.hpp"

namespace {

constexpr std::string_view kSeparator = "\n@POTCAR@\n";

// Grids above this many points are not allocated: the program itself would
// obtain the memory lazily, the fuzzer's memory limit would not.
constexpr std::int64_t kMaxPoints = 1000000;
// Grids up to this many points also go through the writers and the profile.
constexpr std::int64_t kMaxWrittenPoints = 4096;

std::int64_t points(const std::int32_t NGRID[3]) {
  std::int64_t n = 1;
  for (int d = 0; d < 3; ++d) n *= NGRID[d] > 0 ? NGRID[d] : 0;
  return n;
}

void check_header(const vox::CellHeader& h) {
  if (h.SNAME.size() != 80) fuzz::broken("SNAME is not a text of 80");
  if (h.NSPEC < 0 || h.SPECS.size() < static_cast<std::size_t>(h.NSPEC))
    fuzz::broken("fewer species names than NSPEC");
  for (const std::string& s : h.SPECS)
    if (s.size() != 80) fuzz::broken("a species name is not a text of 80");
  if (h.NSATOMS.size() != static_cast<std::size_t>(h.NSPEC)) fuzz::broken("NSATOMS size");
  std::int64_t natoms = 0;
  for (std::int32_t n : h.NSATOMS) {
    if (n < 0) fuzz::broken("a negative atom count was accepted");
    natoms += n;
  }
  if (natoms != h.NATOMS || h.COORD.size() != static_cast<std::size_t>(natoms))
    fuzz::broken("NATOMS and COORD disagree with NSATOMS");
  if (h.NBLOCK < 0) fuzz::broken("negative block count");
}

// The failures a bad density file may end the run with.
void check_failure(const vox::IoFailure& f) {
  switch (f.number) {
    case vox::kEndOfFile:
    case vox::kSyntaxError:
    case vox::kConversionError:
      if (f.stream != vox::kDensityStream || f.sys_errno != 0)
        fuzz::broken("read failure on an unexpected stream", f.file);
      return;
    case vox::kRecordOverflow:  // more than 16 species for the information block
      return;
    default:
      fuzz::broken("unexpected failure", f.file);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_process(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InScratch scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find(kSeparator);
  const std::string density(input.substr(0, cut));
  fuzz::write_file("CHGCAR", density);
  std::string potcar;
  if (cut == std::string_view::npos) {
    fuzz::remove_file("POTCAR");
  } else {
    potcar = std::string(input.substr(cut + kSeparator.size()));
    fuzz::write_file("POTCAR", potcar);
  }

  bool small = false;
  try {
    vox::CellHeader h;
    vox::iheader("CHGCAR", h);
    check_header(h);
    const std::int64_t n = points(h.NGRID);
    if (n > kMaxPoints) return 0;
    small = n <= kMaxWrittenPoints;

    vox::DensityPair p;
    vox::allocate_grid(p.CHG, h.NGRID);
    vox::allocate_grid(p.SPN, h.NGRID);
    if (p.CHG.size() != static_cast<std::size_t>(n)) fuzz::broken("grid size differs from NGRID");
    vox::idata("CHGCAR", h.NGRID, h.NBLOCK, p.CHG, p.SPN);
    if (h.NBLOCK == 1) {
      for (double v : p.SPN)
        if (v != 0.0 || std::signbit(v)) fuzz::broken("one block: magnetization is not all zeros");
    } else if (h.NBLOCK != 2) {
      for (double v : p.SPN)
        if (v < 0.0) fuzz::broken("negative magnitude");
    }
    vox::iinfo(h, p.CHG, p.SPN);
    if (small) vox::writegrid("FUZZ", h, p.CHG);
  } catch (const vox::IoFailure& f) {
    check_failure(f);
  } catch (const vox::RunEnd& e) {
    // A missing POTCAR or a negative atom count.
    if (e.status != vox::kExitFailure) fuzz::broken("unexpected run end status");
  }

  if (small) {
    // The profile reads the file again on its own.
    try {
      vox::FileNames names;
      names.FNAME = "CHGCAR";
      vox::plane_average(names);
    } catch (const vox::IoFailure& f) {
      check_failure(f);
    } catch (const vox::RunEnd& e) {
      if (e.status != vox::kExitFailure) fuzz::broken("unexpected run end status");
    }
  }

  // Input files are only ever read.
  if (fuzz::read_file("CHGCAR") != density) fuzz::broken("the density file was changed");
  if (cut != std::string_view::npos && fuzz::read_file("POTCAR") != potcar)
    fuzz::broken("POTCAR was changed");
  return 0;
}
