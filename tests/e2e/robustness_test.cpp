// Faults of the machine and of the input: whatever the program is given, a
// run ends with its result or with its failure report and status, never with
// a signal, a hang or a sanitizer report, and never changes an input file.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::ExitedWith;
using e2e::record;
using e2e::run_voxmill;
using e2e::RunOptions;
using e2e::RunResult;
using e2e::TempDir;

using e2e::kSanitized;
using e2e::kThreadSanitized;

constexpr std::string_view kDone = " D O N E! S U C C E S S F U L L Y\n \n";

// A run that no signal, timeout or sanitizer ended.
testing::AssertionResult EndedByItself(const RunResult& r) {
  if (r.signaled || r.timed_out) return testing::AssertionFailure() << r;
  for (std::string_view mark : {"Sanitizer", "runtime error:"}) {
    if (r.err.find(mark) != std::string::npos) {
      return testing::AssertionFailure() << "sanitizer report\n" << r;
    }
  }
  return testing::AssertionSuccess();
}

// The one-line report of a read failure on the density file (no system
// description comes first: the program itself found the fault).
testing::AssertionResult IsReadFailureReport(const RunResult& r, const fs::path& file) {
  const std::string head = "voxmill: severe (" + std::to_string(r.status) + "): ";
  const std::string tail = ", unit 10, file " + file.string() + "\n";
  const std::string& e = r.err;
  if (e.size() > head.size() + tail.size() && e.starts_with(head) && e.ends_with(tail) &&
      e.find('\n') == e.size() - 1) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "not a read failure report on unit 10\n" << r;
}

// --- A density file cut short -----------------------------------------------

// A two-block file truncated, and the same with a line feed added after the
// cut, read by -s with its POTCAR, at both ends and where the outcome changes.
// The unit tests run the program in-process on a cut after every byte.
//
// Which runs succeed follows from the file alone: the last value of each
// block is a plain decimal, of which every leading part is a number too. A
// cut after the start of block 1's last value and before the second grid
// line is complete leaves a valid one-block file; a cut after the start of
// block 2's last value leaves a valid two-block file. A cut in the count line
// after its first count and before its second leaves one count for the two
// species of POTCAR: the run is refused. Every other cut ends the run with a
// read failure on the density file: here an empty file, a first value cut
// after its exponent letter, sign or first digit, a block without its last
// value, a second grid line cut short.
TEST(Robustness, TruncatedDensityFileEndsCleanly) {
  const std::string file = e2e::read_fixture("robust_old_two_blocks.chgcar");
  const std::string potcar = e2e::read_fixture("robust_potcar");
  const std::string grid_line = "    1    1    2";
  const std::size_t first_grid = file.find(grid_line);
  const std::size_t second_grid = file.find(grid_line, first_grid + 1);
  ASSERT_NE(second_grid, std::string::npos);
  const std::size_t last1 = file.find("0.25\n");
  const std::size_t last2 = file.find("0.75\n");
  ASSERT_TRUE(last1 < second_grid && second_grid < last2 && last2 != std::string::npos);
  const std::size_t second_grid_end = second_grid + grid_line.size();
  const std::size_t count_line = file.find("\n     1     1\n") + 1;
  const std::size_t first_count = count_line + 5;
  const std::size_t second_count = count_line + 11;
  ASSERT_LT(first_count, first_grid);
  const std::size_t exponent = file.find("E+01", first_grid);
  ASSERT_LT(exponent, last1);
  const std::vector<std::size_t> cuts = {
      0,          first_count + 1, second_count,        exponent + 1,    exponent + 2, exponent + 3,
      last1,      last1 + 1,       second_grid_end - 1, second_grid_end, last2,        last2 + 1,
      file.size()};

  TempDir dir;
  dir.write("POTCAR", potcar);
  for (std::size_t cut : cuts) {
    for (bool line_feed : {false, true}) {
      const std::string input = file.substr(0, cut) + (line_feed ? "\n" : "");
      dir.write("CHGCAR", input);
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes" +
                   (line_feed ? ", line feed added" : ""));
      RunOptions options;
      options.timeout = std::chrono::seconds(60);

      auto r = run_voxmill({"-s", "CHGCAR"}, dir, options);

      ASSERT_TRUE(EndedByItself(r));
      const bool whole = (cut > last1 && cut < second_grid_end) || cut > last2;
      const bool one_count = cut > first_count && cut <= second_count;
      if (one_count) {
        EXPECT_TRUE(ExitedWith(r, 1));
        EXPECT_TRUE(r.out.ends_with(
            record("ERROR: POTCAR names 2 species, but the density file has 1 atom count!") +
            " \n"))
            << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGCAR", "POTCAR"}));
      } else if (whole) {
        EXPECT_TRUE(ExitedWith(r, 0));
        EXPECT_TRUE(r.out.ends_with(kDone)) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(dir.list(),
                  (std::vector<std::string>{"CHGCAR", "POTCAR", "SPNDEN.vasp", "SPNDEN.xsf"}));
      } else {
        EXPECT_TRUE(r.status == 24 || r.status == 59 || r.status == 64) << r;
        EXPECT_TRUE(IsReadFailureReport(r, dir.file("CHGCAR")));
        EXPECT_EQ(r.out.find("D O N E"), std::string::npos);
        EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGCAR", "POTCAR"}));
      }
      ASSERT_EQ(dir.read("CHGCAR"), input) << "the density file was changed";
      ASSERT_EQ(dir.read("POTCAR"), potcar) << "POTCAR was changed";
      fs::remove(dir.file("SPNDEN.xsf"));
      fs::remove(dir.file("SPNDEN.vasp"));
    }
  }
}

