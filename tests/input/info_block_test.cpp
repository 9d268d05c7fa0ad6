// The information block: its sixteen lines, worked out by hand for grids of
// small whole numbers (whose sums and averages are exact), and the species
// list's wrapping and overflow.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "input/info_block.hpp"
#include "input_test_support.hpp"
#include "model/cell_geometry.hpp"
#include "model/cell_header.hpp"
#include "model/density_grid.hpp"
#include "system/failure.hpp"
#include "system/text.hpp"

namespace vox {
namespace {

using testing_support::capture;
using testing_support::EndedNormally;

// Splits the captured console at each line feed and drops the feeds, so "a\nb\n" gives {"a", "b"}
// with start ending at 4; output that does not end in a line feed is reported as a non-fatal
// failure, and empty text gives an empty list.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return out;
}

// A cell whose every number is exact: SCALE 2 and a lattice whose triple
// product is 1 ((1*0 - 4*6)*1 + (4*5 - 0*0)*2 + (6*0 - 1*5)*3 = -24 + 40 - 15),
// so the volume is 8; a 2 x 2 x 3 grid holding 1 .. 12 (sum 78) and a
// magnetization grid summing to 6.
struct Cell {
  CellHeader h;
  // These charge values sum to 78 over 12 points; the block prints their average, 6.5, as the
  // total charge.
  std::vector<double> chg{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // Sums to 6 (the pairs cancel, then six ones), so the magnetization average is 0.5; up and down
  // come from (78 + 6) / 12 / 2 = 3.5 and (78 - 6) / 12 / 2 = 3.
  std::vector<double> spn{1, -1, 2, -2, 3, -3, 1, 1, 1, 1, 1, 1};

  Cell() {
    h.SNAME = pad_to("  Test cell");
    h.SCALE = 2.0;
    const double A[3][3] = {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) h.A[i][j] = A[i][j];
    h.NGRID[0] = 2;
    h.NGRID[1] = 2;
    h.NGRID[2] = 3;
    set_species({"Fe", "O"});
    // NATOMS is set by hand to the sum of NSATOMS; AtomCountTooWide changes NATOMS alone, so the
    // printed atom count comes from this field.
    h.NSATOMS = {1, 2};
    h.NATOMS = 3;
  }
  // Keeps NSPEC equal to the number of names, since the species tests replace the list with lists
  // of other lengths.
  void set_species(const std::vector<std::string>& names) {
    h.NSPEC = static_cast<std::int32_t>(names.size());
    h.SPECS.clear();
    for (const auto& n : names) h.SPECS.push_back(pad_to(n));
  }
};

// S(CHG) = 78, S(SPN) = 6, n = 12: total 6.5, magnetization 0.5,
// up (84 / 12) / 2 = 3.5, down (72 / 12) / 2 = 3.
const std::vector<std::string> kBaseLines = {
    " ",
    " System name     =   Test cell",
    " Species         =    Fe    O",
    " Number species  =    2",
    " Number atoms    =    3",
    " Magnetization   =    0.500   magnetons",
    " Total charge    =    6.500   electrons",
    "        ...up    =    3.500   electrons",
    "      ...down    =    3.000   electrons",
    " Scale const.    =    2.000   angstroms",
    " Unitcell volume =    8.000 angstroms^3",
    "                    2.000  4.000  6.000",
    " Lattice vector  =  0.000  2.000  8.000",
    "                   10.000 12.000  0.000",
    " The FFT grid    =    2  x    2  x    3",
    " ",
};

// Grids are sized from the header's NGRID and the cell's values are copied in, so each variation
// that changes NGRID also resizes chg and spn to the new point count.
testing_support::Outcome print_block(const Cell& c) {
  DensityGrid CHG, SPN;
  allocate_grid(CHG, c.h.NGRID);
  allocate_grid(SPN, c.h.NGRID);
  std::copy(c.chg.begin(), c.chg.end(), CHG.begin());
  std::copy(c.spn.begin(), c.spn.end(), SPN.begin());
  // Runs the block through capture, so the console text and any stop or failure end up in the
  // returned Outcome.
  return capture([&](OutputStream& con) { iinfo(con, c.h, CHG, SPN, ThreadSettings{}); });
}

TEST(InfoBlock, PrintsTheSixteenLines) {
  Cell c;
  auto o = print_block(c);
  // Stops here if the call did not end normally, so a failure is not also reported as sixteen
  // mismatched lines.
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(split_lines(o.console), kBaseLines);
}

// Variations of the cell, each with the lines (numbered from 1) that change.
struct InfoCase {
  // Used both as the test's printed name and, through the instantiation's name generator, as the
  // test suffix, so each must be a unique identifier.
  const char* what;
  std::function<void(Cell&)> change;
  // Maps 1-based line numbers to their expected text; every line not listed must stay as in
  // kBaseLines.
  std::map<int, std::string> lines;
};

// Lets googletest print a failing case by its name rather than as raw bytes.
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.what; }

class InfoLines : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InfoLines, ChangeOnlyTheirLines) {
  const InfoCase& ic = GetParam();
  Cell c;
  ic.change(c);
  std::vector<std::string> expected = kBaseLines;
  // Line numbers in the map start at 1, hence n - 1.
  for (const auto& [n, text] : ic.lines) expected[static_cast<std::size_t>(n - 1)] = text;
  auto o = print_block(c);
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(split_lines(o.console), expected);
}

