// The density file header reader: the species-line split, the grid-line
// marker, the block count, and iheader on both layouts, its edge cases and
// the ways it ends a run.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "../support/refused_reads.hpp"
#include "../support/time_bound.hpp"
#include "input/header_reader.hpp"
#include "input/potcar_reader.hpp"
#include "input_test_support.hpp"
#include "model/cell_header.hpp"
#include "system/text.hpp"
#include "text_io/input_stream.hpp"

namespace vox {
namespace {

using testing_support::capture;
using testing_support::EndedNormally;
using testing_support::FailedWith;
using testing_support::lines;
using testing_support::ScratchDir;
using testing_support::StoppedWith;

// --- specchg ------------------------------------------------------------------

struct SplitCase {
  std::string line;
  std::vector<std::string> names;
};

class SpeciesSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SpeciesSplit, EveryRunOfNonSeparatorsIsOneName) {
  const SplitCase& c = GetParam();
  std::int32_t NSPEC = -1;
  std::vector<std::string> SPECS(3, "old");
  specchg(c.line, NSPEC, SPECS);
  ASSERT_EQ(NSPEC, static_cast<std::int32_t>(c.names.size()));
  ASSERT_GE(SPECS.size(), c.names.size());
  for (std::size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(SPECS[i], pad_to(c.names[i])) << i;
}

INSTANTIATE_TEST_SUITE_P(HeaderReader, SpeciesSplit,
                         ::testing::Values(
                             // As VASP writes it: names in 5-column fields.
                             SplitCase{"   Fe    O", {"Fe", "O"}},
                             SplitCase{"   Fe   P    O ", {"Fe", "P", "O"}},
                             // Every separator of the set splits; runs of them count as one.
                             SplitCase{"Fe,O;Mn-Co", {"Fe", "O", "Mn", "Co"}},
                             SplitCase{"a.b!c?d:e;f-g=h+i*j~k#l%m&n(o)p<q>r",
                                       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",
                                        "m", "n", "o", "p", "q", "r"}},
                             SplitCase{" ,, Fe -- O ;; ", {"Fe", "O"}},
                             // TAB, slash, underscore and digits belong to names.
                             SplitCase{"Fe\tO", {"Fe\tO"}}, SplitCase{"Fe/ O", {"Fe/", "O"}},
                             SplitCase{"Fe_pv O_h Fe2", {"Fe_pv", "O_h", "Fe2"}},
                             // Case and length are kept.
                             SplitCase{"fe Oxygen", {"fe", "Oxygen"}},
                             // Only separators, or nothing: no name.
                             SplitCase{" ,.!?:;-=+*~#%&()<>", {}}, SplitCase{"", {}},
                             // Names past column 40 count: 16 in VASP's 5-column fields.
                             SplitCase{"   Fe   Co   Ni   Cr   Mn   Al   Ti    V"
                                       "   Cu   Zn   Ga   Ge   As   Se   Br   Kr",
                                       {"Fe", "Co", "Ni", "Cr", "Mn", "Al", "Ti", "V", "Cu", "Zn",
                                        "Ga", "Ge", "As", "Se", "Br", "Kr"}},
                             // Only the first 80 columns count: a name crossing column 80 is cut,
                             // and names after it are lost.
                             SplitCase{std::string(76, ' ') + "Fe12345 Zn", {"Fe12"}},
                             // 20 names fill 39 columns.
                             SplitCase{"A B C D E F G H I J K L M N O P Q R S T",
                                       {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J",
                                        "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T"}}));

// --- grid_marker ------------------------------------------------------------------

TEST(HeaderReader, GridMarkerIsThe3I5RenderingWithoutTrailingBlanks) {
  struct Case {
    std::array<std::int32_t, 3> ngrid;
    const char* marker;
  };
  const Case cases[] = {
      {{112, 112, 112}, "  112  112  112"}, {{48, 48, 240}, "   48   48  240"},
      {{2, 2, 3}, "    2    2    3"},       {{0, 0, 0}, "    0    0    0"},
      {{-5, 2, 3}, "   -5    2    3"},      {{100000, 1, 1}, "*****    1    1"},
  };
  for (const Case& c : cases) EXPECT_EQ(grid_marker(c.ngrid.data()), c.marker);
}

// --- count_grid_lines -------------------------------------------------------------

constexpr std::string_view kMarker = "    2    2    3";

std::int32_t count_in(const ScratchDir& dir, std::string_view contents,
                      const ThreadSettings& threads = ThreadSettings{}) {
  std::string path = dir.write("count.txt", contents);
  InputStream in(kDensityStream, path);
  return count_grid_lines(in, kMarker, threads);
}

TEST(HeaderReader, BlockCountTakesEveryLineHoldingTheMarkerInItsFirst80Columns) {
  ScratchDir dir;
  const std::string m(kMarker);
  struct Case {
    std::string contents;
    std::int32_t count;
  };
  const Case cases[] = {
      {"", 0},
      {m + "\n", 1},
      {"title\n" + m + "\n1 2 3\n" + m + "\n", 2},
      // Other text before or after the rendering does not matter.
      {"text" + m + "\n", 1},
      {m + " and more text" + std::string(100, 'x') + "\n", 1},
      // Twice on one line counts once.
      {m + m + "\n", 1},
      // The rendering must end by column 80 of the line.
      {std::string(65, 'x') + m + "\n", 1},
      {std::string(66, 'x') + m + "\n", 0},
      // A carriage return before the line feed is not a column.
      {std::string(65, 'x') + m + "\r\n", 1},
      // One blank less is another text.
      {"   2    2    3\n", 0},
      {"   2   2   3\n", 0},
      // The last line needs no line feed.
      {m, 1},
      {"title\n" + m, 1},
      {"title\n" + std::string(65, 'x') + m, 1},
      {"title\n" + std::string(66, 'x') + m, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_in(dir, c.contents), c.count) << "contents: \"" << c.contents << "\"";
  }
}

TEST(HeaderReader, BlockCountIsExactInFilesLargerThanOneRead) {
  // Several megabytes of lines of varying lengths, so that marker lines (and
  // long lines that hold the marker too late) straddle every chunk boundary
  // the stream reads at; lines of several KiB now and then, one marker line
  // longer than the pieces threads read, and a last line without a line feed.
  ScratchDir dir;
  std::string contents;
  std::int32_t expected = 0;
  for (int i = 0; contents.size() < (std::size_t{5} << 20); ++i) {
    if (i == 40000) {
      contents += std::string(kMarker) + std::string(300000, 'c') + "\n";
      ++expected;
    }
    if (i % 500 == 250) {
      contents += std::string(4000 + static_cast<std::size_t>(i % 3000), 'd') + "\n";
      continue;
    }
    switch (i % 7) {
      case 0:
        contents +=
            std::string(static_cast<std::size_t>(i % 61), 'a') + std::string(kMarker) + "\n";
        ++expected;
        break;
      case 3:
        contents +=
            std::string(66 + static_cast<std::size_t>(i % 300), 'b') + std::string(kMarker) + "\n";
        break;
      default:
        contents += std::string(static_cast<std::size_t>(i % 97), ' ') + "0.1 0.2 0.3 0.4 0.5\n";
        break;
    }
  }
  contents += std::string(20, ' ') + std::string(kMarker);
  ++expected;
  // The same on one thread and on several, with pieces of the default size
  // and of a few hundred bytes (lines of the file cross many of them).
  for (unsigned workers : {1u, 2u, 3u, 8u}) {
    for (std::size_t piece_bytes : {std::size_t{0}, std::size_t{700}}) {
      ThreadSettings threads;
      threads.workers = workers;
      if (piece_bytes > 0) {
        threads.read_piece_bytes = piece_bytes;
        threads.line_search_bytes = 150;
      }
      EXPECT_EQ(count_in(dir, contents, threads), expected)
          << workers << " threads, pieces of " << piece_bytes;
    }
  }
}

// A piece whose read the system refuses (the first, a middle or the last of
// a round, in the first round or further on) leaves the rest of the count
// to the calling thread, which reads on with its own reads: the count is
// the one of one thread.
TEST(HeaderReader, BlockCountGoesOnAloneAfterARefusedRead) {
  ScratchDir dir;
  std::string contents;
  std::int32_t expected = 0;
  for (int i = 0; i < 20000; ++i) {
    contents += i % 3 == 0 ? std::string(kMarker) + "\n" : " 0.1 0.2 0.3 0.4 0.5\n";
    if (i % 3 == 0) ++expected;
  }
  for (unsigned workers : {2u, 3u, 8u}) {
    ThreadSettings threads;
    threads.workers = workers;
    threads.read_piece_bytes = 1000;
    threads.line_search_bytes = 100;
    const std::uint64_t round = 2 * std::uint64_t{workers} * threads.read_piece_bytes;
    for (std::uint64_t from :
         {std::uint64_t{10}, std::uint64_t{workers} * 1000 + 10, round - 500, 7 * round + 300}) {
      std::int32_t count = -1;
      const std::uint64_t before = RefusedReads::refusals();
      within_seconds(60, [&] {
        RefusedReads refused(from, RefusedReads::On::AllThreads);
        count = count_in(dir, contents, threads);
      });
      EXPECT_EQ(count, expected) << workers << " threads, reads refused from " << from;
      EXPECT_GT(RefusedReads::refusals(), before);
    }
  }
}

// --- iheader on whole files --------------------------------------------------------

struct LayoutCase {
  const char* fixture;
  bool potcar;
  HeaderLayout version;
  std::string title;
  double scale;
  double A[3][3];
  std::vector<std::string> species;
  std::vector<std::int32_t> counts;
  std::int32_t nblock;
  std::string console_after_reading;  // the lines after "Reading ..."
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.fixture; }

// Coordinates of the fixtures' atoms, in file order.
const std::array<double, 3> kCoords[] = {
    {0.0, 0.0, 0.25}, {0.1, 0.05, 0.25}, {0.2, 0.1, 0.25}, {0.3, 0.15, 0.25}};

class HeaderLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderLayouts, ReadsEveryFieldAndPrintsTheLines) {
  const LayoutCase& c = GetParam();
  ScratchDir dir;
  dir.copy_fixture(c.fixture, c.fixture);
  if (c.potcar) dir.copy_fixture("density_fe_o.potcar", "POTCAR");

