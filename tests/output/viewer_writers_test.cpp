#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/cell_header.hpp"
#include "model/density_grid.hpp"
#include "output/vasp_writer.hpp"
#include "output/xsf_writer.hpp"
#include "system/arithmetic_mode.hpp"
#include "system/failure.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

// Volume in cubic bohr of the cubic cell of side 4 at SCALE 1, worked out
// apart from the writer (Python floats, IEEE double): t = the single-precision
// 1.889726 widened to double (0x1.e3c516p+0), V1 = 64 * ((t * t) * t).
// Grid values k * V1 with k a power of two, zero or a negated power of two
// are exact, so their quotients by the volume are exactly k (k / 8 at SCALE 2,
// -k for a negative volume), whose free-form fields are known. A volume off by
// an ulp would not change the 15 digits shown; a wrong bohr constant, a
// missing cube or a multiplication in place of the division would.
constexpr double V1 = 0x1.afe4b2af54f19p+8;

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string text80(const std::string& s) { return s + blanks(80 - s.size()); }

// A free-form field of 24 columns made of a text and the blanks after it.
std::string field24(const std::string& s) { return s + blanks(24 - s.size()); }

// One line of free-form fields, each given whole (24 columns).
std::string fields(std::initializer_list<std::string> items) {
  std::string out;
  for (const auto& f : items) {
    EXPECT_EQ(f.size(), 24u) << "|" << f << "|";
    out += f;
  }
  return out;
}

std::string join_lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  EXPECT_TRUE(cur.empty()) << "last line without line feed";
  return lines;
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Species {
  std::string name;
  std::int32_t count;
};

CellHeader make_header(const std::string& title, double scale,
                       std::array<std::array<double, 3>, 3> a, std::array<std::int32_t, 3> ngrid,
                       std::vector<Species> species, std::vector<std::array<double, 3>> coords) {
  CellHeader h;
  h.SNAME = text80(title);
  h.SCALE = scale;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) h.A[i][j] = a[i][j];
  for (std::size_t i = 0; i < 3; ++i) h.NGRID[i] = ngrid[i];
  h.NSPEC = static_cast<std::int32_t>(species.size());
  h.NATOMS = 0;
  for (const auto& s : species) {
    h.SPECS.push_back(text80(s.name));
    h.NSATOMS.push_back(s.count);
    h.NATOMS += s.count;
  }
  h.COORD = std::move(coords);
  return h;
}

DensityGrid make_grid(const std::int32_t ngrid[3], std::vector<double> values) {
  DensityGrid g;
  g.n1 = static_cast<std::size_t>(std::max(ngrid[0], 0));
  g.n2 = static_cast<std::size_t>(std::max(ngrid[1], 0));
  g.n3 = static_cast<std::size_t>(std::max(ngrid[2], 0));
  EXPECT_EQ(g.size(), values.size());
  g.data = allocate_doubles({values.size()});
  for (std::size_t i = 0; i < values.size(); ++i) g.data[i] = values[i];
  return g;
}

constexpr std::array<std::array<double, 3>, 3> kCube4 = {{{4, 0, 0}, {0, 4, 0}, {0, 0, 4}}};

// Base name as the caller hands it over: a text of 80, blank-padded.
const std::string kBase = text80("CHGDEN");

// Runs every test in a fresh directory of its own, since the writers put
// their files into the current directory, in the program's arithmetic mode,
// with the progress lines on standard output.
class ViewerWriters : public ::testing::Test {
 protected:
  const ArithmeticMode arithmetic_;
  OutputStream con_ = OutputStream::console(STDOUT_FILENO);

  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::string pattern = ::testing::TempDir() + "voxmill_viewerXXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path old_dir_;
  std::filesystem::path dir_;
};