// --- A last line without a line feed ------------------------------------------

struct NoFinalLineFeedCase {
  std::string name;
  std::vector<std::string> args;
  std::string chgcar;  // ends inside its last line
  bool potcar;
  std::vector<std::string> outputs;
};

void PrintTo(const NoFinalLineFeedCase& c, std::ostream* os) { *os << c.name; }

std::vector<NoFinalLineFeedCase> no_final_line_feed_cases() {
  std::string two_blocks = e2e::read_fixture("robust_old_two_blocks.chgcar");
  two_blocks.erase(two_blocks.find("0.75\n") + 4);
  // One point whose value, 7, is written with 400 zeros and a matching
  // exponent: the value is longer than everything before it in the file.
  const std::string one_point =
      "one point\n 1.0\n 2.0 0.0 0.0\n 0.0 2.0 0.0\n 0.0 0.0 2.0\n H\n 1\nDirect\n"
      " 0.0 0.0 0.0\n\n    1    1    1\n7" +
      std::string(400, '0') + "E-400";
  return {
      {"EndsAfterLastValueOfBlock2",
       {"-s", "CHGCAR"},
       two_blocks,
       true,
       {"SPNDEN.vasp", "SPNDEN.xsf"}},
      {"LongLastValue", {"-c", "CHGCAR"}, one_point, false, {"CHGDEN.vasp", "CHGDEN.xsf"}},
  };
}

class NoFinalLineFeed : public testing::TestWithParam<NoFinalLineFeedCase> {};

// The last line of a file is a line whether or not a line feed ends it: the
// file reads exactly like the same file with a line feed added.
TEST_P(NoFinalLineFeed, ReadsLikeTheSameFileWithALineFeed) {
  const NoFinalLineFeedCase& c = GetParam();
  TempDir bare, terminated;
  bare.write("CHGCAR", c.chgcar);
  terminated.write("CHGCAR", c.chgcar + "\n");
  if (c.potcar) {
    bare.copy_fixture("robust_potcar", "POTCAR");
    terminated.copy_fixture("robust_potcar", "POTCAR");
  }

  auto r = run_voxmill(c.args, bare);
  auto reference = run_voxmill(c.args, terminated);

  ASSERT_TRUE(ExitedWith(reference, 0));
  ASSERT_TRUE(ExitedWith(r, 0));
  for (const std::string& name : c.outputs) {
    ASSERT_TRUE(bare.exists(name)) << name;
    EXPECT_SAME_TEXT(terminated.read(name), bare.read(name));
  }
}

INSTANTIATE_TEST_SUITE_P(Robustness, NoFinalLineFeed, testing::ValuesIn(no_final_line_feed_cases()),
                         [](const auto& p) { return p.param.name; });

// --- CR LF line ends -------------------------------------------------------

struct CrLfCase {
  std::string name;
  std::string chgcar;  // with LF line ends
};

void PrintTo(const CrLfCase& c, std::ostream* os) { *os << c.name; }

