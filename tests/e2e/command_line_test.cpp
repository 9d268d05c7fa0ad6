// The command line as a user meets it: banner, usage text, the four
// argument-error blocks, the frame of an operation whose input is missing,
// and the report of an input file that cannot be opened.
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::blank_record;
using e2e::copy_program;
using e2e::ExitedWith;
using e2e::record;
using e2e::records;
using e2e::run_voxmill;
using e2e::RunOptions;
using e2e::TempDir;

// Exit status expected from every argument-error run. It differs from the missing-input status (1)
// and from 9 for a file that cannot be opened, so the tests can tell the three kinds of stop apart
// by status alone.
constexpr int kUsageError = 2;
constexpr int kMissingInput = 1;

// The expected standard output after the banner for a help run: each string is one record, and the
// text ends with a blank record. The program name appears literally, and the copied-program test
// below relies on that.
std::string usage_text() {
  return records({
             "::: HELP :::",
             "This program is to manipulate CHGCAR file(s) created by VASP calculation(s)",
             "REQUIREMENTS:",
             " VASP 4.x: POTCAR, PARCHG/CHGCAR file(s) from VASP calculation(s)",
             " VASP 5.x: PARCHG/CHGCAR file(s) from VASP calculation(s)",
             "USAGE:",
             " voxmill -h                    : Display program help",
             " voxmill -x file               : Split charge into up and down",
             " voxmill -i file               : Get charge density on a plane",
             " voxmill -s file               : Get spin density",
             " voxmill -c file               : Get charge density",
             " voxmill -ds file file1 file2  : Get spin density difference",
             " voxmill -dc file file1 file2  : Get charge density difference",
             "NOTES:",
             " For charge/spin difference, the first file is CHGCAR of full system and",
             " only information of this file is printed out.",
             "EXAMPLES:",
             " Get spin density from CHGCAR",
             "   voxmill -s CHGCAR                   -> create SPNDEN.xsf & SPNDEN.vasp",
             " Get charge density difference",
             "   voxmill -dc CHGCAR CHGCAR1 CHGCAR2  -> create CHGDIFF.xsf & CHGDIFF.vasp",
             "PLEASE CONTACT ME IF THERE IS ANY PROBLEM.",
         }) +
         blank_record();
}

// Each reason becomes the third line of error_block. Which reason a case gets depends on the order
// of the program's checks: the option word is judged first, then too few files, then too many.
constexpr std::string_view kNoArg = "No input argument(s) found";
constexpr std::string_view kIncorArg = "Input argument not supported";
constexpr std::string_view kNoFile = "No input file(s) specified";
constexpr std::string_view kManArg = "Too many input information";

// Builds the same four-line frame plus a trailing blank record for every argument error; only the
// reason line varies between cases.
std::string error_block(std::string_view reason) {
  return records({"::: ERROR :::", "Nothing has been done!", reason,
                  "Please use -h option for more information"}) +
         blank_record();
}

// --- Help ------------------------------------------------------------------

class Help : public testing::TestWithParam<std::string> {};

// Help must end with status 0, print exactly banner plus usage with nothing after it, and leave
// stderr and the temporary directory empty.
TEST_P(Help, PrintsBannerUsageAndNothingElse) {
  TempDir dir;
  auto r = run_voxmill({GetParam()}, dir);
  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_SAME_TEXT(banner() + usage_text(), r.out);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(dir.list().empty());
}

// The name generator maps each parameter to an identifier, because the raw "-h   " holds blanks
// that cannot form a test name. The padded form shows that trailing blanks still select -h.
INSTANTIATE_TEST_SUITE_P(CommandLine, Help, testing::Values("-h", "-h   "), [](const auto& p) {
  return p.param == "-h" ? std::string("Plain") : std::string("TrailingBlanks");
});

TEST(CommandLine, UsageTextNamesVoxmillWhateverTheProgramIsCalled) {
  TempDir bin_dir;
  TempDir dir;
  RunOptions options;
  // The binary is copied under another name. The usage text must still read voxmill, so the text
  // cannot be built from the name the program was started under.
  options.program = copy_program(bin_dir, "chgtool");
  auto r = run_voxmill({"-h"}, dir, options);
  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_SAME_TEXT(banner() + usage_text(), r.out);
}

// --- Argument-error blocks -------------------------------------------------

struct ArgumentCase {
  // Becomes the test-name suffix through the generator lambda at the end of the instantiation.
  const char* name;
  std::vector<std::string> args;
  std::string_view reason;
};

// Writes the arguments as args {"a", "b"}. The index test puts a comma before every element except
// the first, and an empty vector prints as args {}.
void print_args(const std::vector<std::string>& args, std::ostream* os) {
  *os << "args {";
  for (std::size_t i = 0; i < args.size(); ++i) *os << (i ? ", \"" : "\"") << args[i] << '"';
  *os << "}";
}

// googletest finds this overload by argument-dependent lookup and uses it to show a failing case
// by its arguments rather than as a byte dump.
void PrintTo(const ArgumentCase& c, std::ostream* os) { print_args(c.args, os); }

class ArgumentError : public testing::TestWithParam<ArgumentCase> {};

