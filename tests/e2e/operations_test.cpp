// The density operations and the planar-average profile as a user runs them:
// the console of each operation, the files it writes and their contents, and
// the ways a run of them ends early.
//
// Every expected value is computed here from the test's own description of
// the input files (the Cell records below mirror the ops_* fixtures), with
// this file's own field formatters: nothing is taken from the program.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "../support/cpu_limit.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::blank_record;
using e2e::ExitedWith;
using e2e::kCpuPlaceholder;
using e2e::mask_cpu_time;
using e2e::on_path;
using e2e::record;
using e2e::run_voxmill;
using e2e::RunOptions;
using e2e::TempDir;

constexpr int kStopped = 1;  // missing input, grid mismatch

// --- Fields ----------------------------------------------------------------

// Aw: a shorter text right-justified, a longer one cut.
std::string text_field(std::string_view s, std::size_t w) {
  if (s.size() >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

// Iw.
std::string int_field(long long v, std::size_t w) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, r.ptr);
  return t.size() > w ? std::string(w, '*') : text_field(t, w);
}

// Fw.d.
std::string fixed_field(double v, std::size_t w, int d) {
  std::string t;
  if (std::isnan(v)) {
    t = "NaN";
  } else if (std::isinf(v)) {
    t = v < 0 ? (w >= 9 ? "-Infinity" : "-Inf") : (w >= 8 ? "Infinity" : "Inf");
  } else {
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
    t.assign(buf, r.ptr);
    if (t[0] == '-' && t.find_first_not_of("-0.") == std::string::npos) t.erase(0, 1);
    // The zero before the point goes only when the field is one short.
    std::size_t zero = t[0] == '-' ? 1 : 0;
    if (t.size() == w + 1 && t.compare(zero, 2, "0.") == 0) t.erase(zero, 1);
  }
  return t.size() > w ? std::string(w, '*') : text_field(t, w);
}

// The 24-column free-form field of a double.
std::string real_field(double x) {
  if (x == 0.0) return "  0.000000000000000E+000";
  if (std::isnan(x)) return " NaN" + std::string(20, ' ');
  if (std::isinf(x))
    return x < 0 ? " -Infinity" + std::string(14, ' ') : " Infinity" + std::string(15, ' ');
  const double ax = std::fabs(x);
  char buf[64];
  // The exponent of |x| rounded to 15 significant digits decides the form.
  auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 14);
  std::string_view s15(buf, static_cast<std::size_t>(r.ptr - buf));
  int e = 0;
  std::string_view exp15 = s15.substr(s15.find('e') + 1);
  if (exp15[0] == '+') exp15.remove_prefix(1);
  std::from_chars(exp15.data(), exp15.data() + exp15.size(), e);
  std::string body = x < 0 ? "-" : "";
  if (e >= -1 && e <= 14) {
    r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, 14 - e);
    body.append(buf, r.ptr);
    if (e == 14) body += '.';
    return std::string(19 - body.size(), ' ') + body + "     ";
  }
  r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::scientific, 15);
  std::string_view s16(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t epos = s16.find('e');
  int e16 = 0;
  std::string_view exp16 = s16.substr(epos + 1);
  if (exp16[0] == '+') exp16.remove_prefix(1);
  std::from_chars(exp16.data(), exp16.data() + exp16.size(), e16);
  body += s16.substr(0, epos);
  body += e16 < 0 ? "E-" : "E+";
  std::string digits = std::to_string(std::abs(e16));
  body += std::string(3 - digits.size(), '0') + digits;
  return std::string(24 - body.size(), ' ') + body;
}

// One free-form record of doubles: three fields to a line.
std::string values_record(const std::vector<double>& v) {
  if (v.empty()) return blank_record();
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    out += real_field(v[i]);
    if (i % 3 == 2 || i + 1 == v.size()) out += '\n';
  }
  return out;
}

std::string trim_right(std::string_view s) {
  std::size_t end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// --- The input files, as the test knows them ---------------------------------

using Lattice = std::array<std::array<double, 3>, 3>;
using Grid = std::vector<double>;

struct Cell {
  std::string title_line;  // line 1 of the file
  double scale;
  Lattice A;
  std::vector<std::string> species;
  std::vector<int> counts;
  std::vector<std::array<double, 3>> coords;
  std::array<int, 3> ngrid;
  Grid chg;          // block 1
  Grid spn;          // the magnetization grid the program builds
  std::string kind;  // calculation type
  bool old_layout = false;

  // The title as the program keeps it: the first 40 columns, blank-padded.
  std::string sname() const {
    std::string t = title_line.substr(0, 40);
    return t + std::string(80 - t.size(), ' ');
  }
  int natoms() const {
    int n = 0;
    for (int c : counts) n += c;
    return n;
  }
  std::size_t points() const {
    return static_cast<std::size_t>(std::max(ngrid[0], 0)) *
           static_cast<std::size_t>(std::max(ngrid[1], 0)) *
           static_cast<std::size_t>(std::max(ngrid[2], 0));
  }
};

const Lattice kFe2OLattice{{{3.0, 0.0, 0.0}, {0.5, 2.5, 0.0}, {0.0, 0.5, 4.0}}};

// ops_spin.chgcar
const Cell kSpin{"Fe2O test cell, spin polarized, run 7 of 9",
                 1.5,
                 kFe2OLattice,
                 {"Fe", "O"},
                 {1, 2},
                 {{{0.0, 0.0, 0.0}, {0.5, 0.5, 0.5}, {0.25, 0.75, 0.1}}},
                 {2, 2, 3},
                 {1.5, 2.5, 3.5, 4.5, 5.0, 6.0, 7.0, 8.0, 0.25, 0.75, 1.25, 1.75},
                 {0.5, -0.5, 1.0, 0.0, 2.0, 1.0, -1.0, 0.0, 0.25, 0.25, -0.25, 0.75},
                 "spin polarized"};

// ops_part1.chgcar: another title, scale, lattice, species and atom list.
const Cell kPart1{"Fe part",
                  1.0,
                  {{{4.5, 0.0, 0.0}, {0.75, 3.75, 0.0}, {0.0, 0.75, 6.0}}},
                  {"Fe"},
                  {1},
                  {{{0.0, 0.0, 0.0}}},
                  {2, 2, 3},
                  {0.5, 0.5, 0.5, 0.5, 1.0, 1.0, 1.0, 1.0, 0.125, 0.125, 0.125, 0.125},
                  {0.25, -0.25, 0.5, 0.0, 1.0, 0.5, -0.5, 0.0, 0.0, 0.0, 0.0, 0.5},
                  "spin polarized"};

// ops_part2.chgcar: the VASP 4 layout, species from ops_potcar.
const Cell kPart2{"O2 part",     1.5,
                  kFe2OLattice,  {"O"},
                  {2},           {{{0.5, 0.5, 0.5}, {0.25, 0.75, 0.1}}},
                  {2, 2, 3},     {0.75, 1.25, 2.0, 3.0, 3.5, 4.0, 5.0, 6.5, 0.0, 0.5, 1.0, 1.0},
                  Grid(12, 0.0), "non-spin polarized",
                  true};

// ops_coarse.chgcar: the cell of ops_spin on a 2 x 2 x 2 grid.
const Cell kCoarse{"Fe2O coarse grid",
                   1.5,
                   kFe2OLattice,
                   {"Fe", "O"},
                   {1, 2},
                   {{{0.0, 0.0, 0.0}, {0.5, 0.5, 0.5}, {0.25, 0.75, 0.1}}},
                   {2, 2, 2},
                   {1.5, 2.5, 3.5, 4.5, 5.0, 6.0, 7.0, 8.0},
                   Grid(8, 0.0),
                   "non-spin polarized"};

// ops_nospin.chgcar
const Cell kNoSpin{"Si pair, no spin",
                   1.0,
                   {{{5.0, 0.0, 0.0}, {0.0, 2.5, 0.0}, {1.0, 0.0, 6.0}}},
                   {"Si"},
                   {2},
                   {{{0.0, 0.0, 0.0}, {0.5, 0.0, 0.5}}},
                   {3, 1, 2},
                   {3.0, 1.5, 0.75, 6.0, 2.25, 0.5},
                   Grid(6, 0.0),
                   "non-spin polarized"};

// ops_extreme_grid.chgcar: the cell of ops_coarse with the grid line
// "-2147483648 -2147483648 2" and one block line of its rendering. The point
// count, 2^63, leaves the range of a signed 64-bit integer; the grids are
// empty.
Cell extreme_grid_cell() {
  Cell c = kCoarse;
  c.title_line = "Fe2O, extreme grid dimensions";
  c.ngrid = {std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), 2};
  c.chg.clear();
  c.spn.clear();
  return c;
}
const Cell kExtremeGrid = extreme_grid_cell();