  CellHeader h;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { iheader(con, words, c.fixture, h, ThreadSettings{}); });
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(o.console,
            " Reading " + std::string(c.fixture) + ", please wait...\n" + c.console_after_reading);

  EXPECT_EQ(h.VERSION, c.version);
  EXPECT_EQ(h.SNAME, pad_to(c.title));
  EXPECT_EQ(h.SCALE, c.scale);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(h.A[i][j], c.A[i][j]) << i << "," << j;
  ASSERT_EQ(h.NSPEC, static_cast<std::int32_t>(c.species.size()));
  for (std::size_t s = 0; s < c.species.size(); ++s) EXPECT_EQ(h.SPECS[s], pad_to(c.species[s]));
  EXPECT_EQ(h.NSATOMS, c.counts);
  std::int32_t natoms = 0;
  for (std::int32_t n : c.counts) natoms += n;
  EXPECT_EQ(h.NATOMS, natoms);
  ASSERT_EQ(h.COORD.size(), static_cast<std::size_t>(natoms));
  for (std::size_t n = 0; n < h.COORD.size(); ++n) EXPECT_EQ(h.COORD[n], kCoords[n]) << n;
  EXPECT_EQ(h.NGRID[0], 2);
  EXPECT_EQ(h.NGRID[1], 2);
  EXPECT_EQ(h.NGRID[2], 3);
  EXPECT_EQ(h.NBLOCK, c.nblock);
}

