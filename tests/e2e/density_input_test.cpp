// Reading density files as a user meets it: the header reader's lines and the
// information block for each layout and block count, the reports of files
// that cannot be read through, and input files left as they were.
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

namespace {

using e2e::banner;
using e2e::blank_record;
using e2e::ExitedWith;
using e2e::record;
using e2e::run_voxmill;
using e2e::TempDir;

constexpr const char* kPotcar = "density_fe_o.potcar";

std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (std::string_view l : ls) {
    out += l;
    out += '\n';
  }
  return out;
}

// The first `count` lines of a text (all of it when it has fewer).
std::string first_lines(const std::string& text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) {
    std::size_t nl = text.find('\n', pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
  }
  return text.substr(0, pos);
}

std::size_t line_count(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// What every run of `-c FILE` prints before the header reader's layout line.
std::string console_start(std::string_view file) {
  return banner() + record("Get charge density") +
         record("Reading " + std::string(file) + ", please wait...");
}

// --- Files that read through: the console up to the information block --------------

// Lines 6 to 9 of the block for block 1 = 1 .. 12 (sum 78, 12 points) and no
// magnetization: 6.5 in all, half of it up and half down.
constexpr std::string_view kNonSpinSums[] = {
    " Magnetization   =    0.000   magnetons",
    " Total charge    =    6.500   electrons",
    "        ...up    =    3.250   electrons",
    "      ...down    =    3.250   electrons",
};

// Lines 10 to 15 for SCALE 1 and the lattice 2, 3, 4 along the axes, and
// the 2 x 2 x 3 grid.
constexpr std::string_view kCellLines[] = {
    " Scale const.    =    1.000   angstroms", " Unitcell volume =   24.000 angstroms^3",
    "                    2.000  0.000  0.000", " Lattice vector  =  0.000  3.000  0.000",
    "                    0.000  0.000  4.000", " The FFT grid    =    2  x    2  x    3",
};

// The block of a one-block file with the diagonal 2, 3, 4 cell.
std::string nonspin_block(std::string_view title, std::string_view species, int nspec, int natoms) {
  std::string out = lines({" ", " System name     = " + std::string(title),
                           " Species         = " + std::string(species),
                           " Number species  =    " + std::to_string(nspec),
                           " Number atoms    =    " + std::to_string(natoms)});
  for (auto l : kNonSpinSums) out += std::string(l) + "\n";
  for (auto l : kCellLines) out += std::string(l) + "\n";
  return out + blank_record();
}

struct ReadCase {
  const char* name;
  const char* fixture;
  bool potcar;
  std::string header_lines;  // after "Reading ..."
  std::string block;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.fixture; }

class DensityRead : public testing::TestWithParam<ReadCase> {};

TEST_P(DensityRead, PrintsHeaderLinesAndInformationBlock) {
  const ReadCase& c = GetParam();
  TempDir dir;
  dir.copy_fixture(c.fixture);
  if (c.potcar) dir.copy_fixture(kPotcar, "POTCAR");
  auto r = run_voxmill({"-c", c.fixture}, dir);
  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  const std::string expected = console_start(c.fixture) + c.header_lines + c.block;
  EXPECT_SAME_TEXT(expected, first_lines(r.out, line_count(expected)));
}

std::string layout_line(std::string_view fixture, std::string_view layout) {
  return record("..." + std::string(fixture) + " version: " + std::string(layout));
}

const std::string kNonSpin = record("...Calculation type: non-spin polarized");

INSTANTIATE_TEST_SUITE_P(
    DensityInput, DensityRead,
    testing::Values(
        ReadCase{"NewLayoutOneBlock", "density_new_1block.chgcar", false,
                 layout_line("density_new_1block.chgcar", "NEW") + kNonSpin,
                 nonspin_block("NEW layout, one block", "   Fe    O", 2, 3)},
        ReadCase{"CrLfLineEnds", "density_crlf_line_ends.chgcar", false,
                 layout_line("density_crlf_line_ends.chgcar", "NEW") + kNonSpin,
                 nonspin_block("NEW layout, one block", "   Fe    O", 2, 3)},
        ReadCase{"OldLayoutWithPotcar", "density_old_1block.chgcar", true,
                 layout_line("density_old_1block.chgcar", "OLD") + record("POTCAR existence: OK") +
                     kNonSpin,
                 nonspin_block("OLD layout, one block", "   Fe    O", 2, 3)},
        // Names Fe, O, Mn and "Ni<TAB>Co/Cu", the last cut to 5 columns.
        ReadCase{"SeparatorsInSpeciesLine", "density_species_separators.chgcar", false,
                 layout_line("density_species_separators.chgcar", "NEW") + kNonSpin,
                 nonspin_block("Separators in the species line", "   Fe    O   MnNi\tCo", 4, 4)},
        // Block 2 sums to 6: magnetization 0.5, up (78 + 6) / 24, down
        // (78 - 6) / 24. SCALE 2 times the lattice 1, 1.5, 2.
        ReadCase{"NewLayoutTwoBlocks", "density_new_2blocks.chgcar", false,
                 layout_line("density_new_2blocks.chgcar", "NEW") +
                     record("...Calculation type: spin polarized"),
                 lines({" ", " System name     = NEW layout, two blocks",
                        " Species         =    Mn    O", " Number species  =    2",
                        " Number atoms    =    4", " Magnetization   =    0.500   magnetons",
                        " Total charge    =    6.500   electrons",
                        "        ...up    =    3.500   electrons",
                        "      ...down    =    3.000   electrons",
                        " Scale const.    =    2.000   angstroms",
                        " Unitcell volume =   24.000 angstroms^3",
                        "                    2.000  0.000  0.000",
                        " Lattice vector  =  0.000  3.000  0.000",
                        "                    0.000  0.000  4.000",
                        " The FFT grid    =    2  x    2  x    3", " "})},
        // The magnitudes sum to 36: magnetization 3, up (78 + 36) / 24,
        // down (78 - 36) / 24. Rows (0,2,2), (2,0,2), (2,2,0): volume 16.
        ReadCase{"NewLayoutFourBlocks", "density_new_4blocks.chgcar", false,
                 layout_line("density_new_4blocks.chgcar", "NEW") +
                     record("...Calculation type: non-collinear"),
                 lines({" ", " System name     = NEW layout, four blocks",
                        " Species         =    Ni", " Number species  =    1",
                        " Number atoms    =    1", " Magnetization   =    3.000   magnetons",
                        " Total charge    =    6.500   electrons",
                        "        ...up    =    4.750   electrons",
                        "      ...down    =    1.750   electrons",
                        " Scale const.    =    1.000   angstroms",
                        " Unitcell volume =   16.000 angstroms^3",
                        "                    0.000  2.000  2.000",
                        " Lattice vector  =  2.000  0.000  2.000",
                        "                    2.000  2.000  0.000",
                        " The FFT grid    =    2  x    2  x    3", " "})}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Files that end the run -------------------------------------------------------

std::string severe(int number, std::string_view message, const TempDir& dir,
                   std::string_view file) {
  return "voxmill: severe (" + std::to_string(number) + "): " + std::string(message) +
         ", unit 10, file " + dir.file(file).string() + "\n";
}

struct FailCase {
  const char* name;
  const char* fixture;
  bool potcar;
  std::string header_lines;  // everything after "Reading ..."
  int status;
  int number;  // failure number of the report; 0 for none
  const char* message;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.fixture; }

class DensityFailure : public testing::TestWithParam<FailCase> {};

TEST_P(DensityFailure, EndsWithItsReportAndStatus) {
  const FailCase& c = GetParam();
  TempDir dir;
  dir.copy_fixture(c.fixture);
  if (c.potcar) dir.copy_fixture(kPotcar, "POTCAR");
  auto before = dir.list();
  auto r = run_voxmill({"-c", c.fixture}, dir);
  EXPECT_TRUE(ExitedWith(r, c.status));
  EXPECT_SAME_TEXT(console_start(c.fixture) + c.header_lines, r.out);
  EXPECT_EQ(r.err, c.number == 0 ? std::string() : severe(c.number, c.message, dir, c.fixture));
  EXPECT_EQ(dir.list(), before) << "the run created files";
}

constexpr const char* kEof = "end-of-file during read";

INSTANTIATE_TEST_SUITE_P(
    DensityInput, DensityFailure,
    testing::Values(
        // No line holds the grid line in 5-column fields: no calculation
        // type, and the search for block 1 runs to the end of the file.
        FailCase{"GridLineNotIn5ColumnFields", "density_grid_line_4col_0blocks.chgcar", false,
                 layout_line("density_grid_line_4col_0blocks.chgcar", "NEW"), 24, 24, kEof},
        // Three blocks: no calculation type; the search for block 4 fails.
        FailCase{"ThreeBlocks", "density_3blocks.chgcar", false,
                 layout_line("density_3blocks.chgcar", "NEW"), 24, 24, kEof},
        FailCase{"BlockCutShort", "density_block_cut_short.chgcar", false,
                 layout_line("density_block_cut_short.chgcar", "NEW") + kNonSpin, 24, 24, kEof},
        FailCase{"BlockRunsIntoAugmentation", "density_block_into_augmentation.chgcar", false,
                 layout_line("density_block_into_augmentation.chgcar", "NEW") + kNonSpin, 59, 59,
                 "syntax error in free-form input"},
        FailCase{"ValueFInBlock", "density_value_F_in_block.chgcar", false,
                 layout_line("density_value_F_in_block.chgcar", "NEW") + kNonSpin, 64, 64,
                 "input conversion error"},
        // The extra line counts as a second block that the reader never finds.
        FailCase{"GridRenderingAfterText", "density_grid_rendering_after_text.chgcar", false,
                 layout_line("density_grid_rendering_after_text.chgcar", "NEW") +
                     record("...Calculation type: spin polarized"),
                 24, 24, kEof},
        // The grid line is taken for the blank line; the dimensions 1, 2, 3
        // then come from block 1, and no line holds their rendering.
        FailCase{"NoBlankLineAfterCoordinates", "density_no_blank_after_coordinates.chgcar", false,
                 layout_line("density_no_blank_after_coordinates.chgcar", "NEW"), 24, 24, kEof},
        FailCase{"NegativeAtomCount", "density_negative_atom_count.chgcar", false,
                 layout_line("density_negative_atom_count.chgcar", "NEW") +
                     record("ERROR: density_negative_atom_count.chgcar has a negative atom "
                            "count!") +
                     blank_record(),
                 1, 0, ""},
        // A digit in the species line means the OLD layout, which needs
        // POTCAR; with it, "Fe1" is then read as an atom count.
        FailCase{"DigitInSpeciesLineWithoutPotcar", "density_species_line_with_digits.chgcar",
                 false,
                 layout_line("density_species_line_with_digits.chgcar", "OLD") +
                     record("ERROR: POTCAR does not exist!") + blank_record(),
                 1, 0, ""},
        FailCase{"DigitInSpeciesLineWithPotcar", "density_species_line_with_digits.chgcar", true,
                 layout_line("density_species_line_with_digits.chgcar", "OLD") +
                     record("POTCAR existence: OK"),
                 64, 64, "input conversion error"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DensityInput, SeventeenSpeciesOverflowTheSpeciesList) {
  // The file reads through; the run ends while the information block's
  // species list is built, before its first line.
  TempDir dir;
  const char* fixture = "density_17species.chgcar";
  dir.copy_fixture(fixture);
  auto r = run_voxmill({"-c", fixture}, dir);
  EXPECT_TRUE(ExitedWith(r, 66));
  EXPECT_SAME_TEXT(console_start(fixture) + layout_line(fixture, "NEW") + kNonSpin, r.out);
  EXPECT_EQ(r.err,
            "voxmill: severe (66): output statement overflows record, internal text SPECLIST\n");
}

// --- The species line against the count line of a VASP 5.x file -------------------

constexpr const char* kSymbols[] = {"Fe", "Co", "Ni", "Cr", "Mn", "Al", "Ti", "V", "Cu",
                                    "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb"};

// The first n symbols, each right-justified in a field of 5 as VASP writes
// them; and n fields of 6 holding the count 1.
std::string name_fields(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += std::string(5 - std::strlen(kSymbols[i]), ' ') + kSymbols[i];
  return out;
}
std::string ones(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "     1";
  return out;
}

// A one-block file with the diagonal 2, 3, 4 cell and the 2 x 2 x 3 grid of
// the fixtures, with the given species and count lines and one coordinate
// line per count.
std::string file_with(std::string_view species, std::string_view counts, std::size_t natoms) {
  std::string out =
      "Species against counts\n   1.00000000000000\n"
      "     2.000000    0.000000    0.000000\n"
      "     0.000000    3.000000    0.000000\n"
      "     0.000000    0.000000    4.000000\n";
  out += std::string(species) + "\n" + std::string(counts) + "\nDirect\n";
  for (std::size_t n = 0; n < natoms; ++n) out += "  0.000000  0.000000  0.250000\n";
  out += " \n    2    2    3\n";
  out += " 1 2 3 4 5 6 7 8 9 10 11 12\n";
  return out;
}

struct SpeciesCase {
  const char* name;
  std::string species;
  std::string counts;
  std::size_t natoms;   // atoms in the file: coordinate lines
  const char* refusal;  // the ERROR line's text, when the run ends; nullptr when it goes through
};

void PrintTo(const SpeciesCase& c, std::ostream* os) { *os << c.name; }

class SpeciesAgainstCounts : public testing::TestWithParam<SpeciesCase> {};

TEST_P(SpeciesAgainstCounts, EveryNameIsReadOrTheRunIsRefused) {
  const SpeciesCase& c = GetParam();
  TempDir dir;
  dir.write("CHGCAR", file_with(c.species, c.counts, c.natoms));
  auto r = run_voxmill({"-c", "CHGCAR"}, dir);
  const std::string head = console_start("CHGCAR") + layout_line("CHGCAR", "NEW");
  EXPECT_EQ(r.err, "");
  if (c.refusal != nullptr) {
    EXPECT_TRUE(ExitedWith(r, 1));
    EXPECT_SAME_TEXT(head + record(std::string("ERROR: ") + c.refusal) + blank_record(), r.out);
    EXPECT_EQ(dir.list(), std::vector<std::string>{"CHGCAR"}) << "an output was written";
    return;
  }
  // Every name and every atom is there: in the block (the list is 5 columns
  // a name; from 13 names on the label stands alone, and the 16th name's
  // last character wraps onto a line of its own), in the .vasp species and
  // count lines and in the XSF atoms.
  ASSERT_TRUE(ExitedWith(r, 0));
  const std::size_t n = c.natoms;
  const std::string list = name_fields(n);
  std::string listed = list;
  if (n >= 13) listed = "\n " + list;
  if (n == 16) listed = "\n " + list.substr(0, 79) + "\n " + list.substr(79);
  char count_field[8];
  std::snprintf(count_field, sizeof count_field, "%4zu", n);
  const std::string expected =
      head + kNonSpin +
      lines({" ", " System name     = Species against counts", " Species         = " + listed,
             std::string(" Number species  = ") + count_field,
             std::string(" Number atoms    = ") + count_field});
  EXPECT_SAME_TEXT(expected, first_lines(r.out, line_count(expected)));
  const std::string vasp = dir.read("CHGDEN.vasp");
  EXPECT_NE(vasp.find("\n" + list + "\n" + ones(n) + "\nDirect\n"), std::string::npos) << vasp;
  char primcoord[32];
  std::snprintf(primcoord, sizeof primcoord, "PRIMCOORD\n%3zu 1\n", n);
  const std::string xsf = dir.read("CHGDEN.xsf");
  EXPECT_NE(xsf.find(primcoord), std::string::npos) << xsf;
  EXPECT_NE(xsf.find(std::string(kSymbols[n - 1]) + ":"), std::string::npos) << xsf;
}

INSTANTIATE_TEST_SUITE_P(
    DensityInput, SpeciesAgainstCounts,
    testing::Values(
        SpeciesCase{"EightSpecies", name_fields(8), ones(8), 8, nullptr},
        SpeciesCase{"NineSpecies", name_fields(9), ones(9), 9, nullptr},
        SpeciesCase{"SixteenSpecies", name_fields(16), ones(16), 16, nullptr},
        // The 17th field lies beyond column 80: its count has no name.
        SpeciesCase{"SeventeenSpecies", name_fields(17), ones(17), 17,
                    "the species line names 16 species, but the file has 17 atom counts!"},
        // A TAB or a slash is part of a name: the two names are one.
        SpeciesCase{"NamesJoinedByTab", "Fe\tO", "1 1", 2,
                    "the species line names 1 species, but the file has 2 atom counts!"},
        SpeciesCase{"NamesJoinedBySlash", "Fe/O", "1 1", 2,
                    "the species line names 1 species, but the file has 2 atom counts!"},
        SpeciesCase{"FewerCountsThanNames", "   Fe    O", "     1", 1,
                    "the species line names 2 species, but the file has 1 atom count!"},
        SpeciesCase{"MoreCountsThanNames", "   Fe    O", "     1     1     1", 3,
                    "the species line names 2 species, but the file has 3 atom counts!"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DensityInput, SeventeenNamesWithin80ColumnsOverflowTheSpeciesList) {
  // Names one blank apart: the 17th ends in column 51, and the run ends as
  // the 17 names of the first 40 columns do.
  std::string species;
  for (const char* s : kSymbols) species += std::string(" ") + s;
  TempDir dir;
  dir.write("CHGCAR", file_with(species, ones(17), 17));
  auto r = run_voxmill({"-c", "CHGCAR"}, dir);
  EXPECT_TRUE(ExitedWith(r, 66));
  EXPECT_SAME_TEXT(console_start("CHGCAR") + layout_line("CHGCAR", "NEW") + kNonSpin, r.out);
  EXPECT_EQ(r.err,
            "voxmill: severe (66): output statement overflows record, internal text SPECLIST\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"CHGCAR"});
}

// --- POTCAR against the count line of a VASP 4.x file ------------------------------

// A POTCAR with one TITEL entry for each name.
std::string potcar_naming(std::initializer_list<std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    out += "   TITEL  = PAW_PBE " + std::string(n) + " 06Sep2000\n";
  }
  return out;
}

TEST(DensityInput, PotcarMustNameAsManySpeciesAsTheFileCountsAtomsOf) {
  // The count line of the fixture holds the atom counts of two species.
  const char* fixture = "density_old_1block.chgcar";
  const std::string read_lines =
      console_start(fixture) + layout_line(fixture, "OLD") + record("POTCAR existence: OK");
  struct Case {
    const char* what;
    std::string potcar;
    int named;
  };
  const Case refused[] = {
      {"empty POTCAR", "", 0},
      {"too few species", potcar_naming({"Fe"}), 1},
      {"too many species", potcar_naming({"Fe", "O", "H"}), 3},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.copy_fixture(fixture);
    dir.write("POTCAR", c.potcar);
    auto r = run_voxmill({"-c", fixture}, dir);
    EXPECT_TRUE(ExitedWith(r, 1));
    EXPECT_SAME_TEXT(read_lines +
                         record("ERROR: POTCAR names " + std::to_string(c.named) +
                                " species, but the density file has 2 atom counts!") +
                         blank_record(),
                     r.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"POTCAR", fixture})) << "an output was written";
  }

  TempDir dir;
  dir.copy_fixture(fixture);
  dir.write("POTCAR", potcar_naming({"Fe", "O"}));
  auto r = run_voxmill({"-c", fixture}, dir);
  EXPECT_TRUE(ExitedWith(r, 0));
  const std::string expected =
      read_lines + kNonSpin + nonspin_block("OLD layout, one block", "   Fe    O", 2, 3);
  EXPECT_SAME_TEXT(expected, first_lines(r.out, line_count(expected)));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGDEN.vasp", "CHGDEN.xsf", "POTCAR", fixture}));
}

TEST(DensityInput, PotcarIsNotReadForAVasp5File) {
  // A POTCAR naming no species changes nothing in a run on a file with a
  // species-name line.
  const char* fixture = "density_new_1block.chgcar";
  TempDir bare;
  TempDir with_potcar;
  bare.copy_fixture(fixture);
  with_potcar.copy_fixture(fixture);
  with_potcar.write("POTCAR", "");
  auto a = run_voxmill({"-c", fixture}, bare);
  auto b = run_voxmill({"-c", fixture}, with_potcar);
  EXPECT_TRUE(ExitedWith(a, 0));
  EXPECT_TRUE(ExitedWith(b, 0));
  EXPECT_SAME_TEXT(e2e::mask_cpu_time(a.out), e2e::mask_cpu_time(b.out));
  for (const char* out : {"CHGDEN.xsf", "CHGDEN.vasp"}) {
    EXPECT_SAME_TEXT(bare.read(out), with_potcar.read(out));
  }
}

// --- Inputs are only read -----------------------------------------------------------

TEST(DensityInput, InputFilesAreUnchangedByARun) {
  struct Case {
    const char* option;
    const char* fixture;
    bool potcar;
  };
  const Case cases[] = {
      {"-c", "density_old_1block.chgcar", true},
      {"-x", "density_new_4blocks.chgcar", false},
      {"-s", "density_new_2blocks.chgcar", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.copy_fixture(c.fixture);
    if (c.potcar) dir.copy_fixture(kPotcar, "POTCAR");
    auto r = run_voxmill({c.option, c.fixture}, dir);
    EXPECT_TRUE(ExitedWith(r, 0)) << c.option << " " << c.fixture;
    EXPECT_EQ(dir.read(c.fixture), e2e::read_fixture(c.fixture)) << c.fixture;
    if (c.potcar) {
      EXPECT_EQ(dir.read("POTCAR"), e2e::read_fixture(kPotcar));
    }
  }
}

// --- The magnitude grid of a non-collinear file ---------------------------------

// The numbers after the grid line of a ".vasp" file.
std::vector<double> vasp_grid_values(const std::string& text, std::string_view grid_line) {
  std::vector<double> out;
  std::size_t pos = text.find("\n" + std::string(grid_line) + "\n");
  if (pos == std::string::npos) return out;
  const char* p = text.data() + pos + grid_line.size() + 2;
  const char* end = text.data() + text.size();
  while (p < end) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    double v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc()) break;
    out.push_back(v);
    p = next;
  }
  return out;
}

TEST(DensityInput, NonCollinearMagnetizationIsTheMagnitudeWithTinySquaresFlushed) {
  // Point 5 holds 1E-160 in each component (written 0.10000000000-159):
  // each square lies below the normal range and is flushed to zero, so the
  // magnitude is exactly 0 rather than about 1.7E-160.
  TempDir dir;
  const char* fixture = "density_new_4blocks.chgcar";
  dir.copy_fixture(fixture);
  auto r = run_voxmill({"-s", fixture}, dir);
  ASSERT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(vasp_grid_values(dir.read("SPNDEN.vasp"), "    2    2    3"),
            (std::vector<double>{5, 2, 3, 7, 0, 1, 4, 5, 3, 2, 2, 2}));
}

}  // namespace