// The magnitude of the magnetization vector, point by point.
Grid magnitude(const Grid& x, const Grid& y, const Grid& z) {
  Grid m(x.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    m[i] = std::sqrt((x[i] * x[i] + y[i] * y[i]) + z[i] * z[i]);
  return m;
}

// ops_noncollinear.chgcar: blocks 2 to 4 as written in the file.
const Cell kNonCollinear{"Mn chain, non-collinear",
                         2.0,
                         {{{1.5, 0.0, 0.0}, {0.0, 1.5, 0.0}, {0.0, 0.0, 2.0}}},
                         {"Mn"},
                         {1},
                         {{{0.0, 0.0, 0.0}}},
                         {3, 1, 2},
                         {4.0, 6.0, 2.0, 5.0, 1.0, 8.0},
                         magnitude({3.0, 0.0, 1.0, 2.0, 0.0, 1.0}, {-4.0, 0.0, 2.0, 3.0, 0.0, 4.0},
                                   {0.0, 2.0, 2.0, 6.0, 0.0, 8.0}),
                         "non-collinear"};

// A density file for a non-spin-polarized cell, in the VASP 5 layout. Every
// number is written in its shortest exact form.
std::string density_file(const Cell& c) {
  auto num = [](double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
  };
  std::string f = c.title_line + "\n " + num(c.scale) + "\n";
  for (const auto& row : c.A) f += " " + num(row[0]) + " " + num(row[1]) + " " + num(row[2]) + "\n";
  for (const auto& s : c.species) f += "   " + s;
  f += "\n";
  for (int n : c.counts) f += " " + std::to_string(n);
  f += "\nDirect\n";
  for (const auto& p : c.coords) f += " " + num(p[0]) + " " + num(p[1]) + " " + num(p[2]) + "\n";
  f += "\n" + int_field(c.ngrid[0], 5) + int_field(c.ngrid[1], 5) + int_field(c.ngrid[2], 5) + "\n";
  for (std::size_t i = 0; i < c.chg.size(); ++i) {
    f += " " + num(c.chg[i]);
    if (i % 5 == 4 || i + 1 == c.chg.size()) f += "\n";
  }
  f += "augmentation occupancies   1   1\n  0.25 0.0\n";
  return f;
}

// --- Expected console text ---------------------------------------------------

std::string header_lines(const Cell& c, const std::string& name) {
  std::string s = record("Reading " + name + ", please wait...");
  s += record("..." + name + " version: " + (c.old_layout ? "OLD" : "NEW"));
  if (c.old_layout) s += record("POTCAR existence: OK");
  s += record("...Calculation type: " + c.kind);
  return s;
}

double sum(const Grid& g) {
  double s = 0.0;
  for (double v : g) s += v;
  return s;
}

double determinant(const Lattice& A) {
  return ((A[1][1] * A[2][2] - A[1][2] * A[2][1]) * A[0][0] +
          (A[1][2] * A[2][0] - A[2][2] * A[1][0]) * A[0][1]) +
         (A[2][1] * A[1][0] - A[1][1] * A[2][0]) * A[0][2];
}

std::string info_block(const Cell& c) {
  const double n = static_cast<double>(c.ngrid[0]) * c.ngrid[1] * c.ngrid[2];
  Grid up(c.chg.size()), down(c.chg.size());
  for (std::size_t i = 0; i < c.chg.size(); ++i) {
    up[i] = c.chg[i] + c.spn[i];
    down[i] = c.chg[i] - c.spn[i];
  }
  const double s = c.scale;
  const double volume = ((determinant(c.A) * s) * s) * s;
  std::string species;
  for (const auto& name : c.species) species += text_field(name, 5);
  auto count_line = [](std::string_view label, int v) {
    return " " + std::string(label) + " " + int_field(v, 4) + "\n";
  };
  auto value_line = [](std::string_view label, double v, std::string_view unit) {
    return " " + std::string(label) + " " + fixed_field(v, 8, 3) + " " + std::string(unit) + "\n";
  };
  auto lattice_line = [&](std::string_view label, std::size_t i) {
    std::string line = " " + std::string(label);
    for (std::size_t j = 0; j < 3; ++j) line += " " + fixed_field(s * c.A[i][j], 6, 3);
    return line + "\n";
  };
  return blank_record() + record("System name     = " + trim_right(c.sname())) +
         record("Species         = " + trim_right(species)) +
         count_line("Number species  =", static_cast<int>(c.species.size())) +
         count_line("Number atoms    =", c.natoms()) +
         value_line("Magnetization   =", sum(c.spn) / n, "  magnetons") +
         value_line("Total charge    =", sum(c.chg) / n, "  electrons") +
         value_line("       ...up    =", (sum(up) / n) * 0.5, "  electrons") +
         value_line("     ...down    =", (sum(down) / n) * 0.5, "  electrons") +
         value_line("Scale const.    =", s, "  angstroms") +
         value_line("Unitcell volume =", volume, "angstroms^3") +
         lattice_line(std::string(17, ' '), 0) + lattice_line("Lattice vector  =", 1) +
         lattice_line(std::string(17, ' '), 2) + " The FFT grid    =  " + int_field(c.ngrid[0], 3) +
         "  x  " + int_field(c.ngrid[1], 3) + "  x  " + int_field(c.ngrid[2], 3) + "\n" +
         blank_record();
}

const std::string kXsfLine = record("Writing to XCrySDen file, please wait...");
const std::string kVaspLine = record("Writing to VASPVIEW file, please wait...");
const std::string kPlaneLine = record("Writing to CHGPLANE file, please wait...");

std::string closing_lines() {
  return blank_record() + kCpuPlaceholder + record("D O N E! S U C C E S S F U L L Y") +
         blank_record();
}

// --- Expected files ----------------------------------------------------------

std::string lattice_rows(const Cell& c, std::string_view lead, double factor, std::size_t w) {
  std::string out;
  for (const auto& row : c.A) {
    out += lead;
    for (double v : row) out += fixed_field(factor * v, w, 6);
    out += "\n";
  }
  return out;
}

std::string xsf_file(const Cell& c, const Grid& grid) {
  const double s = c.scale;
  const double t = s * static_cast<double>(1.889726f);
  const double volume_bohr3 = determinant(c.A) * ((t * t) * t);
  std::string f = ("#" + c.sname()).substr(0, 40) + "\n" + blank_record() + "CRYSTAL\nPRIMVEC\n";
  f += lattice_rows(c, "", s, 12);
  f += "PRIMCOORD\n" + int_field(c.natoms(), 3) + " 1\n";
  std::size_t atom = 0;
  for (std::size_t sp = 0; sp < c.species.size(); ++sp) {
    for (int m = 0; m < c.counts[sp]; ++m, ++atom) {
      const auto& p = c.coords[atom];
      f += text_field(c.species[sp] + ":", 3) + " ";
      for (std::size_t j = 0; j < 3; ++j) {
        f += fixed_field(((p[0] * c.A[0][j] + p[1] * c.A[1][j]) + p[2] * c.A[2][j]) * s, 12, 6);
      }
      f += "\n";
    }
  }
  f += blank_record() + "BEGIN_BLOCK_DATAGRID_3D\n3D Density\nBEGIN_DATAGRID_3D\n";
  f += int_field(c.ngrid[0], 5) + int_field(c.ngrid[1], 5) + int_field(c.ngrid[2], 5) + "\n";
  f += "    0.000000    0.000000    0.000000\n";
  f += lattice_rows(c, "", s, 12);
  Grid divided(grid.size());
  for (std::size_t i = 0; i < grid.size(); ++i) divided[i] = grid[i] / volume_bohr3;
  f += values_record(divided);
  return f + "END_DATAGRID_3D\nEND_BLOCK_DATAGRID_3D\n";
}

std::string vasp_file(const Cell& c, const Grid& grid) {
  std::string f = c.sname().substr(0, 40) + "\n " + fixed_field(c.scale, 12, 8) + "\n";
  f += lattice_rows(c, " ", 1.0, 12);
  for (const auto& name : c.species) f += text_field(name, 5);
  f += "\n";
  for (int n : c.counts) f += int_field(n, 6);
  f += "\nDirect\n";
  for (const auto& p : c.coords) {
    f += fixed_field(p[0], 10, 6) + fixed_field(p[1], 10, 6) + fixed_field(p[2], 10, 6) + "\n";
  }
  f += blank_record();
  f += int_field(c.ngrid[0], 5) + int_field(c.ngrid[1], 5) + int_field(c.ngrid[2], 5) + "\n";
  return f + values_record(grid);
}

// The planar-average profile: one `(2F12.6)` line per plane.
std::string plane_file(const Cell& c) {
  const auto& A = c.A;
  const double s = c.scale;
  const double volume = ((determinant(A) * s) * s) * s;
  const double x = A[1][2] * A[0][1] - A[1][1] * A[0][2];
  const double y = A[0][2] * A[1][0] - A[1][2] * A[0][0];
  const double z = A[0][0] * A[1][1] - A[0][1] * A[1][0];
  const double area = std::sqrt((x * x + y * y) + z * z) * (s * s);
  const double height = volume / area;
  const int n1 = c.ngrid[0], n2 = c.ngrid[1], n3 = c.ngrid[2];
  std::string f;
  for (int k = 1; k <= n3; ++k) {
    double plane_sum = 0.0;
    for (int p = 0; p < n1 * n2; ++p)
      plane_sum += c.chg[static_cast<std::size_t>((k - 1) * n1 * n2 + p)];
    f += fixed_field((k * height) / n3, 12, 6) +
         fixed_field((plane_sum / static_cast<double>(n1 * n2)) / volume, 12, 6) + "\n";
  }
  return f;
}

Grid combine(const Grid& a, const Grid& b, const std::function<double(double, double)>& op) {
  Grid out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = op(a[i], b[i]);
  return out;
}

Grid zeros_like(const Grid& g) { return Grid(g.size(), 0.0); }

// --- Operations that run to the end --------------------------------------------

struct Input {
  const char* fixture;
  std::string name;  // the name in the run's directory
  const Cell* cell;
};

struct Output {
  std::string base;  // CHGDEN, CHGUP, ...
  Grid grid;
};

struct OperationCase {
  std::string name;
  std::vector<std::string> args;
  std::string title;
  std::vector<Input> reads;  // every file read, in the order of reading
  const Cell* main;          // the file whose structure and information block are shown
  std::vector<Output> outputs;
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

std::vector<OperationCase> operation_cases() {
  auto half = [](double a, double b) { return (a + b) * 0.5; };
  auto half_diff = [](double a, double b) { return (a - b) * 0.5; };
  auto minus = [](double a, double b) { return a - b; };
  const Grid diff_chg = combine(combine(kSpin.chg, kPart1.chg, minus), kPart2.chg, minus);
  const Grid diff_spn = combine(combine(kSpin.spn, kPart1.spn, minus), kPart2.spn, minus);
  const Grid negated = combine(combine(kSpin.chg, kSpin.chg, minus), kSpin.chg, minus);
  const std::vector<Input> parts{{"ops_part1.chgcar", "CHGCAR1", &kPart1},
                                 {"ops_part2.chgcar", "CHGCAR2", &kPart2},
                                 {"ops_spin.chgcar", "CHGCAR", &kSpin}};
  const Input spin{"ops_spin.chgcar", "CHGCAR", &kSpin};
  const Input nospin{"ops_nospin.chgcar", "CHGCAR", &kNoSpin};
  const Input noncollinear{"ops_noncollinear.chgcar", "CHGCAR", &kNonCollinear};
  return {
      {"ChargeSpinPolarized",
       {"-c", "CHGCAR"},
       "Get charge density",
       {spin},
       &kSpin,
       {{"CHGDEN", kSpin.chg}}},
      {"SpinSpinPolarized",
       {"-s", "CHGCAR"},
       "Get spin density",
       {spin},
       &kSpin,
       {{"SPNDEN", kSpin.spn}}},
      // One grid block: the magnetization is zero everywhere.
      {"SpinNonSpinPolarized",
       {"-s", "CHGCAR"},
       "Get spin density",
       {nospin},
       &kNoSpin,
       {{"SPNDEN", zeros_like(kNoSpin.chg)}}},
      {"SplitSpinPolarized",
       {"-x", "CHGCAR"},
       "Split charge density",
       {spin},
       &kSpin,
       {{"CHGUP", combine(kSpin.chg, kSpin.spn, half)},
        {"CHGDN", combine(kSpin.chg, kSpin.spn, half_diff)}}},
      {"SplitNonSpinPolarized",
       {"-x", "CHGCAR"},
       "Split charge density",
       {nospin},
       &kNoSpin,
       {{"CHGUP", combine(kNoSpin.chg, kNoSpin.spn, half)},
        {"CHGDN", combine(kNoSpin.chg, kNoSpin.spn, half_diff)}}},
      // The magnitude of the magnetization exceeds the charge at some points:
      // the down density goes negative there.
      {"SplitNonCollinear",
       {"-x", "CHGCAR"},
       "Split charge density",
       {noncollinear},
       &kNonCollinear,
       {{"CHGUP", combine(kNonCollinear.chg, kNonCollinear.spn, half)},
        {"CHGDN", combine(kNonCollinear.chg, kNonCollinear.spn, half_diff)}}},
      // The parts have other titles, scales, lattices and species, and one
      // of them the VASP 4 layout: the full system's structure is written.
      {"ChargeDifference",
       {"-dc", "CHGCAR", "CHGCAR1", "CHGCAR2"},
       "Get charge density difference",
       parts,
       &kSpin,
       {{"CHGDIFF", diff_chg}}},
      {"SpinDifference",
       {"-ds", "CHGCAR", "CHGCAR1", "CHGCAR2"},
       "Get spin density difference",
       parts,
       &kSpin,
       {{"SPNDIFF", diff_spn}}},
      {"ChargeExtremeGridDimensions",
       {"-c", "CHGCAR"},
       "Get charge density",
       {{"ops_extreme_grid.chgcar", "CHGCAR", &kExtremeGrid}},
       &kExtremeGrid,
       {{"CHGDEN", {}}}},
      // (c - c) - c: the negated charge.
      {"ChargeDifferenceOfOneFile",
       {"-dc", "CHGCAR", "CHGCAR", "CHGCAR"},
       "Get charge density difference",
       {spin, spin, spin},
       &kSpin,
       {{"CHGDIFF", negated}}},
  };
}

void set_up_inputs(const TempDir& dir, const std::vector<Input>& reads) {
  for (const auto& in : reads) {
    dir.copy_fixture(in.fixture, in.name);
    if (in.cell->old_layout) dir.copy_fixture("ops_potcar", "POTCAR");
  }
}

std::string read_lines(const std::vector<Input>& reads) {
  std::string s;
  for (const auto& in : reads) s += header_lines(*in.cell, in.name);
  return s;
}

class Operation : public testing::TestWithParam<OperationCase> {};

TEST_P(Operation, PrintsEveryStepAndWritesItsFiles) {
  const OperationCase& c = GetParam();
  TempDir dir;
  set_up_inputs(dir, c.reads);
  std::vector<std::string> expected_names = dir.list();
  std::string writes;
  for (const auto& out : c.outputs) {
    writes += kXsfLine + kVaspLine;
    expected_names.push_back(out.base + ".xsf");
    expected_names.push_back(out.base + ".vasp");
  }
  std::sort(expected_names.begin(), expected_names.end());

  auto r = run_voxmill(c.args, dir);

  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_SAME_TEXT(banner() + record(c.title) + read_lines(c.reads) + info_block(*c.main) + writes +
                       closing_lines(),
                   mask_cpu_time(r.out));
  EXPECT_EQ(dir.list(), expected_names);
  for (const auto& out : c.outputs) {
    SCOPED_TRACE(out.base);
    EXPECT_SAME_TEXT(xsf_file(*c.main, out.grid), dir.read(out.base + ".xsf"));
    EXPECT_SAME_TEXT(vasp_file(*c.main, out.grid), dir.read(out.base + ".vasp"));
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, Operation, testing::ValuesIn(operation_cases()),
                         [](const auto& p) { return p.param.name; });

// --- Work spread over threads ------------------------------------------------

// A grid of 64,000 values, enough for the program to format them on several
// threads: signed values of varied digits, every 37th below 10^-5 (written
// in scientific notation).
Cell fine_cell() {
  Cell c = kCoarse;
  c.title_line = "Fe2O fine grid";
  c.ngrid = {40, 40, 40};
  c.chg.resize(c.points());
  for (std::size_t i = 0; i < c.chg.size(); ++i) {
    double v = (static_cast<double>(i * 7919 % 10007) - 5003.0) * 1.37e-3;
    if (i % 37 == 0) v *= 1e-9;
    c.chg[i] = v;
  }
  c.spn = Grid(c.chg.size(), 0.0);
  return c;
}

// The files are the same whatever number of CPUs the program may use: all
// that the test may, one, and three, taken from the test's own mask.
TEST(Operations, FilesAreTheSameOnAnyNumberOfCpus) {
  const Cell cell = fine_cell();
  std::vector<std::vector<std::string>> wrappers = {{}};
  vox::CpuCounts counts;
  if (on_path("taskset")) {
    const std::vector<int> cpus = vox::mask_cpus();
    counts = vox::cpu_counts_in_mask({1, 3});
    for (int n : counts.held) {
      std::string list;
      for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k) {
        list += (k == 0 ? "" : ",") + std::to_string(cpus[k]);
      }
      wrappers.push_back({"taskset", "-c", list});
    }
  } else {
    counts.not_held = "run only on the whole mask: taskset is not on the path";
  }
  for (const auto& wrapper : wrappers) {
    SCOPED_TRACE(wrapper.empty() ? "all CPUs" : wrapper.back());
    TempDir dir;
    dir.write("CHGCAR", density_file(cell));
    RunOptions options;
    options.wrapper = wrapper;

    auto r = run_voxmill({"-c", "CHGCAR"}, dir, options);

    EXPECT_TRUE(ExitedWith(r, 0));
    EXPECT_EQ(r.err, "");
    EXPECT_SAME_TEXT(xsf_file(cell, cell.chg), dir.read("CHGDEN.xsf"));
    EXPECT_SAME_TEXT(vasp_file(cell, cell.chg), dir.read("CHGDEN.vasp"));
  }
  if (!counts.not_held.empty()) {
    GTEST_SKIP() << counts.not_held;
  }
}

TEST(Operations, ReplaceLongerOutputFiles) {
  TempDir dir;
  dir.copy_fixture("ops_spin.chgcar", "CHGCAR");
  const std::string old(5000, 'x');
  dir.write("CHGDEN.xsf", old + "\n" + old + "\n");
  dir.write("CHGDEN.vasp", old + "\n" + old + "\n");

  auto r = run_voxmill({"-c", "CHGCAR"}, dir);

  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_SAME_TEXT(xsf_file(kSpin, kSpin.chg), dir.read("CHGDEN.xsf"));
  EXPECT_SAME_TEXT(vasp_file(kSpin, kSpin.chg), dir.read("CHGDEN.vasp"));
}

// --- Difference operations that stop before writing ----------------------------

// ops_coarse.chgcar with a grid line of 9999 points per axis: grids of that
// size (8 TB each) cannot be allocated.
std::string huge_grid_file() {
  std::string f = e2e::read_fixture("ops_coarse.chgcar");
  const std::string grid_line = "    2    2    2";
  f.replace(f.find(grid_line), grid_line.size(), " 9999 9999 9999");
  return f;
}

struct StopCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<Input> reads;  // the files read before the stop
  std::function<void(const TempDir&)> extra_setup;
  std::string stop_lines;  // what follows the header lines
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

std::string mismatch(std::string_view file, std::string_view grid, std::string_view first,
                     std::string_view first_grid) {
  return record("ERROR: " + std::string(file) + " has grid " + std::string(grid) + ", " +
                std::string(first) + " has grid " + std::string(first_grid) + "!") +
         blank_record();
}

Cell huge_cell() {
  Cell c = kCoarse;
  c.ngrid = {9999, 9999, 9999};
  return c;
}
const Cell kHuge = huge_cell();

std::vector<StopCase> stop_cases() {
  const Input part1{"ops_part1.chgcar", "CHGCAR1", &kPart1};
  return {
      {"SecondPartOtherGrid",
       {"-dc", "CHGCAR", "CHGCAR1", "CHGCAR2"},
       {part1, {"ops_coarse.chgcar", "CHGCAR2", &kCoarse}},
       [](const TempDir& d) { d.copy_fixture("ops_spin.chgcar", "CHGCAR"); },
       mismatch("CHGCAR2", "2 x 2 x 2", "CHGCAR1", "2 x 2 x 3")},
      {"FullSystemOtherGrid",
       {"-ds", "CHGCAR", "CHGCAR1", "CHGCAR2"},
       {part1, {"ops_part1.chgcar", "CHGCAR2", &kPart1}, {"ops_coarse.chgcar", "CHGCAR", &kCoarse}},
       {},
       mismatch("CHGCAR", "2 x 2 x 2", "CHGCAR1", "2 x 2 x 3")},
      // The dimensions are compared before the grids are allocated: a grid
      // too large to allocate still gives the mismatch message.
      {"SecondPartHugeGrid",
       {"-dc", "CHGCAR", "CHGCAR1", "CHGCAR2"},
       {part1},
       [](const TempDir& d) {
         d.copy_fixture("ops_spin.chgcar", "CHGCAR");
         d.write("CHGCAR2", huge_grid_file());
       },
       header_lines(kHuge, "CHGCAR2") +
           mismatch("CHGCAR2", "9999 x 9999 x 9999", "CHGCAR1", "2 x 2 x 3")},
      {"SecondPartMissing",
       {"-dc", "CHGCAR", "CHGCAR1", "CHGCAR2"},
       {part1},
       [](const TempDir& d) { d.copy_fixture("ops_spin.chgcar", "CHGCAR"); },
       record("ERROR: CHGCAR2 does not exist!") + blank_record()},
  };
}

class DifferenceStop : public testing::TestWithParam<StopCase> {};

TEST_P(DifferenceStop, EndsBeforeAnyFileIsWritten) {
  const StopCase& c = GetParam();
  TempDir dir;
  set_up_inputs(dir, c.reads);
  if (c.extra_setup) c.extra_setup(dir);
  const auto before = dir.list();

  auto r = run_voxmill(c.args, dir);

  EXPECT_TRUE(ExitedWith(r, kStopped));
  EXPECT_EQ(r.err, "");
  const std::string title =
      c.args[0] == "-dc" ? "Get charge density difference" : "Get spin density difference";
  EXPECT_SAME_TEXT(banner() + record(title) + read_lines(c.reads) + c.stop_lines, r.out);
  EXPECT_EQ(dir.list(), before);
}

INSTANTIATE_TEST_SUITE_P(Operations, DifferenceStop, testing::ValuesIn(stop_cases()),
                         [](const auto& p) { return p.param.name; });

// --- Storage that cannot be allocated -----------------------------------------

struct AllocationCase {
  std::string name;
  std::vector<std::string> args;
  std::string title;
  std::function<std::string()> file;
  std::string after_header;  // console lines between the header lines and the stop
  const Cell* cell;
  // Beyond what one allocation of a 32-bit process can have: more than
  // 2 GiB (half its address space), or a byte size beyond 32 bits.
  bool beyond_i386;
  // The address space the x86-64 program is held to, so that no machine can
  // grant the allocation that fails.
  int limit_mib = 256;
};

void PrintTo(const AllocationCase& c, std::ostream* os) { *os << c.name; }

// The x86-64 program runs under prlimit. The i386 program runs without a
// limit (under qemu-i386 it cannot have one): only what no 32-bit process
// can have is tried there.
std::optional<RunOptions> allocation_limit(const AllocationCase& c) {
  RunOptions options;
  if (e2e::expected_bits() == 32) {
    if (c.beyond_i386) return options;
    return std::nullopt;
  }
  if (!e2e::runner_prefix().empty() || !on_path("prlimit")) return std::nullopt;
  options.wrapper = {"prlimit", "--as=" + std::to_string(std::int64_t{c.limit_mib} << 20)};
  return options;
}

// The profile of a file whose planes hold no point: the grids are empty,
// only the profile of 16 bytes per plane is large. The line after the header
// is the grid line as the block search renders it.
Cell planes_cell(int planes) {
  Cell c = kCoarse;
  c.ngrid = {0, 0, planes};
  c.chg.clear();
  c.spn.clear();
  return c;
}
const Cell kManyPlanes = planes_cell(20000000);   // 320 MB
const Cell kMorePlanes = planes_cell(200000000);  // 3.2 GB

std::string many_planes_file(int planes) {
  std::string f = e2e::read_fixture("ops_coarse.chgcar");
  const std::string grid_line = "    2    2    2\n";
  f.erase(f.find(grid_line));
  return f + "    0    0 " + std::to_string(planes) + "\n    0    0*****\n\n";
}

// 7.9 million atoms of one grid point's cell. Their coordinates take
// 192 MiB as read (storage grown by doubling, at most 288 MiB while it
// grows); their Cartesian positions for the XSF file another 181 MiB,
// which a limit of 336 MiB refuses.
constexpr int kManyAtoms = 7900000;

Cell atoms_cell() {
  Cell c{"many atoms",
         1.0,
         {{{10.0, 0.0, 0.0}, {0.0, 10.0, 0.0}, {0.0, 0.0, 10.0}}},
         {"H"},
         {kManyAtoms},
         {},
         {1, 1, 1},
         {0.5},
         {0.0},
         "non-spin polarized"};
  return c;
}
const Cell kManyAtomsCell = atoms_cell();

std::string many_atoms_file() {
  std::string f = "many atoms\n 1.0\n 10.0 0.0 0.0\n 0.0 10.0 0.0\n 0.0 0.0 10.0\n H\n " +
                  std::to_string(kManyAtoms) + "\nDirect\n";
  f.reserve(f.size() + 6 * static_cast<std::size_t>(kManyAtoms) + 32);
  for (int i = 0; i < kManyAtoms; ++i) f += "0 0 0\n";
  return f + "\n    1    1    1\n 0.5\n";
}

std::vector<AllocationCase> allocation_cases() {
  return {
      {"ChargeGrid", {"-c", "CHGCAR"}, "Get charge density", huge_grid_file, "", &kHuge, true},
      // The profile is allocated after the information block.
      {"Profile",
       {"-i", "CHGCAR"},
       "Get charge density on a plane",
       [] { return many_planes_file(20000000); },
       info_block(kManyPlanes),
       &kManyPlanes,
       false},
      // Its byte size fits in 32 bits, but as 400 million doubles it is more
      // than a 32-bit process can hold in one block.
      {"ProfileBeyondHalfThe32BitAddressSpace",
       {"-i", "CHGCAR"},
       "Get charge density on a plane",
       [] { return many_planes_file(200000000); },
       info_block(kMorePlanes),
       &kMorePlanes,
       true},
      // The positions are computed after the progress line, before the file
      // is opened: no XSF file is created.
      {"AtomPositions",
       {"-c", "CHGCAR"},
       "Get charge density",
       many_atoms_file,
       info_block(kManyAtomsCell) + kXsfLine,
       &kManyAtomsCell,
       false,
       336},
  };
}

class AllocationFailure : public testing::TestWithParam<AllocationCase> {};

TEST_P(AllocationFailure, StopsWithMessageAndWritesNothing) {
  const AllocationCase& c = GetParam();
  std::optional<RunOptions> options = allocation_limit(c);
  if (!options) GTEST_SKIP() << "cannot bound the program's memory with this runner";
  TempDir dir;
  dir.write("CHGCAR", c.file());

  auto r = run_voxmill(c.args, dir, *options);

  if (r.err.find("Sanitizer") != std::string::npos) GTEST_SKIP() << "sanitizer build: " << r;
  EXPECT_TRUE(ExitedWith(r, kStopped));
  EXPECT_EQ(r.err, "Failed to allocate data!\n");
  EXPECT_SAME_TEXT(banner() + record(c.title) + header_lines(*c.cell, "CHGCAR") + c.after_header,
                   r.out);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"CHGCAR"});
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationFailure, testing::ValuesIn(allocation_cases()),
                         [](const auto& p) { return p.param.name; });