TEST_F(ViewerWriters, VaspCompleteSmallFile) {
  CellHeader h = make_header("Si bulk", 5.43, {{{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}}},
                             {2, 1, 2}, {{"Si", 2}}, {{0.0, 0.0, 0.0}, {0.25, 0.25, 0.25}});
  DensityGrid d = make_grid(h.NGRID, {1.0, 2.0, 3.0, 4.0});
  ivaspview(con_, kBase, h, d, ThreadSettings{});
  EXPECT_EQ(
      read_file("CHGDEN.vasp"),
      join_lines({"Si bulk" + blanks(33), "   5.43000000", "     0.000000    0.500000    0.500000",
                  "     0.500000    0.000000    0.500000", "     0.500000    0.500000    0.000000",
                  "   Si", "     2", "Direct", "  0.000000  0.000000  0.000000",
                  "  0.250000  0.250000  0.250000", " ", "    2    1    2",
                  "   1.00000000000000        2.00000000000000        3.00000000000000     ",
                  "   4.00000000000000     "}));
}

TEST_F(ViewerWriters, XsfCubicCellAtScaleOneAndTwo) {
  const std::vector<double> k = {1, 2, -4, 0.5, 0, 8, 0.25, -1};
  struct Case {
    double scale;
    std::vector<std::string> vectors;  // PRIMVEC rows, also the spanning vectors
    std::vector<std::string> atoms;    // PRIMCOORD atom lines
    std::vector<std::string> values;   // the three lines of grid values
  };
  const std::string zero = "  0.000000000000000E+000";
  const std::vector<Case> cases = {
      {1.0,
       {"    4.000000    0.000000    0.000000", "    0.000000    4.000000    0.000000",
        "    0.000000    0.000000    4.000000"},
       {"Na:     2.000000    2.000000    2.000000", "Cl:     0.000000    0.000000    0.000000",
        "Cl:     1.000000    2.000000    3.000000"},
       {fields(
            {"   1.00000000000000     ", "   2.00000000000000     ", "  -4.00000000000000     "}),
        fields({"  0.500000000000000     ", zero, "   8.00000000000000     "}),
        fields({"  0.250000000000000     ", "  -1.00000000000000     "})}},
      // Twice the scale: every length doubles and the volume grows eightfold.
      {2.0,
       {"    8.000000    0.000000    0.000000", "    0.000000    8.000000    0.000000",
        "    0.000000    0.000000    8.000000"},
       {"Na:     4.000000    4.000000    4.000000", "Cl:     0.000000    0.000000    0.000000",
        "Cl:     2.000000    4.000000    6.000000"},
       {fields(
            {"  0.125000000000000     ", "  0.250000000000000     ", " -0.500000000000000     "}),
        fields({"  6.250000000000000E-002", zero, "   1.00000000000000     "}),
        fields({"  3.125000000000000E-002", " -0.125000000000000     "})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    CellHeader h = make_header("NaCl test cell", c.scale, kCube4, {2, 2, 2}, {{"Na", 1}, {"Cl", 2}},
                               {{0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {0.25, 0.5, 0.75}});
    std::vector<double> values;
    for (double x : k) values.push_back(x * V1);
    DensityGrid d = make_grid(h.NGRID, values);
    ixcrysden(con_, kBase, h, d, ThreadSettings{});
    EXPECT_EQ(read_file("CHGDEN.xsf"), join_lines({"#NaCl test cell" + blanks(25),
                                                   " ",
                                                   "CRYSTAL",
                                                   "PRIMVEC",
                                                   c.vectors[0],
                                                   c.vectors[1],
                                                   c.vectors[2],
                                                   "PRIMCOORD",
                                                   "  3 1",
                                                   c.atoms[0],
                                                   c.atoms[1],
                                                   c.atoms[2],
                                                   " ",
                                                   "BEGIN_BLOCK_DATAGRID_3D",
                                                   "3D Density",
                                                   "BEGIN_DATAGRID_3D",
                                                   "    2    2    2",
                                                   "    0.000000    0.000000    0.000000",
                                                   c.vectors[0],
                                                   c.vectors[1],
                                                   c.vectors[2],
                                                   c.values[0],
                                                   c.values[1],
                                                   c.values[2],
                                                   "END_DATAGRID_3D",
                                                   "END_BLOCK_DATAGRID_3D"}));
  }
}

// A negative scale or a left-handed lattice makes the volume negative and
// flips the sign of every value written; both together cancel.
TEST_F(ViewerWriters, XsfSignOfVolumeFollowsScaleAndHandedness) {
  const std::array<std::array<double, 3>, 3> left = {{{4, 0, 0}, {0, 0, 4}, {0, 4, 0}}};
  const std::string same =
      fields({"   1.00000000000000     ", "  -2.00000000000000     ", "  0.500000000000000     "});
  const std::string flipped =
      fields({"  -1.00000000000000     ", "   2.00000000000000     ", " -0.500000000000000     "});
  struct Case {
    double scale;
    std::array<std::array<double, 3>, 3> a;
    std::string vector1;  // first PRIMVEC row
    std::string atom;     // the one atom line
    std::string values;
  };
  const std::vector<Case> cases = {
      {-1.0, kCube4, "   -4.000000    0.000000    0.000000",
       " H:    -1.000000   -2.000000   -3.000000", flipped},
      {1.0, left, "    4.000000    0.000000    0.000000",
       " H:     1.000000    3.000000    2.000000", flipped},
      {-1.0, left, "   -4.000000    0.000000    0.000000",
       " H:    -1.000000   -3.000000   -2.000000", same},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vector1 + " / " + c.atom);
    CellHeader h = make_header("sign", c.scale, c.a, {1, 1, 3}, {{"H", 1}}, {{0.25, 0.5, 0.75}});
    DensityGrid d = make_grid(h.NGRID, {V1, -2 * V1, 0.5 * V1});
    ixcrysden(con_, kBase, h, d, ThreadSettings{});
    std::vector<std::string> lines = split_lines(read_file("CHGDEN.xsf"));
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[4], c.vector1);
    EXPECT_EQ(lines[9], c.atom);
    EXPECT_EQ(lines[19], c.values);
  }
}

TEST_F(ViewerWriters, XsfZeroVolumeWritesInfinitiesAndNaN) {
  // The third lattice vector repeats the first: a flat cell of volume +0.
  CellHeader h = make_header("flat", 1.0, {{{4, 0, 0}, {0, 4, 0}, {4, 0, 0}}}, {3, 1, 1},
                             {{"H", 1}}, {{0.0, 0.0, 0.0}});
  DensityGrid d = make_grid(h.NGRID, {3.0, -3.0, 0.0});
  ixcrysden(con_, kBase, h, d, ThreadSettings{});
  std::vector<std::string> lines = split_lines(read_file("CHGDEN.xsf"));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[19], field24(" Infinity") + field24(" -Infinity") + field24(" NaN"));
  EXPECT_EQ(lines[20], "END_DATAGRID_3D");
  EXPECT_EQ(lines[21], "END_BLOCK_DATAGRID_3D");
}