// Scale 1 and a diagonal of edge, so components print unscaled and the volume is edge cubed, e.g.
// 22^3 = 10648 for CubicCellOf22.
void cubic(Cell& c, double edge) {
  c.h.SCALE = 1.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c.h.A[i][j] = i == j ? edge : 0.0;
}

void diagonal(Cell& c, double scale, double a, double b, double d) {
  // Starting from an all-zero lattice clears the off-diagonal entries; the volume is then scale^3
  // * a * b * d, e.g. (-1)^3 * 2 * 3 * 4 = -24 for NegativeScale.
  cubic(c, 0.0);
  c.h.SCALE = scale;
  c.h.A[0][0] = a;
  c.h.A[1][1] = b;
  c.h.A[2][2] = d;
}

INSTANTIATE_TEST_SUITE_P(InfoBlock, InfoLines,
                         ::testing::Values(
                             // 22^3 = 10648 does not fit F8.3; everything else prints.
                             InfoCase{"CubicCellOf22",
                                      [](Cell& c) { cubic(c, 22.0); },
                                      {{10, " Scale const.    =    1.000   angstroms"},
                                       {11, " Unitcell volume = ******** angstroms^3"},
                                       {12, "                   22.000  0.000  0.000"},
                                       {13, " Lattice vector  =  0.000 22.000  0.000"},
                                       {14, "                    0.000  0.000 22.000"}}},
                             // -12.3 does not fit F6.3; the volume 2 * -12.3 * 4 = -98.4 does F8.3.
                             InfoCase{"ComponentMinus12_3",
                                      [](Cell& c) { diagonal(c, 1.0, 2.0, -12.3, 4.0); },
                                      {{10, " Scale const.    =    1.000   angstroms"},
                                       {11, " Unitcell volume =  -98.400 angstroms^3"},
                                       {12, "                    2.000  0.000  0.000"},
                                       {13, " Lattice vector  =  0.000 ******  0.000"},
                                       {14, "                    0.000  0.000  4.000"}}},
                             // A left-handed lattice: the volume keeps its sign.
                             InfoCase{"LeftHandedLattice",
                                      [](Cell& c) { diagonal(c, 1.0, 2.0, 3.0, -4.0); },
                                      {{10, " Scale const.    =    1.000   angstroms"},
                                       {11, " Unitcell volume =  -24.000 angstroms^3"},
                                       {12, "                    2.000  0.000  0.000"},
                                       {13, " Lattice vector  =  0.000  3.000  0.000"},
                                       {14, "                    0.000  0.000 -4.000"}}},
                             // A negative scale is a plain factor: every scaled component and the
                             // volume change sign; -1 * 0 is a negative zero and prints unsigned.
                             InfoCase{"NegativeScale",
                                      [](Cell& c) { diagonal(c, -1.0, 2.0, 3.0, 4.0); },
                                      {{10, " Scale const.    =   -1.000   angstroms"},
                                       {11, " Unitcell volume =  -24.000 angstroms^3"},
                                       {12, "                   -2.000  0.000  0.000"},
                                       {13, " Lattice vector  =  0.000 -3.000  0.000"},
                                       {14, "                    0.000  0.000 -4.000"}}},
                             // 1000 points along the first axis do not fit I3. All 1000 values
                             // are 2 and the magnetization 1: total 2, up 1.5, down 0.5.
                             InfoCase{"ThousandPointDimension",
                                      [](Cell& c) {
                                        // 1000 * 1 * 1 points; the 1000 in the first dimension is
                                        // what overflows the three-column grid field.
                                        c.h.NGRID[0] = 1000;
                                        c.h.NGRID[1] = 1;
                                        c.h.NGRID[2] = 1;
                                        // Both vectors must match the new point count; up is (2 +
                                        // 1) / 2 = 1.5 and down (2 - 1) / 2 = 0.5.
                                        c.chg.assign(1000, 2.0);
                                        c.spn.assign(1000, 1.0);
                                      },
                                      {{6, " Magnetization   =    1.000   magnetons"},
                                       {7, " Total charge    =    2.000   electrons"},
                                       {8, "        ...up    =    1.500   electrons"},
                                       {9, "      ...down    =    0.500   electrons"},
                                       {15, " The FFT grid    =  ***  x    1  x    1"}}},
                             // Every element counts: a 5 x 3 x 7 grid (planes of 15, not a
                             // multiple of the summing groups) holding i + 10 j + 100 k sums to
                             // 15 * 21 + 60 * 35 + 2800 * 15 = 44415 = 423 * 105; the
                             // magnetization is 1 at the first and the last point only: 2 / 105.
                             // Up 44417 / 210 = 211.5095..., down 44413 / 210 = 211.4904...
                             InfoCase{"EveryPointIsSummed",
                                      [](Cell& c) {
                                        // 5 * 3 * 7 = 105 points.
                                        c.h.NGRID[0] = 5;
                                        c.h.NGRID[1] = 3;
                                        c.h.NGRID[2] = 7;
                                        c.chg.clear();
                                        // With i innermost, the first point holds 111 and the last
                                        // 537; the sum does not depend on the order.
                                        for (int k = 1; k <= 7; ++k)
                                          for (int j = 1; j <= 3; ++j)
                                            for (int i = 1; i <= 5; ++i)
                                              c.chg.push_back(i + 10 * j + 100 * k);
                                        // Only the first and last points are magnetized: 2 / 105 =
                                        // 0.01904..., printed as 0.019.
                                        c.spn.assign(105, 0.0);
                                        c.spn.front() = 1.0;
                                        c.spn.back() = 1.0;
                                      },
                                      {{6, " Magnetization   =    0.019   magnetons"},
                                       {7, " Total charge    =  423.000   electrons"},
                                       {8, "        ...up    =  211.510   electrons"},
                                       {9, "      ...down    =  211.490   electrons"},
                                       {15, " The FFT grid    =    5  x    3  x    7"}}},
                             // No points: the averages are 0 / 0.
                             InfoCase{"ZeroDimension",
                                      [](Cell& c) {
                                        // One zero dimension makes the point count 0; clearing
                                        // both vectors keeps them in step with the empty grids.
                                        c.h.NGRID[0] = 0;
                                        c.chg.clear();
                                        c.spn.clear();
                                      },
                                      {{6, " Magnetization   =      NaN   magnetons"},
                                       {7, " Total charge    =      NaN   electrons"},
                                       {8, "        ...up    =      NaN   electrons"},
                                       {9, "      ...down    =      NaN   electrons"},
                                       {15, " The FFT grid    =    0  x    2  x    3"}}},
                             InfoCase{"BlankTitle",
                                      [](Cell& c) { c.h.SNAME = std::string(80, ' '); },
                                      {{2, " System name     = "}}},
                             InfoCase{"NoSpecies",
                                      [](Cell& c) { c.set_species({}); },
                                      {{3, " Species         = "}, {4, " Number species  =    0"}}},
                             // Names are trimmed on both sides, then right-justified in 5 columns
                             // or cut to 5; a long name follows the previous one directly.
                             InfoCase{"NamesTrimmedAndCut",
                                      [](Cell& c) {
                                        // "  Oxygen " trims to "Oxygen" and is cut to "Oxyge";
                                        // "Fe" becomes "   Fe"; "Abcdefgh" is cut to "Abcde";
                                        // "Fe_pv" fills its 5 columns exactly.
                                        c.set_species({"  Oxygen ", "Fe", "Abcdefgh", "Fe_pv"});
                                      },
                                      {{3, " Species         = Oxyge   FeAbcdeFe_pv"},
                                       {4, " Number species  =    4"}}},
                             InfoCase{"AtomCountTooWide",
                                      [](Cell& c) { c.h.NATOMS = 10000; },
                                      {{5, " Number atoms    = ****"}}}),
                         [](const auto& p) { return std::string(p.param.what); });