// --- Planar-average profile ----------------------------------------------------

TEST(PlaneAverage, WritesHeightAndAverageOfEveryPlane) {
  TempDir dir;
  dir.copy_fixture("ops_spin.chgcar", "CHGCAR");

  auto r = run_voxmill({"-i", "CHGCAR"}, dir);

  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_SAME_TEXT(banner() + record("Get charge density on a plane") +
                       header_lines(kSpin, "CHGCAR") + info_block(kSpin) + kPlaneLine +
                       closing_lines(),
                   mask_cpu_time(r.out));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGCAR", "CHGPLANE"}));
  // Height 6 angstrom over three planes; plane sums 12, 26 and 4 over four
  // points each, divided by the volume of 101.25 cubic angstrom.
  EXPECT_SAME_TEXT(
      "    2.000000    0.029630\n"
      "    4.000000    0.064198\n"
      "    6.000000    0.009877\n",
      dir.read("CHGPLANE"));
}

// A cell whose face spanned by the first two lattice vectors is tilted out
// of the xy plane, with grid values of both signs.
Cell plane_cell(std::string title, double scale, Lattice A, std::array<int, 3> ngrid) {
  Cell c{std::move(title),
         scale,
         A,
         {"Ca", "N"},
         {1, 1},
         {{{0.0, 0.0, 0.0}, {0.5, 0.5, 0.5}}},
         ngrid,
         {},
         {},
         "non-spin polarized"};
  const std::size_t n = c.points();
  for (std::size_t i = 0; i < n; ++i) c.chg.push_back(static_cast<double>(i % 7) * 0.75 - 1.0);
  c.spn.assign(n, 0.0);
  return c;
}