INSTANTIATE_TEST_SUITE_P(
    HeaderReader, HeaderLayouts,
    ::testing::Values(LayoutCase{"density_new_1block.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "NEW layout, one block",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O"},
                                 {1, 2},
                                 1,
                                 lines({" ...density_new_1block.chgcar version: NEW",
                                        " ...Calculation type: non-spin polarized"})},
                      // Line ends CR LF read exactly like LF.
                      LayoutCase{"density_crlf_line_ends.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "NEW layout, one block",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O"},
                                 {1, 2},
                                 1,
                                 lines({" ...density_crlf_line_ends.chgcar version: NEW",
                                        " ...Calculation type: non-spin polarized"})},
                      // The lattice is stored unscaled.
                      LayoutCase{"density_new_2blocks.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "NEW layout, two blocks",
                                 2.0,
                                 {{1, 0, 0}, {0, 1.5, 0}, {0, 0, 2}},
                                 {"Mn", "O"},
                                 {2, 2},
                                 2,
                                 lines({" ...density_new_2blocks.chgcar version: NEW",
                                        " ...Calculation type: spin polarized"})},
                      LayoutCase{"density_new_4blocks.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "NEW layout, four blocks",
                                 1.0,
                                 {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}},
                                 {"Ni"},
                                 {1},
                                 4,
                                 lines({" ...density_new_4blocks.chgcar version: NEW",
                                        " ...Calculation type: non-collinear"})},
                      LayoutCase{"density_old_1block.chgcar",
                                 true,
                                 HeaderLayout::OLD,
                                 "OLD layout, one block",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O"},
                                 {1, 2},
                                 1,
                                 lines({" ...density_old_1block.chgcar version: OLD",
                                        " POTCAR existence: OK",
                                        " ...Calculation type: non-spin polarized"})},
                      LayoutCase{"density_species_separators.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "Separators in the species line",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O", "Mn", "Ni\tCo/Cu"},
                                 {1, 1, 1, 1},
                                 1,
                                 lines({" ...density_species_separators.chgcar version: NEW",
                                        " ...Calculation type: non-spin polarized"})},
                      // Counted but not real blocks: no calculation type for 0 and 3, and a
                      // line holding the rendering after other text counts as a block.
                      LayoutCase{"density_grid_line_4col_0blocks.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "Grid line not in 5-column fields",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O"},
                                 {1, 2},
                                 0,
                                 lines({" ...density_grid_line_4col_0blocks.chgcar version: NEW"})},
                      LayoutCase{"density_3blocks.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "Three blocks",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O"},
                                 {1, 2},
                                 3,
                                 lines({" ...density_3blocks.chgcar version: NEW"})},
                      LayoutCase{"density_grid_rendering_after_text.chgcar",
                                 false,
                                 HeaderLayout::NEW,
                                 "Grid rendering after other text",
                                 1.0,
                                 {{2, 0, 0}, {0, 3, 0}, {0, 0, 4}},
                                 {"Fe", "O"},
                                 {1, 2},
                                 2,
                                 lines({" ...density_grid_rendering_after_text.chgcar version: NEW",
                                        " ...Calculation type: spin polarized"})}),
    [](const auto& p) {
      std::string name = p.param.fixture;
      name = name.substr(8, name.find('.') - 8);  // drop "density_" and the extension
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(HeaderReader, WithoutBlankLineAfterCoordinatesTheGridComesFromBlock1) {
  // The blank-line read takes the grid line; the dimensions are then read
  // from block 1, whose 1.9, 2.5 and 3.7 are cut toward zero. No line holds
  // the rendering of 1, 2, 3.
  ScratchDir dir;
  const char* name = "density_no_blank_after_coordinates.chgcar";
  dir.copy_fixture(name, name);
  CellHeader h;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { iheader(con, words, name, h, ThreadSettings{}); });
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(h.NGRID[0], 1);
  EXPECT_EQ(h.NGRID[1], 2);
  EXPECT_EQ(h.NGRID[2], 3);
  EXPECT_EQ(h.NBLOCK, 0);
  EXPECT_EQ(o.console, lines({" Reading density_no_blank_after_coordinates.chgcar, please wait...",
                              " ...density_no_blank_after_coordinates.chgcar version: NEW"}));
}

