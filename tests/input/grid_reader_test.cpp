// The density grid reader: blocks found by their grid line, the charge grid
// from block 1, the magnetization grid as zeros, block 2 or the magnitude of
// blocks 2 to 4, and the failures of a file whose blocks are not there.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "input/grid_reader.hpp"
#include "input_test_support.hpp"
#include "model/density_grid.hpp"

namespace vox {
namespace {

using testing_support::capture;
using testing_support::EndedNormally;
using testing_support::FailedWith;
using testing_support::fixture;
using testing_support::ScratchDir;

constexpr std::int32_t kGrid223[3] = {2, 2, 3};
const std::string kGridLine = "    2    2    3";

struct Read {
  testing_support::Outcome outcome;
  DensityPair pair;
};

// Allocates the pair (filled with NaN, so that every element the reader
// leaves alone shows) and reads `path` into it.
Read read_grids(const std::string& path, const std::int32_t ngrid[3], std::int32_t nblock) {
  Read r;
  allocate_grid(r.pair.CHG, ngrid);
  allocate_grid(r.pair.SPN, ngrid);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::fill(r.pair.CHG.begin(), r.pair.CHG.end(), nan);
  std::fill(r.pair.SPN.begin(), r.pair.SPN.end(), nan);
  // capture() runs the reader in the program's arithmetic mode.
  r.outcome = capture(
      [&](OutputStream&) { idata(path, ngrid, nblock, r.pair.CHG, r.pair.SPN, ThreadSettings{}); });
  return r;
}

std::vector<double> values(const DensityGrid& g) { return std::vector<double>(g.begin(), g.end()); }

const std::vector<double> kCharge = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// --- The fixtures ---------------------------------------------------------------

struct BlocksCase {
  const char* fixture;
  std::int32_t nblock;
  std::vector<double> spn;
};

void PrintTo(const BlocksCase& c, std::ostream* os) { *os << c.fixture; }

class GridBlocks : public ::testing::TestWithParam<BlocksCase> {};

TEST_P(GridBlocks, FillsChargeAndMagnetizationGrids) {
  const BlocksCase& c = GetParam();
  Read r = read_grids(fixture(c.fixture).string(), kGrid223, c.nblock);
  ASSERT_TRUE(EndedNormally(r.outcome));
  EXPECT_EQ(r.outcome.console, "");
  EXPECT_EQ(values(r.pair.CHG), kCharge);
  EXPECT_EQ(values(r.pair.SPN), c.spn);
  // First index fastest, then the second, then the third.
  for (std::size_t k = 1; k <= 3; ++k)
    for (std::size_t j = 1; j <= 2; ++j)
      for (std::size_t i = 1; i <= 2; ++i)
        EXPECT_EQ(r.pair.CHG.at(i, j, k), static_cast<double>(i + 2 * (j - 1) + 4 * (k - 1)));
}

INSTANTIATE_TEST_SUITE_P(
    GridReader, GridBlocks,
    ::testing::Values(
        BlocksCase{"density_new_1block.chgcar", 1, std::vector<double>(12, 0.0)},
        BlocksCase{"density_crlf_line_ends.chgcar", 1, std::vector<double>(12, 0.0)},
        BlocksCase{"density_old_1block.chgcar", 1, std::vector<double>(12, 0.0)},
        // Block 2 as read, negative values included.
        BlocksCase{"density_new_2blocks.chgcar", 2, {1, -1, 2, -2, 3, -3, 1, 1, 1, 1, 1, 1}},
        // The magnitudes of (3,-4,0), (0,0,-2), (1,2,2), (2,3,6), (1e-160 three
        // times: squares flushed to zero), (-1,0,0), (0,4,0), (0,-3,4),
        // (2,-2,1), (0,2,0), (2,0,0), (-2,0,0).
        BlocksCase{"density_new_4blocks.chgcar", 4, {5, 2, 3, 7, 0, 1, 4, 5, 3, 2, 2, 2}}),
    [](const auto& p) {
      std::string name = p.param.fixture;
      return name.substr(8, name.find('.') - 8);
    });

// --- Inline files ------------------------------------------------------------------

// The twelve values v(1..12) (v(n) = sign * n) written `per_line` to a line.
std::string block_text(int per_line, double sign = 1.0) {
  std::string out;
  for (int n = 1; n <= 12; ++n) {
    out += ' ' + std::to_string(sign * n);
    if (n % per_line == 0 || n == 12) out += '\n';
  }
  return out;
}

TEST(GridReader, ValuesPerLineDoNotMatter) {
  ScratchDir dir;
  std::vector<double> negated;
  for (double v : kCharge) negated.push_back(-v);
  for (int per_line : {1, 3, 5, 10, 12}) {
    std::string text = "title\n" + kGridLine + "\n" + block_text(per_line) + "aug 1 2\n" +
                       kGridLine + "\n" + block_text(per_line, -1.0);
    Read r = read_grids(dir.write("CHGCAR", text), kGrid223, 2);
    ASSERT_TRUE(EndedNormally(r.outcome)) << per_line;
    EXPECT_EQ(values(r.pair.CHG), kCharge) << per_line;
    EXPECT_EQ(values(r.pair.SPN), negated) << per_line;
  }
}

TEST(GridReader, ValuesAfterTheLastOfABlockArePassedOver) {
  // The line that holds value 12 goes on with more; the next search starts
  // on the following line, which is the grid line of block 2.
  ScratchDir dir;
  std::string text = kGridLine + "\n 1 2 3 4 5 6 7 8 9 10\n 11 12 13 14 15\n" + kGridLine +
                     "\n 0 0 0 0 0 0 0 0 0 0 0 -1 99\n";
  Read r = read_grids(dir.write("CHGCAR", text), kGrid223, 2);
  ASSERT_TRUE(EndedNormally(r.outcome));
  EXPECT_EQ(values(r.pair.CHG), kCharge);
  EXPECT_EQ(values(r.pair.SPN), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}));
}