// --- The species list ---------------------------------------------------------

std::vector<std::string> letters(int n) {
  // One-letter names "A", "B", ...; the tests ask for at most 17, so all stay letters.
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(std::string(1, static_cast<char>('A' + i)));
  return out;
}

// "    A    B ..." for the first n letters.
std::string list_of(int n) {
  // Each name right-justified in 5 columns, so n names take 5n characters; 12 give 60.
  std::string out;
  for (int i = 0; i < n; ++i) out += std::string(4, ' ') + static_cast<char>('A' + i);
  return out;
}

TEST(InfoBlock, SpeciesLineWrapsAsAFreeFormRecord) {
  struct Case {
    int nspec;
    std::vector<std::string> species_lines;
  };
  // The label " Species         = " is 19 columns; each case gives the lines expected in place of
  // the single species line.
  const Case cases[] = {
      // 19 + 60 = 79 columns: one line.
      {12, {" Species         = " + list_of(12)}},
      // 65 characters do not fit the 61 columns after the label.
      {13, {" Species         = ", " " + list_of(13)}},
      {15, {" Species         = ", " " + list_of(15)}},
      // 80 characters: 79 on the second line, the last one on a third.
      {16, {" Species         = ", " " + list_of(16).substr(0, 79), " P"}},
  };
  // Each count gets a fresh cell, so only the species list differs from the base cell.
  for (const Case& cs : cases) {
    Cell c;
    c.set_species(letters(cs.nspec));
    auto o = print_block(c);
    ASSERT_TRUE(EndedNormally(o)) << cs.nspec;
    // Expected output: the blank line and the name line from kBaseLines, then the species lines.
    std::vector<std::string> expected(kBaseLines.begin(), kBaseLines.begin() + 2);
    expected.insert(expected.end(), cs.species_lines.begin(), cs.species_lines.end());
    // Counts 12 to 16 have two digits, so three spaces follow the "=" instead of four.
    expected.push_back(" Number species  =   " + std::to_string(cs.nspec));
    // Everything from the atom count on is unchanged.
    expected.insert(expected.end(), kBaseLines.begin() + 4, kBaseLines.end());
    EXPECT_EQ(split_lines(o.console), expected) << cs.nspec;
  }
}