TEST_P(ArgumentError, PrintsBannerAndBlockThenStops) {
  const ArgumentCase& c = GetParam();
  TempDir dir;
  auto r = run_voxmill(c.args, dir);
  EXPECT_TRUE(ExitedWith(r, kUsageError));
  EXPECT_SAME_TEXT(banner() + error_block(c.reason), r.out);
  EXPECT_EQ(r.err, "");
  // Argument errors stop before any output file is written, so the working directory stays empty.
  EXPECT_TRUE(dir.list().empty()) << "the run created files";
}

// Two characters of "-c" plus 18 blanks fill the first 20 characters, which on their own would
// pass as -c. The x in column 21 must still make the argument unsupported.
const std::string kOptionThenWord = "-c" + std::string(18, ' ') + "x";  // 21 characters

// Several cases pin the order of checks. "-q" with five more words gets the unsupported reason,
// not the too-many one. "-c   " alone gets the no-file reason. An empty word after a file still
// counts as an argument, so "-c a ''" is too many.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ArgumentError,
    testing::Values(
        ArgumentCase{"NoArgument", {}, kNoArg},
        // Not an option word: judged before the count, whatever follows.
        ArgumentCase{"UpperCaseH", {"-H"}, kIncorArg},
        ArgumentCase{"UpperCaseC", {"-C", "CHGCAR"}, kIncorArg},
        ArgumentCase{"NoHyphen", {"x", "CHGCAR"}, kIncorArg},
        ArgumentCase{"ExtraLetter", {"-cc", "CHGCAR"}, kIncorArg},
        ArgumentCase{"DoubleHyphen", {"--c", "CHGCAR"}, kIncorArg},
        ArgumentCase{"Abbreviation", {"-d", "CHGCAR", "CHGCAR1", "CHGCAR2"}, kIncorArg},
        ArgumentCase{"LeadingBlank", {" -c", "CHGCAR"}, kIncorArg},
        ArgumentCase{"TrailingTab", {"-c\t", "CHGCAR"}, kIncorArg},
        ArgumentCase{"EmptyOption", {""}, kIncorArg},
        ArgumentCase{"EmptyOptionThenFile", {"", "CHGCAR"}, kIncorArg},
        ArgumentCase{"FileFirst", {"CHGCAR", "-c"}, kIncorArg},
        ArgumentCase{"UnknownOptionThenFive", {"-q", "a", "b", "c", "d", "e"}, kIncorArg},
        // The whole argument counts, not only its first 20 characters.
        ArgumentCase{"OptionThenWordAfterBlanks", {kOptionThenWord, "CHGCAR"}, kIncorArg},
        // Too few files.
        ArgumentCase{"PlaneWithoutFile", {"-i"}, kNoFile},
        ArgumentCase{"SplitWithoutFile", {"-x"}, kNoFile},
        ArgumentCase{"ChargeWithoutFile", {"-c"}, kNoFile},
        ArgumentCase{"SpinWithoutFile", {"-s"}, kNoFile},
        ArgumentCase{"ChargeBlankPaddedWithoutFile", {"-c   "}, kNoFile},
        ArgumentCase{"ChargeDiffWithoutFile", {"-dc"}, kNoFile},
        ArgumentCase{"ChargeDiffOneFile", {"-dc", "CHGCAR"}, kNoFile},
        ArgumentCase{"ChargeDiffTwoFiles", {"-dc", "CHGCAR", "CHGCAR1"}, kNoFile},
        ArgumentCase{"SpinDiffWithoutFile", {"-ds"}, kNoFile},
        ArgumentCase{"SpinDiffTwoFiles", {"-ds", "CHGCAR", "CHGCAR1"}, kNoFile},
        // Too many arguments.
        ArgumentCase{"HelpThenFile", {"-h", "CHGCAR"}, kManArg},
        ArgumentCase{"HelpThenFour", {"-h", "a", "b", "c", "d"}, kManArg},
        ArgumentCase{"PlaneTwoFiles", {"-i", "a", "b"}, kManArg},
        ArgumentCase{"SplitTwoFiles", {"-x", "a", "b"}, kManArg},
        ArgumentCase{"ChargeTwoFiles", {"-c", "a", "b"}, kManArg},
        ArgumentCase{"ChargeFileThenEmpty", {"-c", "a", ""}, kManArg},
        ArgumentCase{"SpinThreeFiles", {"-s", "a", "b", "c"}, kManArg},
        ArgumentCase{"ChargeDiffFourFiles", {"-dc", "a", "b", "c", "d"}, kManArg},
        ArgumentCase{"SpinDiffFiveFiles", {"-ds", "a", "b", "c", "d", "e"}, kManArg}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Frame of an operation whose input is missing --------------------------

std::string missing(std::string_view name) {
  // The report is one record followed by a blank record. record splits long text, as the LongName
  // case shows.
  std::string text = "ERROR: ";
  text += name;
  text += " does not exist!";
  return record(text) + blank_record();
}

struct MissingCase {
  const char* name;
  std::vector<std::string> args;
  std::string_view title;
  std::string error_lines;  // what follows the title line
  std::function<void(const TempDir&)> setup = {};
};

void PrintTo(const MissingCase& c, std::ostream* os) { print_args(c.args, os); }

class MissingInput : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingInput, PrintsTitleAndErrorThenStops) {
  const MissingCase& c = GetParam();
  TempDir dir;
  if (c.setup) c.setup(dir);
  // The listing is taken after setup, so files, directories and links the case itself made are
  // part of the baseline rather than counted as output.
  auto before = dir.list();
  auto r = run_voxmill(c.args, dir);
  EXPECT_TRUE(ExitedWith(r, kMissingInput));
  // Only the banner, the operation title and the error follow; a missing input stops the run
  // before any "Reading" line is printed.
  EXPECT_SAME_TEXT(banner() + record(c.title) + c.error_lines, r.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.list(), before) << "the run created or removed files";
}