const Lattice kTilted{{{2.0, 0.0, 1.0}, {0.0, 3.0, 0.0}, {0.5, 0.5, 5.0}}};
const Lattice kTiltedLeftHanded{{{0.0, 3.0, 0.0}, {2.0, 0.0, 1.0}, {0.5, 0.5, 5.0}}};
// The third vector is the sum of the first two: no volume.
const Lattice kFlat{{{2.0, 0.0, 1.0}, {0.0, 3.0, 0.0}, {2.0, 3.0, 1.0}}};

struct PlaneCase {
  std::string name;
  Cell cell;
  std::optional<std::string> existing;  // CHGPLANE before the run
  bool negative_heights = false;
};

void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

const std::string kOldProfile =
    "    1.000000    9.000000\n    2.000000    9.000000\n    3.000000    9.000000\n"
    "    4.000000    9.000000\n    5.000000    9.000000\n    6.000000    9.000000\n";

std::vector<PlaneCase> plane_cases() {
  return {
      {"RightHanded", plane_cell("tilted cell", 1.25, kTilted, {2, 3, 4}), std::nullopt},
      {"NegativeScale", plane_cell("tilted cell, negative scale", -1.25, kTilted, {2, 3, 4}),
       std::nullopt, true},
      {"LeftHanded", plane_cell("tilted cell, left-handed", 1.25, kTiltedLeftHanded, {2, 3, 4}),
       std::nullopt, true},
      {"OnePlane", plane_cell("one plane", 1.25, kTilted, {3, 2, 1}), std::nullopt},
      // Planes without points: every average is 0 / 0.
      {"EmptyPlanes", plane_cell("empty planes", 1.25, kTilted, {0, 2, 3}), std::nullopt},
      // Zero volume: heights 0, averages infinite.
      {"FlatCell", plane_cell("flat cell", 1.25, kFlat, {2, 3, 2}), std::nullopt},
      {"ReplacesLongerFile", plane_cell("tilted cell", 1.25, kTilted, {2, 3, 4}), kOldProfile},
      // No plane: the file is opened and closed with nothing written.
      {"NoPlaneKeepsFile", plane_cell("no plane", 1.25, kTilted, {2, 2, 0}), kOldProfile},
      {"NoPlaneCreatesEmptyFile", plane_cell("no plane", 1.25, kTilted, {2, 2, 0}), std::nullopt},
  };
}

