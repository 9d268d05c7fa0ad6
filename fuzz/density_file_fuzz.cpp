// The whole reading path over an arbitrary density file and POTCAR: header
// reader (with the POTCAR species reader for the old layout), allocation of
// the pair, grid reader and information block; for small grids also the
// viewer-file writers and the planar-average profile.
//
// The same file with a final line feed added, or with CR LF line ends, must
// give the same header, grids and output files and end the same way.
//
// Input: the density file, optionally followed by the separator below and
// the contents of POTCAR. Without the separator there is no POTCAR.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/operation_steps.hpp"
#include "app/plane_average.hpp"
#include "app/run_context.hpp"
#include "fuzz_support.hpp"
#include "input/grid_reader.hpp"
#include "input/header_reader.hpp"
#include "input/info_block.hpp"
#include "input/potcar_reader.hpp"
#include "model/cell_header.hpp"
#include "model/density_grid.hpp"
#include "system/arithmetic_mode.hpp"
#include "system/failure.hpp"
#include "text_io/output_stream.hpp"

namespace {

constexpr std::string_view kSeparator = "\n@POTCAR@\n";

// Grids above this many points are not allocated: the program itself would
// obtain the memory lazily, the fuzzer's memory limit would not.
constexpr std::int64_t kMaxPoints = 1000000;
// Grids up to this many points also go through the writers and the profile.
constexpr std::int64_t kMaxWrittenPoints = 4096;

// Points of the grid NGRID (a negative dimension counts as 0); a count
// beyond 64 bits saturates.
std::int64_t points(const std::int32_t NGRID[3]) {
  std::int64_t n = 1;
  for (int d = 0; d < 3; ++d) {
    if (__builtin_mul_overflow(n, NGRID[d] > 0 ? NGRID[d] : 0, &n)) {
      return std::numeric_limits<std::int64_t>::max();
    }
  }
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

void trace_double(std::string& trace, double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  trace += std::to_string(bits);
  trace += ' ';
}

// What a run made of the header: every field, as text.
void trace_header(std::string& trace, const vox::CellHeader& h) {
  trace += h.SNAME + '|';
  trace_double(trace, h.SCALE);
  for (const auto& row : h.A)
    for (double d : row) trace_double(trace, d);
  for (std::int32_t n : h.NGRID) trace += std::to_string(n) + ' ';
  for (std::int32_t i = 0; i < h.NSPEC; ++i) trace += h.SPECS[static_cast<std::size_t>(i)] + '|';
  for (std::int32_t n : h.NSATOMS) trace += std::to_string(n) + ' ';
  for (const auto& c : h.COORD)
    for (double d : c) trace_double(trace, d);
  trace += std::to_string(static_cast<int>(h.VERSION)) + ' ' + std::to_string(h.NBLOCK) + '\n';
}

void trace_file(std::string& trace, const std::string& name) {
  if (::access(name.c_str(), F_OK) != 0) return;
  trace += name + ":\n" + fuzz::read_file(name);
  fuzz::remove_file(name);
}

// Reads CHGCAR (and POTCAR) the way an operation does and returns what came
// of it: the header, the grids, the files written and how it ended. Each
// call is a run of its own, in the program's arithmetic mode, with fresh
// POTCAR scratch words and the console on standard output (/dev/null).
std::string run_path(bool& small) {
  const vox::ArithmeticMode arithmetic;
  vox::OutputStream console = vox::OutputStream::console(STDOUT_FILENO);
  vox::RunContext run{console, {}, vox::ThreadSettings{}, {}};
  std::string trace;
  small = false;
  try {
    vox::CellHeader h;
    vox::iheader(console, run.potcar, "CHGCAR", h, run.threads);
    check_header(h);
    trace_header(trace, h);
    const std::int64_t n = points(h.NGRID);
    if (n > kMaxPoints) return trace;
    small = n <= kMaxWrittenPoints;

    vox::DensityPair p;
    vox::allocate_grid(p.CHG, h.NGRID);
    vox::allocate_grid(p.SPN, h.NGRID);
    if (p.CHG.size() != static_cast<std::size_t>(n)) fuzz::broken("grid size differs from NGRID");
    vox::idata("CHGCAR", h.NGRID, h.NBLOCK, p.CHG, p.SPN, run.threads);
    if (h.NBLOCK == 1) {
      for (double v : p.SPN)
        if (v != 0.0 || std::signbit(v)) fuzz::broken("one block: magnetization is not all zeros");
    } else if (h.NBLOCK != 2) {
      for (double v : p.SPN)
        if (v < 0.0) fuzz::broken("negative magnitude");
    }
    if (small) {
      for (double v : p.CHG) trace_double(trace, v);
      for (double v : p.SPN) trace_double(trace, v);
    }
    vox::iinfo(console, h, p.CHG, p.SPN, run.threads);
    if (small) vox::writegrid(run, "FUZZ", h, p.CHG);
    trace += "read\n";
  } catch (const vox::IoFailure& f) {
    check_failure(f);
    trace += "failure " + std::to_string(f.number) + '\n';
  } catch (const vox::InputRefusal&) {
    // A missing POTCAR or a negative atom count.
    trace += "stop\n";
  }
  trace_file(trace, "FUZZ.xsf");
  trace_file(trace, "FUZZ.vasp");

  if (small) {
    // The profile reads the file again on its own.
    try {
      vox::plane_average(run, "CHGCAR");
      trace += "profile\n";
    } catch (const vox::IoFailure& f) {
      check_failure(f);
      trace += "profile failure " + std::to_string(f.number) + '\n';
    } catch (const vox::InputRefusal&) {
      trace += "profile stop\n";
    }
    trace_file(trace, "CHGPLANE");
  }
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InScratch scratch;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find(kSeparator);
  const std::string density(input.substr(0, cut));
  std::string potcar;
  if (cut == std::string_view::npos) {
    fuzz::remove_file("POTCAR");
  } else {
    potcar = std::string(input.substr(cut + kSeparator.size()));
    fuzz::write_file("POTCAR", potcar);
  }

  fuzz::write_file("CHGCAR", density);
  bool small = false;
  const std::string trace = run_path(small);
  // Input files are only ever read.
  if (fuzz::read_file("CHGCAR") != density) fuzz::broken("the density file was changed");
  if (cut != std::string_view::npos && fuzz::read_file("POTCAR") != potcar)
    fuzz::broken("POTCAR was changed");

  // The same lines written another way must read the same: a last line with
  // or without its line feed, or (for every other input, to halve the cost)
  // line ends of LF or CR LF. A carriage return that ends the file belongs
  // to the last line, as it stands before no line feed.
  std::string variant;
  const char* what = nullptr;
  if (size % 2 == 0 && !density.empty() && density.back() != '\n' && density.back() != '\r') {
    variant = density + "\n";
    what = "a final line feed changes what is read";
  } else if (size % 2 == 1 && density.find('\r') == std::string::npos &&
             density.find('\n') != std::string::npos) {
    variant = fuzz::crlf_line_ends(density);
    what = "CR LF line ends change what is read";
  }
  if (what != nullptr) {
    fuzz::write_file("CHGCAR", variant);
    bool variant_small = false;
    const std::string other = run_path(variant_small);
    if (other != trace) fuzz::traces_differ(what, trace, other);
  }
  return 0;
}
