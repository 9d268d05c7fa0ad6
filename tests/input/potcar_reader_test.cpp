// The POTCAR species reader: one name per TITEL entry, found by reading the
// file four words at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/potcar_reader.hpp"
#include "input_test_support.hpp"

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

}  // namespace
}  // namespace vox