// --- iheader edge cases on small inline headers ---------------------------------------

// A NEW-layout header with one species of two atoms and a 1 x 1 x 2 grid;
// each field can be replaced.
struct HeaderText {
  std::string title = "Inline header";
  std::string scale = "   1.00000000000000";
  std::string lattice = "  3.0 0.0 0.0\n  0.0 3.0 0.0\n  0.0 0.0 3.0";
  std::string species = "   Si";
  std::string counts = "     2";
  std::string mode = "Direct";
  std::string coords = "  0.0 0.0 0.0\n  0.25 0.25 0.25";
  std::string rest = " \n    1    1    2\n 1.0 2.0\n";

  std::string str() const {
    return title + "\n" + scale + "\n" + lattice + "\n" + species + "\n" + counts + "\n" + mode +
           "\n" + coords + "\n" + rest;
  }
};

CellHeader read_inline(const ScratchDir& dir, const HeaderText& t, testing_support::Outcome* out) {
  dir.write("CHGCAR", t.str());
  CellHeader h;
  PotcarWords words;
  *out = capture([&](OutputStream& con) { iheader(con, words, "CHGCAR", h, ThreadSettings{}); });
  return h;
}

TEST(HeaderReader, LayoutTestLooksForADigitInTheFirst40ColumnsOfLine6) {
  ScratchDir dir;
  testing_support::Outcome o;
  HeaderText t;
  // A digit after column 40 leaves the layout NEW, and the name it stands in
  // is one of the species.
  t.species = "   Si" + std::string(36, ' ') + "Ge2";
  t.counts = "     1     1";
  CellHeader h = read_inline(dir, t, &o);
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(h.VERSION, HeaderLayout::NEW);
  ASSERT_EQ(h.NSPEC, 2);
  EXPECT_EQ(h.SPECS[0], pad_to("Si"));
  EXPECT_EQ(h.SPECS[1], pad_to("Ge2"));
  EXPECT_EQ(h.NATOMS, 2);
}