TEST(GridReader, AGridLineIsItsFirst40ColumnsEqualToTheRendering) {
  ScratchDir dir;
  struct Case {
    const char* what;
    std::string grid_line;
    bool found;
  };
  const Case cases[] = {
      {"plain", kGridLine, true},
      {"trailing blanks", kGridLine + "     ", true},
      {"text from column 41", kGridLine + std::string(25, ' ') + "anything", true},
      {"text in column 40", kGridLine + std::string(24, ' ') + "x", false},
      {"text in column 16", kGridLine + "x", false},
      {"one leading blank more", " " + kGridLine, false},
      {"one leading blank less", kGridLine.substr(1), false},
      {"single blanks", "2 2 3", false},
      {"4-column fields", "   2   2   3", false},
  };
  for (const Case& c : cases) {
    std::string text = "title\n \n" + c.grid_line + "\n" + block_text(5);
    const std::string path = dir.write("CHGCAR", text);
    Read r = read_grids(path, kGrid223, 1);
    if (c.found) {
      EXPECT_TRUE(EndedNormally(r.outcome)) << c.what;
      EXPECT_EQ(values(r.pair.CHG), kCharge) << c.what;
    } else {
      EXPECT_TRUE(FailedWith(r.outcome, kEndOfFile, kDensityStream, path)) << c.what;
    }
  }
}

TEST(GridReader, TheSearchStartsAtLine1) {
  // A title that reads like the grid line is taken for it.
  ScratchDir dir;
  std::string text =
      kGridLine + "\n 1 2 3 4 5 6 7 8 9 10 11 12\n" + kGridLine + "\n" + block_text(5, -1.0);
  Read r = read_grids(dir.write("CHGCAR", text), kGrid223, 1);
  ASSERT_TRUE(EndedNormally(r.outcome));
  EXPECT_EQ(values(r.pair.CHG), kCharge);
}

TEST(GridReader, FiveOrMoreBlocksUseBlocks2To4) {
  // Block 5 would not convert; it is never read.
  ScratchDir dir;
  std::string text = kGridLine + "\n" + block_text(5) +            //
                     kGridLine + "\n 0 0 0 0 0 0 0 0 0 0 0 3\n" +  //
                     kGridLine + "\n 0 0 0 0 0 0 0 0 0 0 0 0\n" +  //
                     kGridLine + "\n 0 0 0 0 0 0 0 0 0 0 0 -4\n" + kGridLine + "\n F F F\n";
  Read r = read_grids(dir.write("CHGCAR", text), kGrid223, 5);
  ASSERT_TRUE(EndedNormally(r.outcome));
  EXPECT_EQ(values(r.pair.SPN), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
}

TEST(GridReader, AZeroDimensionStoresNothingButTakesTheLineAfterTheGridLine) {
  ScratchDir dir;
  constexpr std::int32_t kGrid023[3] = {0, 2, 3};
  const std::string line = "    0    2    3";

  // The empty block read of block 1 takes the next line, whatever it holds.
  std::string path = dir.write("CHGCAR", line + "\nnot a number\n" + line + "\nnor this\n");
  Read r = read_grids(path, kGrid023, 2);
  EXPECT_TRUE(EndedNormally(r.outcome));

  // Here that line is the second grid line, which the search then misses.
  path = dir.write("CHGCAR", line + "\n" + line + "\n");
  r = read_grids(path, kGrid023, 2);
  EXPECT_TRUE(FailedWith(r.outcome, kEndOfFile, kDensityStream, path));

  // No line after the grid line: the empty read has none to take.
  path = dir.write("CHGCAR", line + "\n");
  r = read_grids(path, kGrid023, 1);
  EXPECT_TRUE(FailedWith(r.outcome, kEndOfFile, kDensityStream, path));
}

// --- Files that end the run -----------------------------------------------------

TEST(GridReader, MissingOrBrokenBlocksEndTheRun) {
  struct Case {
    const char* fixture;
    std::int32_t nblock;  // as the header reader counts it
    int number;
  };
  const Case cases[] = {
      {"density_grid_line_4col_0blocks.chgcar", 0, kEndOfFile},
      {"density_3blocks.chgcar", 3, kEndOfFile},
      {"density_grid_rendering_after_text.chgcar", 2, kEndOfFile},
      {"density_block_cut_short.chgcar", 1, kEndOfFile},
      {"density_block_into_augmentation.chgcar", 1, kSyntaxError},
      {"density_value_F_in_block.chgcar", 1, kConversionError},
  };
  for (const Case& c : cases) {
    const std::string path = fixture(c.fixture).string();
    Read r = read_grids(path, kGrid223, c.nblock);
    EXPECT_TRUE(FailedWith(r.outcome, c.number, kDensityStream, path)) << c.fixture;
    EXPECT_EQ(r.outcome.console, "") << c.fixture;
  }
}

}  // namespace
}  // namespace vox
