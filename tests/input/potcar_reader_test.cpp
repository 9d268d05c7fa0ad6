// The POTCAR species reader: one name per TITEL entry, found by reading the
// file four words at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "input/header_reader.hpp"
#include "input/potcar_reader.hpp"
#include "input_test_support.hpp"
#include "model/cell_header.hpp"

namespace vox {
namespace {

using testing_support::capture;
using testing_support::EndedNormally;
using testing_support::lines;
using testing_support::ScratchDir;
using testing_support::StoppedWith;

struct PotcarCase {
  const char* what;
  std::string contents;
  std::vector<std::string> names;
};

void PrintTo(const PotcarCase& c, std::ostream* os) { *os << c.what; }

class PotcarSpecies : public ::testing::TestWithParam<PotcarCase> {};

TEST_P(PotcarSpecies, OneNamePerEntryInFileOrder) {
  const PotcarCase& c = GetParam();
  ScratchDir dir;
  dir.write("POTCAR", c.contents);
  std::int32_t NSPEC = -1;
  std::vector<std::string> SPECS(5, std::string(80, 'x'));
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { specpot(con, words, "POTCAR", NSPEC, SPECS); });
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(o.console, " POTCAR existence: OK\n");
  ASSERT_EQ(NSPEC, static_cast<std::int32_t>(c.names.size()));
  for (std::size_t i = 0; i < c.names.size(); ++i) {
    std::string expected = c.names[i];
    expected.resize(80, ' ');
    EXPECT_EQ(SPECS[i], expected) << i;
  }
}

const std::string kName90(90, 'N');

INSTANTIATE_TEST_SUITE_P(
    PotcarReader, PotcarSpecies,
    ::testing::Values(
        PotcarCase{
            "TwoEntries",
            lines({"  PAW_PBE Fe 06Sep2000", " 8.00000000000000000",
                   " parameters from PSCTR are:", "   VRHFIN =Fe: d7 s1", "   LEXCH  = PE",
                   "   EATOM  =   594.4687 eV,   43.6922 Ry", "",
                   "   TITEL  = PAW_PBE Fe 06Sep2000",
                   "   POMASS =   55.847; ZVAL   =    8.000    mass and valenz", " End of Dataset",
                   "  PAW_PBE O 08Apr2002", "   TITEL  = PAW_PBE O 08Apr2002", " End of Dataset"}),
            {"Fe", "O"}},
        // Nothing is merged or sorted.
        PotcarCase{"SameElementTwice",
                   lines({"TITEL = PAW_PBE Zn 06Sep2000", "x x x x", "TITEL = PAW_PBE Zn 06Sep2000",
                          "x x x x", "TITEL = PAW_PBE Al 04Jan2001"}),
                   {"Zn", "Zn", "Al"}},
        // The first word must be exactly TITEL.
        PotcarCase{"LowerCaseOrJoinedNotCounted",
                   lines({"titel = PAW_PBE Fe 06Sep2000", "TITEL= PAW_PBE Co 06Sep2000",
                          "Titel = PAW_PBE Ni 06Sep2000", "TITELS = PAW_PBE Cu 06Sep2000",
                          "TITEL = PAW_PBE Mg 06Sep2000"}),
                   {"Mg"}},
        // Words are separated by TABs and commas too.
        PotcarCase{"TabsAndCommas",
                   lines({"\tTITEL\t=\tPAW_GGA\tGa_d", "TITEL,=,PAW,As"}),
                   {"Ga_d", "As"}},
        // Three words: the read takes the first word of the next line as the
        // name and consumes that line, whatever it holds.
        PotcarCase{"ThreeWordEntryTakesNextLine",
                   lines({"TITEL = PAW_PBE", "Fe_pv 06Sep2000", "TITEL = US O 1999"}),
                   {"Fe_pv", "O"}},
        PotcarCase{"ThreeWordEntrySwallowsTheNextEntry",
                   lines({"TITEL = PAW_PBE", "TITEL = PAW_PBE O 08Apr2002"}),
                   {"TITEL"}},
        // An entry whose read runs into the end of the file adds no name.
        PotcarCase{"EntryCutByEndOfFile",
                   lines({"TITEL = PAW_PBE Fe 06Sep2000", "TITEL = PAW_PBE"}),
                   {"Fe"}},
        // A slash ends a read early: the name word keeps what the previous
        // read left in it.
        PotcarCase{"SlashKeepsThePreviousFourthWord",
                   lines({"one two three Zr", "TITEL = PAW / ignored"}),
                   {"Zr"}},
        // Any read failure ends the scan quietly: here a quoted text that is
        // still open at the end of the file.
        PotcarCase{"FailedReadEndsTheScan",
                   lines({"TITEL = PAW Fe", "x 'open quote", "TITEL = PAW O"}),
                   {"Fe"}},
        PotcarCase{"NumbersAreWordsToo", lines({"TITEL = 1.5 7"}), {"7"}},
        PotcarCase{"LongNameIsCut", lines({"TITEL = PAW_PBE " + kName90}), {std::string(80, 'N')}},
        PotcarCase{"NoEntry", lines({"just some text", "and more"}), {}},
        PotcarCase{"Empty", "", {}}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(PotcarReader, MissingPotcarPrintsErrorAndStops) {
  ScratchDir dir;
  std::int32_t NSPEC = 7;
  std::vector<std::string> SPECS;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { specpot(con, words, "POTCAR", NSPEC, SPECS); });
  EXPECT_TRUE(StoppedWith(o, "POTCAR does not exist!"));
  EXPECT_EQ(o.console, "");

  // A directory of that name counts as missing.
  std::filesystem::create_directory(dir.path() / "POTCAR");
  o = capture([&](OutputStream& con) { specpot(con, words, "POTCAR", NSPEC, SPECS); });
  EXPECT_TRUE(StoppedWith(o, "POTCAR does not exist!"));
  EXPECT_EQ(o.console, "");
}

// --- POTCAR against the count line of a VASP 4.x file -------------------------

struct CountLineCase {
  const char* what;
  std::string count_line;
  int species;                       // TITEL entries in POTCAR
  std::vector<std::int32_t> counts;  // the atom counts read, when the header reads through
  const char* refusal;               // the message, when the run ends instead
};

void PrintTo(const CountLineCase& c, std::ostream* os) { *os << c.what; }

class PotcarAgainstCountLine : public ::testing::TestWithParam<CountLineCase> {};

TEST_P(PotcarAgainstCountLine, SpeciesMustBeAsManyAsTheCounts) {
  const CountLineCase& c = GetParam();
  ScratchDir dir;
  std::string potcar;
  for (int i = 0; i < c.species; ++i) potcar += "   TITEL  = PAW_PBE E" + std::to_string(i) + "\n";
  dir.write("POTCAR", potcar);
  const std::int32_t natoms = std::accumulate(c.counts.begin(), c.counts.end(), 0);
  std::string text = "Count line\n1.0\n3 0 0\n0 3 0\n0 0 3\n" + c.count_line + "\nDirect\n";
  for (std::int32_t n = 0; n < natoms; ++n) text += "  0.0 0.0 0.0\n";
  text += " \n    1    1    2\n 1.0 2.0\n";
  dir.write("CHGCAR", text);

  CellHeader h;
  PotcarWords words;
  auto o = capture([&](OutputStream& con) { iheader(con, words, "CHGCAR", h, ThreadSettings{}); });
  const std::string read_lines = lines(
      {" Reading CHGCAR, please wait...", " ...CHGCAR version: OLD", " POTCAR existence: OK"});
  if (c.refusal != nullptr) {
    EXPECT_TRUE(StoppedWith(o, c.refusal));
    EXPECT_EQ(o.console, read_lines);
    return;
  }
  ASSERT_TRUE(EndedNormally(o));
  EXPECT_EQ(o.console, read_lines + lines({" ...Calculation type: non-spin polarized"}));
  EXPECT_EQ(h.NSPEC, c.species);
  EXPECT_EQ(h.NSATOMS, c.counts);
  EXPECT_EQ(h.NATOMS, natoms);
}

// The line is read in chunks of 4096 bytes from its start: the value "2*1"
// at column 4095 runs over the end of the first chunk. (The 1 in column 1
// makes the line a count line.)
const std::string kRepeatAcrossChunks = "1" + std::string(4093, ' ') + "2*1";

INSTANTIATE_TEST_SUITE_P(
    PotcarReader, PotcarAgainstCountLine,
    ::testing::Values(
        CountLineCase{"Matching", "     1     2", 2, {1, 2}, nullptr},
        CountLineCase{"EmptyPotcar",
                      "     1     2",
                      0,
                      {},
                      "POTCAR names 0 species, but the density file has 2 atom counts!"},
        CountLineCase{"EmptyPotcarOneCount",
                      "     7",
                      0,
                      {},
                      "POTCAR names 0 species, but the density file has 1 atom count!"},
        CountLineCase{"TooFewSpecies",
                      "     1     2",
                      1,
                      {},
                      "POTCAR names 1 species, but the density file has 2 atom counts!"},
        CountLineCase{"TooManySpecies",
                      "     1     2",
                      3,
                      {},
                      "POTCAR names 3 species, but the density file has 2 atom counts!"},
        // The counts are the values the read takes from the line: a repeat
        // count r* stands for r of them, a comma with no value before it for
        // a null value (a count of 0), and a slash ends them.
        CountLineCase{"RepeatCount", "3*2", 3, {2, 2, 2}, nullptr},
        CountLineCase{"NullValues", ",1,,2,", 4, {0, 1, 0, 2}, nullptr},
        CountLineCase{"SlashEndsTheCounts", "1 2 / 3 4", 2, {1, 2}, nullptr},
        CountLineCase{"NothingCountsAfterASlash",
                      "1 2 / 3 4",
                      4,
                      {},
                      "POTCAR names 4 species, but the density file has 2 atom counts!"},
        CountLineCase{"TabsCommasAndCarriageReturn", "\t1 ,\t2\r", 2, {1, 2}, nullptr},
        CountLineCase{"ValueAcrossChunks", kRepeatAcrossChunks, 3, {1, 1, 1}, nullptr},
        CountLineCase{"ValueAcrossChunksTooFew",
                      kRepeatAcrossChunks,
                      2,
                      {},
                      "POTCAR names 2 species, but the density file has 3 atom counts!"},
        CountLineCase{"CountsFarApart",
                      "1" + std::string(9000, ' ') + "2",
                      1,
                      {},
                      "POTCAR names 1 species, but the density file has 2 atom counts!"}),
    [](const auto& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace vox