TEST(HeaderReader, TitleScaleAndCoordinatesAreTakenAsTheLayoutSays) {
  ScratchDir dir;
  testing_support::Outcome o;
  HeaderText t;
  t.title = "  A title that runs on past column forty and further";
  t.scale = "  -1.5  2.0  3.0";                           // the first number only, sign kept
  t.coords = "  0.1 0.2 0.3 T T F\n  0.4 0.5 0.6 ! Si2";  // flags and labels dropped
  CellHeader h = read_inline(dir, t, &o);
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(h.SNAME, pad_to("  A title that runs on past column forty"));
  EXPECT_EQ(h.SCALE, -1.5);
  ASSERT_EQ(h.COORD.size(), 2u);
  EXPECT_EQ(h.COORD[0], (std::array<double, 3>{0.1, 0.2, 0.3}));
  EXPECT_EQ(h.COORD[1], (std::array<double, 3>{0.4, 0.5, 0.6}));
  EXPECT_EQ(h.NGRID[2], 2);
  EXPECT_EQ(h.NBLOCK, 1);

  t.title = "";
  h = read_inline(dir, t, &o);
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(h.SNAME, std::string(80, ' '));
}

TEST(HeaderReader, ASpeciesLineOfSeparatorsGivesNoSpeciesAndNoAtoms) {
  // Over a blank count line the count read then takes no value but still
  // consumes its line, and no coordinate line is read.
  ScratchDir dir;
  const std::string head = "No species\n1.0\n3 0 0\n0 3 0\n0 0 3\n  --  \n";
  const std::string tail = "\nDirect\n \n    1    1    2\n 1.0 2.0\n";
  dir.write("CHGCAR", head + "  \t " + tail);
  CellHeader h;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { iheader(con, words, "CHGCAR", h, ThreadSettings{}); });
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(h.VERSION, HeaderLayout::NEW);
  EXPECT_EQ(h.NSPEC, 0);
  EXPECT_TRUE(h.NSATOMS.empty());
  EXPECT_EQ(h.NATOMS, 0);
  EXPECT_TRUE(h.COORD.empty());
  EXPECT_EQ(h.NGRID[0], 1);
  EXPECT_EQ(h.NGRID[2], 2);
  EXPECT_EQ(h.NBLOCK, 1);

  // Words on the count line are values the count read would take.
  dir.write("CHGCAR", head + "  whatever stands here" + tail);
  o = capture([&](OutputStream& con) { iheader(con, words, "CHGCAR", h, ThreadSettings{}); });
  EXPECT_TRUE(StoppedWith(o, "the species line names 0 species, but the file has 3 atom counts!"));
}