// Species O, Fe without atoms, Fe_pv and a blank name: labels cut or padded
// by their A3 and A5 fields, and the atoms of Fe_pv follow those of O
// directly.
TEST_F(ViewerWriters, SpeciesLabelsAndSpeciesWithoutAtoms) {
  CellHeader h =
      make_header("labels", 1.0, kCube4, {1, 1, 1}, {{"O", 1}, {"Fe", 0}, {"Fe_pv", 2}, {"", 1}},
                  {{0.5, 0.5, 0.5}, {0.0, 0.0, 0.0}, {0.25, 0.5, 0.75}, {0.5, 0.0, 0.0}});
  DensityGrid d = make_grid(h.NGRID, {0.0});
  ixcrysden(con_, kBase, h, d, ThreadSettings{});
  ivaspview(con_, kBase, h, d, ThreadSettings{});

  std::vector<std::string> xsf = split_lines(read_file("CHGDEN.xsf"));
  ASSERT_GE(xsf.size(), 14u);
  EXPECT_EQ(xsf[8], "  4 1");
  EXPECT_EQ(xsf[9], " O:     2.000000    2.000000    2.000000");
  EXPECT_EQ(xsf[10], "Fe_     0.000000    0.000000    0.000000");
  EXPECT_EQ(xsf[11], "Fe_     1.000000    2.000000    3.000000");
  EXPECT_EQ(xsf[12], "  :     2.000000    0.000000    0.000000");
  EXPECT_EQ(xsf[13], " ");

  std::vector<std::string> vasp = split_lines(read_file("CHGDEN.vasp"));
  ASSERT_EQ(vasp.size(), 15u);
  EXPECT_EQ(vasp[5], "    O   FeFe_pv     ");
  EXPECT_EQ(vasp[6], "     1     0     2     1");
  EXPECT_EQ(vasp[7], "Direct");
  EXPECT_EQ(vasp[8], "  0.500000  0.500000  0.500000");
  EXPECT_EQ(vasp[9], "  0.000000  0.000000  0.000000");
  EXPECT_EQ(vasp[10], "  0.250000  0.500000  0.750000");
  EXPECT_EQ(vasp[11], "  0.500000  0.000000  0.000000");
  EXPECT_EQ(vasp[12], " ");
}

