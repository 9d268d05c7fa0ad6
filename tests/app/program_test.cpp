// The program run in-process: it prints on the streams it is given, computes
// in its own arithmetic mode, and leaves the calling process as it found it.
#include <gtest/gtest.h>

#include <xmmintrin.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "../input/input_test_support.hpp"
#include "app/program.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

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
  struct sigaction pipe_before {};
  ::sigaction(SIGPIPE, nullptr, &pipe_before);

  RunResult r = run({"-s", "CHGCAR"});

  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.mxcsr_after & ~kStatusFlags, before & ~kStatusFlags);
  struct sigaction pipe_after {};
  ::sigaction(SIGPIPE, nullptr, &pipe_after);
  EXPECT_EQ(pipe_after.sa_handler, pipe_before.sa_handler);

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

}  // namespace
}  // namespace vox