class Plane : public testing::TestWithParam<PlaneCase> {};

TEST_P(Plane, WritesProfileFile) {
  const PlaneCase& c = GetParam();
  TempDir dir;
  dir.write("CHGCAR", density_file(c.cell));
  if (c.existing) dir.write("CHGPLANE", *c.existing);

  auto r = run_voxmill({"-i", "CHGCAR"}, dir);

  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_SAME_TEXT(banner() + record("Get charge density on a plane") +
                       header_lines(c.cell, "CHGCAR") + info_block(c.cell) + kPlaneLine +
                       closing_lines(),
                   mask_cpu_time(r.out));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGCAR", "CHGPLANE"}));
  const std::string expected = c.cell.ngrid[2] > 0 ? plane_file(c.cell) : c.existing.value_or("");
  const std::string profile = dir.read("CHGPLANE");
  EXPECT_SAME_TEXT(expected, profile);
  if (c.negative_heights) {
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '-'),
              2 * std::count(expected.begin(), expected.end(), '\n'))
        << "the case should give negative heights and averages of the other sign";
  }
}

INSTANTIATE_TEST_SUITE_P(PlaneAverage, Plane, testing::ValuesIn(plane_cases()),
                         [](const auto& p) { return p.param.name; });

// --- A console that cannot be written -----------------------------------------