TEST_F(ViewerWriters, NoSpecies) {
  CellHeader h = make_header("empty", 1.0, kCube4, {1, 1, 1}, {}, {});
  DensityGrid d = make_grid(h.NGRID, {V1});
  ixcrysden(con_, kBase, h, d, ThreadSettings{});
  ivaspview(con_, kBase, h, d, ThreadSettings{});

  std::vector<std::string> xsf = split_lines(read_file("CHGDEN.xsf"));
  ASSERT_EQ(xsf.size(), 21u);
  EXPECT_EQ(xsf[7], "PRIMCOORD");
  EXPECT_EQ(xsf[8], "  0 1");
  EXPECT_EQ(xsf[9], " ");
  EXPECT_EQ(xsf[10], "BEGIN_BLOCK_DATAGRID_3D");

  // The species and count lines are empty: not even one blank.
  std::vector<std::string> vasp = split_lines(read_file("CHGDEN.vasp"));
  ASSERT_EQ(vasp.size(), 11u);
  EXPECT_EQ(vasp[5], "");
  EXPECT_EQ(vasp[6], "");
  EXPECT_EQ(vasp[7], "Direct");
  EXPECT_EQ(vasp[8], " ");
  EXPECT_EQ(vasp[9], "    1    1    1");
}

// A grid dimension of 0 or less: the grid line shows the dimensions as they
// stand and the values record is a single line holding one blank.
TEST_F(ViewerWriters, EmptyGridWritesABlankValuesLine) {
  const std::vector<std::pair<std::array<std::int32_t, 3>, std::string>> cases = {
      {{2, 0, 3}, "    2    0    3"},
      {{-1, 2, 2}, "   -1    2    2"},
  };
  for (const auto& [ngrid, grid_line] : cases) {
    SCOPED_TRACE(grid_line);
    CellHeader h = make_header("no grid", 1.0, kCube4, ngrid, {{"H", 1}}, {{0.0, 0.0, 0.0}});
    DensityGrid d = make_grid(h.NGRID, {});
    ixcrysden(con_, kBase, h, d, ThreadSettings{});
    ivaspview(con_, kBase, h, d, ThreadSettings{});

    std::vector<std::string> xsf = split_lines(read_file("CHGDEN.xsf"));
    ASSERT_EQ(xsf.size(), 22u);
    EXPECT_EQ(xsf[14], grid_line);
    EXPECT_EQ(xsf[18], "    0.000000    0.000000    4.000000");
    EXPECT_EQ(xsf[19], " ");
    EXPECT_EQ(xsf[20], "END_DATAGRID_3D");

    std::vector<std::string> vasp = split_lines(read_file("CHGDEN.vasp"));
    ASSERT_EQ(vasp.size(), 12u);
    EXPECT_EQ(vasp[10], grid_line);
    EXPECT_EQ(vasp[11], " ");
  }
}

