// The program run in-process: it prints on the streams it is given, computes
// in its own arithmetic mode, and leaves the calling process as it found it;
// and sweeps that run it too many times to start a process for each run.
#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "../input/input_test_support.hpp"
#include "app/program.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

using testing_support::fixture;
using testing_support::ScratchDir;
using testing_support::slurp;

std::string read_all(std::FILE* f) {
  std::string text;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

struct RunResult {
  int status;
  std::string console, error;
  unsigned mxcsr_after;  // the caller's floating-point control and status word on return
};

RunResult run(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  RunResult r;
  {
    OutputStream console = OutputStream::console(::fileno(out));
    OutputStream error = OutputStream::console(::fileno(err));
    r.status = run_program(args, console, error);
    r.mxcsr_after = _mm_getcsr();
  }
  r.console = read_all(out);
  r.error = read_all(err);
  return r;
}

TEST(Program, PrintsOnTheStreamsItIsGiven) {
  ScratchDir dir;
  RunResult r = run({"-h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.console.starts_with(" \n V O X M I L L\n")) << r.console;
  EXPECT_NE(r.console.find("\n ::: HELP :::\n"), std::string::npos) << r.console;
  EXPECT_EQ(r.error, "");

  // A stop with an error message: its record is the console's last.
  r = run({"-c", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.console.ends_with(" Get charge density\n ERROR: missing does not exist!\n \n"))
      << r.console;
  EXPECT_EQ(r.error, "");

  // A failure report goes to the error stream.
  dir.write("CHGCAR", "cut short\n");
  r = run({"-c", "CHGCAR"});
  EXPECT_EQ(r.status, 24);
  EXPECT_EQ(r.error, "voxmill: severe (24): end-of-file during read, unit 10, file " +
                         dir.file("CHGCAR") + "\n");
}

// Point 5 of the fixture's magnetization holds 1E-160 in each component:
// each square lies below the normal range of doubles, so in the program's
// mode the magnitude is exactly 0 (about 1.7E-160 otherwise), whatever mode
// the caller computes in.
TEST(Program, ComputesInItsOwnArithmeticModeAndRestoresTheCallers) {
  ScratchDir dir;
  dir.copy_fixture("density_new_4blocks.chgcar", "CHGCAR");
  constexpr unsigned kStatusFlags = 0x3f;
  const unsigned before = _mm_getcsr() & ~unsigned{_MM_FLUSH_ZERO_ON};
  _mm_setcsr(before);
  // The program ignores these two for the run and restores them after it.
  constexpr int kSignals[] = {SIGPIPE, SIGXFSZ};
  struct sigaction signals_before[2]{};
  for (int k = 0; k < 2; ++k) ::sigaction(kSignals[k], nullptr, &signals_before[k]);

  RunResult r = run({"-s", "CHGCAR"});

  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.mxcsr_after & ~kStatusFlags, before & ~kStatusFlags);
  for (int k = 0; k < 2; ++k) {
    struct sigaction after {};
    ::sigaction(kSignals[k], nullptr, &after);
    EXPECT_EQ(after.sa_handler, signals_before[k].sa_handler) << "signal " << kSignals[k];
  }

  const std::string vasp = slurp(dir.path() / "SPNDEN.vasp");
  const std::string grid_line = "    2    2    3\n";
  const std::size_t values = vasp.find(grid_line);
  ASSERT_NE(values, std::string::npos) << vasp;
  std::string fields;
  for (char c : vasp.substr(values + grid_line.size()))
    if (c != '\n') fields += c;
  ASSERT_GE(fields.size(), 5u * 24);
  EXPECT_EQ(fields.substr(4 * 24, 24), "  0.000000000000000E+000");
}

// The names in the directory, sorted.
std::vector<std::string> entries(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A two-block file cut after each of its bytes, and the same with a line
// feed added after the cut, read by -s with its POTCAR. (The end-to-end
// tests run the program as a process on the cuts where the outcome changes.)
//
// Which runs succeed follows from the file alone: the last value of each
// block is a plain decimal, of which every leading part is a number too. A
// cut after the start of block 1's last value and before the second grid
// line is complete leaves a valid one-block file; a cut after the start of
// block 2's last value leaves a valid two-block file. A cut in the count line
// after its first count and before its second leaves one count for the two
// species of POTCAR: the run is refused. Every other cut ends the run with a
// read failure on the density file, before any output file is opened.
TEST(Program, DensityFileCutShortAtEveryByteEndsWithItsResultOrAReadFailure) {
  const std::string file = slurp(fixture("robust_old_two_blocks.chgcar"));
  const std::string potcar = slurp(fixture("robust_potcar"));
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

  ScratchDir dir;
  dir.write("POTCAR", potcar);
  const std::string report_tail = ", unit 10, file " + dir.file("CHGCAR") + "\n";
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    for (bool line_feed : {false, true}) {
      const std::string input = file.substr(0, cut) + (line_feed ? "\n" : "");
      dir.write("CHGCAR", input);
      SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes" +
                   (line_feed ? ", line feed added" : ""));

      const RunResult r = run({"-s", "CHGCAR"});

      const bool whole = (cut > last1 && cut < second_grid_end) || cut > last2;
      const bool one_count = cut > first_count && cut <= second_count;
      if (one_count) {
        EXPECT_EQ(r.status, 1) << r.error;
        EXPECT_TRUE(r.console.ends_with(
            " ERROR: POTCAR names 2 species, but the density file has 1 atom count!\n \n"))
            << r.console;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"CHGCAR", "POTCAR"}));
      } else if (whole) {
        EXPECT_EQ(r.status, 0) << r.error;
        EXPECT_TRUE(r.console.ends_with(" D O N E! S U C C E S S F U L L Y\n \n")) << r.console;
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(entries(dir),
                  (std::vector<std::string>{"CHGCAR", "POTCAR", "SPNDEN.vasp", "SPNDEN.xsf"}));
      } else {
        EXPECT_TRUE(r.status == 24 || r.status == 59 || r.status == 64) << r.status;
        const std::string head = "voxmill: severe (" + std::to_string(r.status) + "): ";
        EXPECT_TRUE(r.error.size() > head.size() + report_tail.size() &&
                    r.error.starts_with(head) && r.error.ends_with(report_tail) &&
                    r.error.find('\n') == r.error.size() - 1)
            << "not a read failure report on unit 10: " << r.error;
        EXPECT_EQ(r.console.find("D O N E"), std::string::npos);
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"CHGCAR", "POTCAR"}));
      }
      ASSERT_EQ(slurp(dir.path() / "CHGCAR"), input) << "the density file was changed";
      ASSERT_EQ(slurp(dir.path() / "POTCAR"), potcar) << "POTCAR was changed";
      std::filesystem::remove(dir.path() / "SPNDEN.xsf");
      std::filesystem::remove(dir.path() / "SPNDEN.vasp");
    }
  }
}

}  // namespace
}  // namespace vox