struct ConsoleCase {
  std::string name;
  RunOptions::Stdout stdout_mode;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // the output files afterwards
};

void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

std::vector<ConsoleCase> console_cases() {
  using Stdout = RunOptions::Stdout;
  const Grid up = combine(kSpin.chg, kSpin.spn, [](double a, double b) { return (a + b) * 0.5; });
  const Grid down = combine(kSpin.chg, kSpin.spn, [](double a, double b) { return (a - b) * 0.5; });
  const std::vector<std::pair<std::string, std::string>> density{
      {"CHGDEN.xsf", xsf_file(kSpin, kSpin.chg)}, {"CHGDEN.vasp", vasp_file(kSpin, kSpin.chg)}};
  const std::vector<std::pair<std::string, std::string>> profile{{"CHGPLANE", plane_file(kSpin)}};
  return {
      // Started with standard output closed: the profile file must not take
      // its place (its progress line is printed after it is opened).
      {"ClosedProfile", Stdout::Closed, {"-i", "CHGCAR"}, profile},
      {"ClosedSplit",
       Stdout::Closed,
       {"-x", "CHGCAR"},
       {{"CHGUP.xsf", xsf_file(kSpin, up)},
        {"CHGUP.vasp", vasp_file(kSpin, up)},
        {"CHGDN.xsf", xsf_file(kSpin, down)},
        {"CHGDN.vasp", vasp_file(kSpin, down)}}},
      // A reader that has gone (as after "| head -n 1"): the console lines
      // are lost, the files are all written.
      {"ReaderGoneCharge", Stdout::ReaderGone, {"-c", "CHGCAR"}, density},
      {"ReaderGoneProfile", Stdout::ReaderGone, {"-i", "CHGCAR"}, profile},
  };
}

class UnwritableConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(UnwritableConsole, LosesTheConsoleLinesAndWritesEveryFile) {
  const ConsoleCase& c = GetParam();
  TempDir dir;
  dir.copy_fixture("ops_spin.chgcar", "CHGCAR");
  std::vector<std::string> expected_names{"CHGCAR"};
  for (const auto& [name, contents] : c.files) {
    dir.write(name, std::string(4000, 'x') + "\nan older and longer file\n");
    expected_names.push_back(name);
  }
  std::sort(expected_names.begin(), expected_names.end());
  RunOptions options;
  options.stdout_mode = c.stdout_mode;

  auto r = run_voxmill(c.args, dir, options);

  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.list(), expected_names);
  for (const auto& [name, contents] : c.files) {
    SCOPED_TRACE(name);
    EXPECT_SAME_TEXT(contents, dir.read(name));
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, UnwritableConsole, testing::ValuesIn(console_cases()),
                         [](const auto& p) { return p.param.name; });

// --- Output files that cannot be written ---------------------------------------

struct OutputFailureCase {
  std::string name;
  std::vector<std::string> args;
  std::string title;
  std::function<void(const TempDir&)> setup;  // makes the output unwritable
  std::string writer_lines;                   // console lines after the information block
  int number;
  int stream;
  std::string file;
  std::string system_text;
  std::string message;
  // Output files complete before the failure, with their contents.
  std::vector<std::pair<std::string, std::string>> written;
};