// The content is not a valid density file, so reading it would end the run with some other report
// instead of the expected missing-part1 lines.
void write_junk(const TempDir& dir, std::string_view name) {
  dir.write(name, "not a density file\n");
}

// A name of 90 characters: used whole, it makes the error text wrap after
// 79 characters of the record.
const std::string kLongName(90, 'n');

// In LongName, "ERROR: " (7 characters) plus 72 n's fills 79 characters of the first record. The
// other 18 of the 90 n's start the second record, before " does not exist!".
INSTANTIATE_TEST_SUITE_P(
    CommandLine, MissingInput,
    testing::Values(
        MissingCase{"Plane", {"-i", "nofile"}, "Get charge density on a plane", missing("nofile")},
        MissingCase{"Split", {"-x", "nofile"}, "Split charge density", missing("nofile")},
        MissingCase{"Charge", {"-c", "nofile"}, "Get charge density", missing("nofile")},
        MissingCase{"Spin", {"-s", "nofile"}, "Get spin density", missing("nofile")},
        // The difference operations read the first part file first, so the
        // existing full-system file and second part are never touched.
        MissingCase{"ChargeDiff",
                    {"-dc", "full", "part1", "part2"},
                    "Get charge density difference",
                    missing("part1"),
                    [](const TempDir& d) {
                      write_junk(d, "full");
                      write_junk(d, "part2");
                    }},
        MissingCase{"SpinDiff",
                    {"-ds", "full", "part1", "part2"},
                    "Get spin density difference",
                    missing("part1"),
                    [](const TempDir& d) {
                      write_junk(d, "full");
                      write_junk(d, "part2");
                    }},
        // An option word followed by blanks is that option.
        MissingCase{
            "ChargeBlankPadded", {"-c  ", "nofile"}, "Get charge density", missing("nofile")},
        MissingCase{"ChargeLongPadded",
                    {"-c" + std::string(30, ' '), "nofile"},
                    "Get charge density",
                    missing("nofile")},
        // A directory and a link that leads nowhere do not count as files.
        MissingCase{"Directory",
                    {"-c", "sub"},
                    "Get charge density",
                    missing("sub"),
                    [](const TempDir& d) { fs::create_directory(d.file("sub")); }},
        MissingCase{"DanglingLink",
                    {"-s", "link"},
                    "Get spin density",
                    missing("link"),
                    [](const TempDir& d) { fs::create_symlink("gone", d.file("link")); }},
        MissingCase{"LongName",
                    {"-c", kLongName},
                    "Get charge density",
                    record("ERROR: " + std::string(72, 'n')) +
                        record(std::string(18, 'n') + " does not exist!") + blank_record()}),
    [](const auto& p) { return std::string(p.param.name); });

// --- An input file that cannot be opened -----------------------------------

TEST(CommandLine, UnreadableInputIsReportedWithItsFailureNumber) {
  TempDir dir;
  dir.write("CHGCAR", "unreadable\n");
  // With no permission bits set, opening the file fails for any ordinary user; that is why a root
  // run is moved to an unprivileged user.
  fs::permissions(dir.file("CHGCAR"), fs::perms::none);

  RunOptions options;
  TempDir bin_dir;
  // Root reads any file: the program runs as an ordinary user, in a
  // directory that user may enter.
  if (!e2e::prepare_unprivileged_run(options, bin_dir, dir, fs::perms(0755))) {
    // When the helper cannot arrange an unprivileged run, the test is skipped rather than failed,
    // because root would read the file anyway.
    GTEST_SKIP() << "running as root and setpriv is not available";
  }
  auto r = run_voxmill({"-c", "CHGCAR"}, dir, options);

  // The exit status equals the failure number printed in the severe line of stderr.
  EXPECT_TRUE(ExitedWith(r, 9));
  // The file exists, so the title is printed; the opening fails before the
  // progress line.
  EXPECT_SAME_TEXT(banner() + record("Get charge density"), r.out);
  // The first stderr line carries the system's error text. The second names unit 10 and the file's
  // full path, which is why the expected text is built with dir.file rather than the bare name
  // passed on the command line.
  EXPECT_SAME_TEXT(
      "voxmill: Permission denied\n"
      "voxmill: severe (9): permission to access file denied, unit 10, file " +
          dir.file("CHGCAR").string() + "\n",
      r.err);
}

}  // namespace