// The XSF file puts "#" before the title and keeps 40 columns, so a title of
// 40 characters loses its last one there; the ".vasp" file keeps it whole.
TEST_F(ViewerWriters, TitleLine) {
  struct Case {
    std::string title, xsf, vasp;
  };
  const std::vector<Case> cases = {
      {"0123456789abcdefghijABCDEFGHIJ0123456789", "#0123456789abcdefghijABCDEFGHIJ012345678",
       "0123456789abcdefghijABCDEFGHIJ0123456789"},
      {"Si", "#Si" + blanks(37), "Si" + blanks(38)},
      {"", "#" + blanks(39), blanks(40)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    CellHeader h = make_header(c.title, 1.0, kCube4, {1, 1, 1}, {{"H", 1}}, {{0.0, 0.0, 0.0}});
    DensityGrid d = make_grid(h.NGRID, {1.0});
    ixcrysden(con_, kBase, h, d, ThreadSettings{});
    ivaspview(con_, kBase, h, d, ThreadSettings{});
    EXPECT_EQ(split_lines(read_file("CHGDEN.xsf")).at(0), c.xsf);
    EXPECT_EQ(split_lines(read_file("CHGDEN.vasp")).at(0), c.vasp);
  }
}

TEST_F(ViewerWriters, ExistingLongerFilesAreReplaced) {
  for (const char* name : {"CHGDEN.xsf", "CHGDEN.vasp"}) {
    std::ofstream old(name);
    for (int i = 0; i < 500; ++i) old << "old contents of an earlier run on a finer grid\n";
  }
  CellHeader h = make_header("Si bulk", 5.43, {{{0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}, {0.5, 0.5, 0.0}}},
                             {1, 1, 1}, {{"Si", 1}}, {{0.0, 0.0, 0.0}});
  DensityGrid d = make_grid(h.NGRID, {1.0});
  ixcrysden(con_, kBase, h, d, ThreadSettings{});
  ivaspview(con_, kBase, h, d, ThreadSettings{});

  std::string xsf = read_file("CHGDEN.xsf");
  EXPECT_EQ(xsf.find("old"), std::string::npos);
  EXPECT_EQ(split_lines(xsf).size(), 22u);
  EXPECT_EQ(
      read_file("CHGDEN.vasp"),
      join_lines({"Si bulk" + blanks(33), "   5.43000000", "     0.000000    0.500000    0.500000",
                  "     0.500000    0.000000    0.500000", "     0.500000    0.500000    0.000000",
                  "   Si", "     1", "Direct", "  0.000000  0.000000  0.000000", " ",
                  "    1    1    1", "   1.00000000000000     "}));
}

TEST_F(ViewerWriters, ProgressLinesOnTheConsole) {
  CellHeader h = make_header("t", 1.0, kCube4, {1, 1, 1}, {{"H", 1}}, {{0.0, 0.0, 0.0}});
  DensityGrid d = make_grid(h.NGRID, {1.0});
  ::testing::internal::CaptureStdout();
  ixcrysden(con_, kBase, h, d, ThreadSettings{});
  ivaspview(con_, kBase, h, d, ThreadSettings{});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            " Writing to XCrySDen file, please wait...\n"
            " Writing to VASPVIEW file, please wait...\n");
}

// A file that cannot be opened ends the run with a failure on stream 100;
// the progress line is already on the console by then.
TEST_F(ViewerWriters, UnopenableFileFailsAfterTheProgressLine) {
  CellHeader h = make_header("t", 1.0, kCube4, {1, 1, 1}, {{"H", 1}}, {{0.0, 0.0, 0.0}});
  DensityGrid d = make_grid(h.NGRID, {1.0});
  std::filesystem::create_directory("BAD.xsf");
  std::filesystem::create_directory("BAD.vasp");
  const std::string cwd = std::filesystem::current_path().string();

  struct Case {
    void (*writer)(OutputStream&, std::string_view, const CellHeader&, const DensityGrid&,
                   const ThreadSettings&);
    std::string progress, file;
  };
  const std::vector<Case> cases = {
      {&ixcrysden, " Writing to XCrySDen file, please wait...\n", cwd + "/BAD.xsf"},
      {&ivaspview, " Writing to VASPVIEW file, please wait...\n", cwd + "/BAD.vasp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ::testing::internal::CaptureStdout();
    bool failed = false;
    try {
      c.writer(con_, "BAD", h, d, ThreadSettings{});
    } catch (const IoFailure& f) {
      failed = true;
      EXPECT_EQ(f.number, kOpenFailure);
      EXPECT_EQ(f.stream, 100);
      EXPECT_EQ(f.file, c.file);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.progress);
    EXPECT_TRUE(failed);
  }
}

}  // namespace
}  // namespace vox