std::vector<CrLfCase> crlf_cases() {
  const std::string two_blocks = e2e::read_fixture("robust_old_two_blocks.chgcar");
  // The coordinate-mode word as a quoted text of 2049 characters, the most
  // a text value may hold, whose closing quote stands on the next line.
  std::string quoted_mode = two_blocks;
  quoted_mode.replace(quoted_mode.find("Direct\n"), 7, "'" + std::string(2049, 'D') + "\n'\n");
  return {{"TwoBlocks", two_blocks}, {"LongestQuotedTextOverALineEnd", quoted_mode}};
}

class CrLfLineEnds : public testing::TestWithParam<CrLfCase> {};

// A carriage return before a line feed is not part of the line: a file with
// CR LF line ends reads exactly like the same file with LF line ends.
TEST_P(CrLfLineEnds, ReadLikeLineFeeds) {
  const CrLfCase& c = GetParam();
  std::string crlf;
  for (char ch : c.chgcar) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  TempDir lf, cr_lf;
  lf.write("CHGCAR", c.chgcar);
  cr_lf.write("CHGCAR", crlf);
  lf.copy_fixture("robust_potcar", "POTCAR");
  cr_lf.copy_fixture("robust_potcar", "POTCAR");

  auto reference = run_voxmill({"-s", "CHGCAR"}, lf);
  auto r = run_voxmill({"-s", "CHGCAR"}, cr_lf);

  ASSERT_TRUE(ExitedWith(reference, 0));
  ASSERT_TRUE(ExitedWith(r, 0));
  for (const char* name : {"SPNDEN.xsf", "SPNDEN.vasp"}) {
    ASSERT_TRUE(cr_lf.exists(name)) << name;
    EXPECT_SAME_TEXT(lf.read(name), cr_lf.read(name));
  }
}

INSTANTIATE_TEST_SUITE_P(Robustness, CrLfLineEnds, testing::ValuesIn(crlf_cases()),
                         [](const auto& p) { return p.param.name; });

// --- A grid far larger than the file ----------------------------------------

// A header declaring 1000 x 1000 x 1000 points over far fewer values: two
// lines, or 96 MiB of values as grid blocks are written (5.5 million). The
// 64-bit program obtains the 8 GB grids without touching more of them than
// the values present could fill, and ends at the end of the file; the i386
// program cannot size them and stops before reading. The file is written a
// line at a time: a child's peak resident size counts this process's memory
// as it was when the child started.
TEST(Robustness, GridLargerThanTheFileEndsWithoutExhaustingMemory) {
  if (kThreadSanitized) GTEST_SKIP() << "ThreadSanitizer's shadow of the 8 GB grids fills memory";
  const std::string header =
      "grid larger than the file\n"
      " 1.0\n"
      " 10.0 0.0 0.0\n"
      " 0.0 10.0 0.0\n"
      " 0.0 0.0 10.0\n"
      " H\n"
      " 1\n"
      "Direct\n"
      " 0.0 0.0 0.0\n"
      "\n"
      " 1000 1000 1000\n";
  const std::string long_values =
      " 0.12345678901E+01 0.12345678901E+01 0.12345678901E+01 0.12345678901E+01 "
      "0.12345678901E+01\n";
  const struct {
    const char* name;
    std::string values;  // written `lines` times after the header
    std::size_t lines;
  } cases[] = {{"two lines", " 0.1 0.2 0.3 0.4 0.5\n 0.6 0.7 0.8 0.9 1.0\n", 1},
               {"96 MiB of values", long_values, (std::size_t{96} << 20) / long_values.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      std::ofstream f(dir.file("CHGCAR"), std::ios::binary);
      f << header;
      for (std::size_t i = 0; i < c.lines; ++i) f << c.values;
    }
    const std::uintmax_t size = header.size() + c.values.size() * c.lines;
    ASSERT_EQ(std::filesystem::file_size(dir.file("CHGCAR")), size);
    RunOptions options;
    options.timeout = std::chrono::seconds(60);

    struct rusage before {};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const auto start = std::chrono::steady_clock::now();
    auto r = run_voxmill({"-c", "CHGCAR"}, dir, options);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
    struct rusage after {};
    ::getrusage(RUSAGE_CHILDREN, &after);

    ASSERT_TRUE(EndedByItself(r));
    EXPECT_SAME_TEXT(
        banner() + record("Get charge density") + record("Reading CHGCAR, please wait...") +
            record("...CHGCAR version: NEW") + record("...Calculation type: non-spin polarized"),
        r.out);
    if (e2e::expected_bits() == 32) {
      EXPECT_TRUE(ExitedWith(r, 1));
      EXPECT_EQ(r.err, "Failed to allocate data!\n");
    } else {
      EXPECT_TRUE(ExitedWith(r, 24));
      EXPECT_EQ(r.err, "voxmill: severe (24): end-of-file during read, unit 10, file " +
                           dir.file("CHGCAR").string() + "\n");
    }
    EXPECT_LT(seconds.count(), 30.0);
    // The largest resident size of any child so far (kilobytes): when an
    // earlier child of this process was already larger, it tells nothing.
    // The 5.5 million values take 42 MiB.
    const long limit_kb = kSanitized ? 1536L * 1024 : 256L * 1024;
    if (before.ru_maxrss < limit_kb) {
      EXPECT_LT(after.ru_maxrss, limit_kb) << "peak resident size of the run, in kB";
    }
    EXPECT_EQ(std::filesystem::file_size(dir.file("CHGCAR")), size);
  }
}