// With 17 names the species text overflows its internal record, and the run fails with error 66
// naming SPECLIST.
TEST(InfoBlock, SeventeenSpeciesOverflowTheListBeforeAnyLine) {
  Cell c;
  c.set_species(letters(17));
  auto o = print_block(c);
  ASSERT_TRUE(o.failed);
  EXPECT_EQ(o.failure.number, kRecordOverflow);
  EXPECT_EQ(failure_report(o.failure),
            "voxmill: severe (66): output statement overflows record, internal text SPECLIST\n");
  // Nothing reaches the console, not even the lines before the species line, so the list is built
  // before any line is printed.
  EXPECT_EQ(o.console, "");
}

// cell_volume is SCALE cubed times the signed triple product of the rows; EXPECT_EQ compares
// exactly, which these small integers and powers of two allow.
TEST(InfoBlock, CellVolumeIsTheSignedTripleProductTimesScaleThrice) {
  struct Case {
    double scale;
    double A[3][3];
    double volume;
  };
  // fcc rows: 0*(0-4) - 2*(0-4) + 2*(4-0) = 16; with scale -0.5 the result is -0.125 * 16 = -2;
  // the flat cell's third row is the sum of the first two, so its product is 0.
  const Case cases[] = {
      {2.0, {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}}, 8.0},
      // Two rows swapped: left-handed.
      {2.0, {{0, 1, 4}, {1, 2, 3}, {5, 6, 0}}, -8.0},
      // fcc-like rows: triple product 16.
      {1.0, {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}}, 16.0},
      {-0.5, {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}}, -2.0},
      // A flat cell.
      {3.0, {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, 0.0},
  };
  for (const Case& cs : cases) {
    // A fresh header per case, with only SCALE and A set, since those are the fields this check
    // sets before cell_volume.
    CellHeader h;
    h.SCALE = cs.scale;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) h.A[i][j] = cs.A[i][j];
    EXPECT_EQ(cell_volume(h), cs.volume);
  }
}

}  // namespace
}  // namespace vox