void PrintTo(const OutputFailureCase& c, std::ostream* os) { *os << c.name; }

std::vector<OutputFailureCase> output_failure_cases() {
  auto directory = [](std::string name) {
    return [name](const TempDir& d) { fs::create_directory(d.file(name)); };
  };
  auto full_disk = [](std::string name) {
    return [name](const TempDir& d) { fs::create_symlink("/dev/full", d.file(name)); };
  };
  auto link_to = [](std::string name, std::string target) {
    return [name, target](const TempDir& d) { fs::create_symlink(target, d.file(name)); };
  };
  return {
      {"XsfIsDirectory",
       {"-c", "CHGCAR"},
       "Get charge density",
       directory("CHGDEN.xsf"),
       kXsfLine,
       30,
       100,
       "CHGDEN.xsf",
       "Is a directory",
       "open failure",
       {}},
      {"XsfOnFullDisk",
       {"-c", "CHGCAR"},
       "Get charge density",
       full_disk("CHGDEN.xsf"),
       kXsfLine,
       38,
       100,
       "CHGDEN.xsf",
       "No space left on device",
       "error during write",
       {}},
      // The files of -x come in the order CHGUP.xsf, CHGUP.vasp, CHGDN.xsf,
      // CHGDN.vasp: the second fails, the first is complete, the last two
      // are never opened.
      {"SecondFileIsDirectory",
       {"-x", "CHGCAR"},
       "Split charge density",
       directory("CHGUP.vasp"),
       kXsfLine + kVaspLine,
       30,
       100,
       "CHGUP.vasp",
       "Is a directory",
       "open failure",
       {{"CHGUP.xsf", xsf_file(kSpin, combine(kSpin.chg, kSpin.spn,
                                              [](double a, double b) { return (a + b) * 0.5; }))}}},
      // The profile file is opened before its progress line.
      {"PlaneIsDirectory",
       {"-i", "CHGCAR"},
       "Get charge density on a plane",
       directory("CHGPLANE"),
       "",
       30,
       30,
       "CHGPLANE",
       "Is a directory",
       "open failure",
       {}},
      {"PlaneOnFullDisk",
       {"-i", "CHGCAR"},
       "Get charge density on a plane",
       full_disk("CHGPLANE"),
       kPlaneLine,
       38,
       30,
       "CHGPLANE",
       "No space left on device",
       "error during write",
       {}},
      // A missing directory on the way to an output file is an open failure
      // (29, file not found, is for inputs), on either stream.
      {"XsfInMissingDirectory",
       {"-c", "CHGCAR"},
       "Get charge density",
       link_to("CHGDEN.xsf", "nodir/x"),
       kXsfLine,
       30,
       100,
       "CHGDEN.xsf",
       "No such file or directory",
       "open failure",
       {}},
      {"PlaneInMissingDirectory",
       {"-i", "CHGCAR"},
       "Get charge density on a plane",
       link_to("CHGPLANE", "nodir/x"),
       "",
       30,
       30,
       "CHGPLANE",
       "No such file or directory",
       "open failure",
       {}},
      // A path through a file is a file-name error.
      {"XsfPathThroughAFile",
       {"-c", "CHGCAR"},
       "Get charge density",
       link_to("CHGDEN.xsf", "CHGCAR/x"),
       kXsfLine,
       43,
       100,
       "CHGDEN.xsf",
       "Not a directory",
       "file name specification error",
       {}},
  };
}

class OutputFailure : public testing::TestWithParam<OutputFailureCase> {};

TEST_P(OutputFailure, IsReportedWithItsNumberStreamAndPath) {
  const OutputFailureCase& c = GetParam();
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  TempDir dir;
  dir.copy_fixture("ops_spin.chgcar", "CHGCAR");
  c.setup(dir);
  std::vector<std::string> expected_names = dir.list();
  for (const auto& w : c.written) expected_names.push_back(w.first);
  std::sort(expected_names.begin(), expected_names.end());

  auto r = run_voxmill(c.args, dir);

  EXPECT_TRUE(ExitedWith(r, c.number));
  EXPECT_SAME_TEXT(banner() + record(c.title) + header_lines(kSpin, "CHGCAR") + info_block(kSpin) +
                       c.writer_lines,
                   r.out);
  EXPECT_SAME_TEXT("voxmill: " + c.system_text + "\nvoxmill: severe (" + std::to_string(c.number) +
                       "): " + c.message + ", unit " + std::to_string(c.stream) + ", file " +
                       dir.file(c.file).string() + "\n",
                   r.err);
  EXPECT_EQ(dir.list(), expected_names);
  for (const auto& [name, contents] : c.written) EXPECT_SAME_TEXT(contents, dir.read(name));
}

INSTANTIATE_TEST_SUITE_P(Operations, OutputFailure, testing::ValuesIn(output_failure_cases()),
                         [](const auto& p) { return p.param.name; });

TEST(Operations, DirectoryWithoutWriteAccessStopsAtTheFirstFile) {
  TempDir dir;
  dir.copy_fixture("ops_spin.chgcar", "CHGCAR");
  fs::permissions(dir.file("CHGCAR"), fs::perms(0644));

  RunOptions options;
  TempDir bin_dir;
  // Root may write anywhere: the program runs as an ordinary user, in a
  // directory that user may only read.
  if (!e2e::prepare_unprivileged_run(options, bin_dir, dir, fs::perms(0555))) {
    GTEST_SKIP() << "running as root and setpriv is not available";
  }

  auto r = run_voxmill({"-c", "CHGCAR"}, dir, options);

  EXPECT_TRUE(ExitedWith(r, 9));
  EXPECT_SAME_TEXT(banner() + record("Get charge density") + header_lines(kSpin, "CHGCAR") +
                       info_block(kSpin) + kXsfLine,
                   r.out);
  EXPECT_SAME_TEXT(
      "voxmill: Permission denied\n"
      "voxmill: severe (9): permission to access file denied, unit 100, file " +
          dir.file("CHGDEN.xsf").string() + "\n",
      r.err);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"CHGCAR"});
}

}  // namespace