// --- A value longer than memory should hold ---------------------------------

// A density file whose second line is one run of 256 MiB of NUL bytes (a hole
// in a sparse file, as a crashed node leaves them). The run ends with the
// syntax failure of the scale's read, holding no more of the run than the
// reading rules need: a few MiB, not the run itself.
TEST(Robustness, AHugeValueIsClassifiedWithoutHoldingIt) {
  TempDir dir;
  const std::string head = "hole in the second line\n";
  const std::string tail =
      "\n"
      " 10.0 0.0 0.0\n"
      " 0.0 10.0 0.0\n"
      " 0.0 0.0 10.0\n"
      " H\n"
      " 1\n"
      "Direct\n"
      " 0.0 0.0 0.0\n"
      "\n"
      "    2    1    1\n"
      " 0.1 0.2\n";
  const fs::path path = dir.file("CHGCAR");
  {
    std::ofstream f(path, std::ios::binary);
    f << head;
    f.seekp(static_cast<std::streamoff>(head.size() + (std::size_t{256} << 20)));
    f << tail;
  }
  RunOptions options;
  options.timeout = std::chrono::seconds(120);
  struct rusage before {};
  ::getrusage(RUSAGE_CHILDREN, &before);
  auto r = run_voxmill({"-c", "CHGCAR"}, dir, options);
  struct rusage after {};
  ::getrusage(RUSAGE_CHILDREN, &after);

  ASSERT_TRUE(EndedByItself(r));
  EXPECT_TRUE(ExitedWith(r, 59));
  EXPECT_EQ(r.err, "voxmill: severe (59): syntax error in free-form input, unit 10, file " +
                       path.string() + "\n");
  EXPECT_EQ(r.out,
            banner() + record("Get charge density") + record("Reading CHGCAR, please wait..."));
  EXPECT_EQ(dir.list(), std::vector<std::string>{"CHGCAR"});
  // The largest resident size of any child so far (kilobytes): when an
  // earlier child of this process was already larger, it tells nothing.
  const long limit_kb = 128L * 1024;
  if (!kSanitized && before.ru_maxrss < limit_kb) {
    EXPECT_LT(after.ru_maxrss, limit_kb) << "peak resident size of the run, in kB";
  }
}

// --- Inputs that are not regular files ---------------------------------------

struct SpecialInputCase {
  std::string name;
  std::string argument;  // the density file named on the command line
  // Creates the special file in the run's directory, if the case needs one.
  std::function<void(const TempDir&)> setup;
  bool old_layout;  // CHGCAR is a regular OLD-layout file; POTCAR is the special one
  int stream;
  std::string path;  // relative to the run's directory unless absolute
};

void PrintTo(const SpecialInputCase& c, std::ostream* os) { *os << c.name; }