TEST(HeaderReader, ReadFailuresNameStream10AndTheFile) {
  ScratchDir dir;
  const std::string path = dir.file("CHGCAR");
  struct Case {
    const char* what;
    std::string text;
    int number;
  };
  HeaderText base;
  auto with = [&](auto change) {
    HeaderText t = base;
    change(t);
    return t.str();
  };
  const Case cases[] = {
      {"five lines only", "t\n1.0\n1 0 0\n0 1 0\n0 0 1\n", kEndOfFile},
      {"end inside the coordinates", with([](HeaderText& t) {
         t.counts = "  3";
         t.rest = "";
       }),
       kEndOfFile},
      // The extra line is taken for the mode line; "Direct" is then read as
      // a coordinate.
      {"selective dynamics line",
       with([](HeaderText& t) { t.mode = "Selective dynamics\nDirect"; }), kSyntaxError},
      {"a lattice word beginning with F",
       with([](HeaderText& t) { t.lattice = "  3.0 F 0.0\n  0.0 3.0 0.0\n  0.0 0.0 3.0"; }),
       kConversionError},
      // Integers beyond 32 bits do not convert.
      {"grid dimension beyond 32 bits",
       with([](HeaderText& t) { t.rest = " \n 4294967298 1 2\n"; }), kConversionError},
      {"atom count beyond 32 bits", with([](HeaderText& t) { t.counts = "  2147483648"; }),
       kConversionError},
  };
  for (const Case& c : cases) {
    dir.write("CHGCAR", c.text);
    CellHeader h;
    PotcarWords words;
    auto o =
        capture([&](OutputStream& con) { iheader(con, words, "CHGCAR", h, ThreadSettings{}); });
    EXPECT_TRUE(FailedWith(o, c.number, kDensityStream, path)) << c.what;
  }
}

// --- iheader endings with a message ------------------------------------------------

TEST(HeaderReader, MissingFilePrintsErrorAndStops) {
  ScratchDir dir;
  CellHeader h;
  PotcarWords words;
  auto o =
      capture([&](OutputStream& con) { iheader(con, words, "CHGCAR   ", h, ThreadSettings{}); });
  EXPECT_TRUE(StoppedWith(o, "CHGCAR does not exist!"));
  EXPECT_EQ(o.console, "");
}

TEST(HeaderReader, NegativeAtomCountPrintsErrorAndStops) {
  ScratchDir dir;
  const char* name = "density_negative_atom_count.chgcar";
  dir.copy_fixture(name, name);
  CellHeader h;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { iheader(con, words, name, h, ThreadSettings{}); });
  EXPECT_TRUE(StoppedWith(o, "density_negative_atom_count.chgcar has a negative atom count!"));
  EXPECT_EQ(o.console, lines({" Reading density_negative_atom_count.chgcar, please wait...",
                              " ...density_negative_atom_count.chgcar version: NEW"}));
}

TEST(HeaderReader, DigitInSpeciesLineNeedsPotcar) {
  ScratchDir dir;
  const char* name = "density_species_line_with_digits.chgcar";
  const std::string path = dir.copy_fixture(name, name);
  CellHeader h;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { iheader(con, words, name, h, ThreadSettings{}); });
  EXPECT_TRUE(StoppedWith(o, "POTCAR does not exist!"));
  EXPECT_EQ(o.console, lines({" Reading density_species_line_with_digits.chgcar, please wait...",
                              " ...density_species_line_with_digits.chgcar version: OLD"}));

  // With POTCAR, line 6 ("Fe1 Fe2") is read as the atom counts: a value
  // beginning with F does not convert.
  dir.copy_fixture("density_fe_o.potcar", "POTCAR");
  o = capture([&](OutputStream& con) { iheader(con, words, name, h, ThreadSettings{}); });
  EXPECT_TRUE(FailedWith(o, kConversionError, kDensityStream, path));
  EXPECT_EQ(h.VERSION, HeaderLayout::OLD);
  EXPECT_EQ(o.console, lines({" Reading density_species_line_with_digits.chgcar, please wait...",
                              " ...density_species_line_with_digits.chgcar version: OLD",
                              " POTCAR existence: OK"}));
}

}  // namespace
}  // namespace vox