void make_fifo(const TempDir& dir, std::string_view name) {
  if (::mkfifo(dir.file(name).c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
}

std::vector<SpecialInputCase> special_input_cases() {
  return {
      {"DevZero", "/dev/zero", nullptr, false, 10, "/dev/zero"},
      {"DevNull", "/dev/null", nullptr, false, 10, "/dev/null"},
      {"FifoWithoutWriter", "CHGCAR", [](const TempDir& d) { make_fifo(d, "CHGCAR"); }, false, 10,
       "CHGCAR"},
      {"PotcarIsFifo", "CHGCAR", [](const TempDir& d) { make_fifo(d, "POTCAR"); }, true, 20,
       "POTCAR"},
  };
}

class SpecialInput : public testing::TestWithParam<SpecialInputCase> {};

// Something that can neither be rewound nor be relied on to end is refused
// when it is opened, at once.
TEST_P(SpecialInput, IsAnOpenFailureNeverAHang) {
  const SpecialInputCase& c = GetParam();
  if (c.path.starts_with("/") && !fs::exists(c.path)) GTEST_SKIP() << c.path << " is missing";
  TempDir dir;
  std::string chgcar;
  if (c.old_layout) {
    chgcar = e2e::read_fixture("robust_old_two_blocks.chgcar");
    dir.write("CHGCAR", chgcar);
  }
  if (c.setup) c.setup(dir);
  RunOptions options;
  options.timeout = std::chrono::seconds(30);

  auto r = run_voxmill({"-c", c.argument}, dir, options);

  ASSERT_TRUE(EndedByItself(r));
  EXPECT_TRUE(ExitedWith(r, 30));
  std::string expected_out = banner() + record("Get charge density");
  if (c.old_layout) {
    expected_out += record("Reading CHGCAR, please wait...") + record("...CHGCAR version: OLD") +
                    record("POTCAR existence: OK");
  }
  EXPECT_SAME_TEXT(expected_out, r.out);
  const fs::path path = c.path.starts_with("/") ? fs::path(c.path) : dir.file(c.path);
  // A line with the reason first, then the report.
  const std::string report = "voxmill: severe (30): open failure, unit " +
                             std::to_string(c.stream) + ", file " + path.string() + "\n";
  EXPECT_TRUE(r.err.starts_with("voxmill: ") && r.err.ends_with("\n" + report) &&
              r.err.find('\n') == r.err.size() - report.size() - 1)
      << r;
  if (c.old_layout) {
    EXPECT_EQ(dir.read("CHGCAR"), chgcar);
  }
}

INSTANTIATE_TEST_SUITE_P(Robustness, SpecialInput, testing::ValuesIn(special_input_cases()),
                         [](const auto& p) { return p.param.name; });

// --- An output file that may not be written ----------------------------------

// An existing read-only ".xsf" file: the first output file fails with 9, it
// keeps its old contents, and the ".vasp" file is never opened although the
// directory would allow it.
TEST(Robustness, ReadOnlyOutputFileStopsAtItAndKeepsItsContents) {
  TempDir dir;
  const std::string chgcar = e2e::read_fixture("robust_old_two_blocks.chgcar");
  const std::string potcar = e2e::read_fixture("robust_potcar");
  const std::string old_xsf = "contents of an earlier run\n";
  dir.write("CHGCAR", chgcar);
  dir.write("POTCAR", potcar);
  dir.write("CHGDEN.xsf", old_xsf);
  fs::permissions(dir.file("CHGCAR"), fs::perms(0644));
  fs::permissions(dir.file("POTCAR"), fs::perms(0644));
  fs::permissions(dir.file("CHGDEN.xsf"), fs::perms(0444));

  RunOptions options;
  TempDir bin_dir;
  // Root may write any file: the program runs as an ordinary user, in a
  // directory that user may write.
  if (!e2e::prepare_unprivileged_run(options, bin_dir, dir, fs::perms(0777))) {
    GTEST_SKIP() << "running as root and setpriv is not available";
  }

  auto r = run_voxmill({"-c", "CHGCAR"}, dir, options);

  ASSERT_TRUE(EndedByItself(r));
  EXPECT_TRUE(ExitedWith(r, 9));
  EXPECT_TRUE(r.out.ends_with(record("Writing to XCrySDen file, please wait..."))) << r.out;
  EXPECT_EQ(r.out.find("VASPVIEW"), std::string::npos) << r.out;
  EXPECT_SAME_TEXT(
      "voxmill: Permission denied\n"
      "voxmill: severe (9): permission to access file denied, unit 100, file " +
          dir.file("CHGDEN.xsf").string() + "\n",
      r.err);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"CHGCAR", "CHGDEN.xsf", "POTCAR"}));
  EXPECT_EQ(dir.read("CHGDEN.xsf"), old_xsf);
  EXPECT_EQ(dir.read("CHGCAR"), chgcar);
  EXPECT_EQ(dir.read("POTCAR"), potcar);
}

}  // namespace
