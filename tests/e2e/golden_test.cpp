// Each operation against golden files whose bytes were computed apart from
// the program: tests/fixtures/make_golden.py derives them from the input
// files with exact decimal arithmetic on the binary values, and a check of
// the test suite keeps them what the script writes. For each operation the
// console after the banner (the CPU time masked) and every file written must
// match byte for byte, and no other file may appear.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using e2e::banner;
using e2e::ExitedWith;
using e2e::mask_cpu_time;
using e2e::run_voxmill;
using e2e::TempDir;

struct GoldenCase {
  std::string name;  // the folder under tests/fixtures/golden
  std::vector<std::string> args;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// The inputs of every case, as the operations name them.
const std::vector<std::pair<const char*, const char*>> kInputs{
    {"golden_full.chgcar", "CHGCAR"},
    {"golden_part1.chgcar", "CHGCAR1"},
    {"golden_part2.chgcar", "CHGCAR2"},
};

const std::vector<GoldenCase> kCases{
    {"charge", {"-c", "CHGCAR"}},
    {"spin", {"-s", "CHGCAR"}},
    {"split", {"-x", "CHGCAR"}},
    {"plane", {"-i", "CHGCAR"}},
    {"charge_difference", {"-dc", "CHGCAR", "CHGCAR1", "CHGCAR2"}},
    {"spin_difference", {"-ds", "CHGCAR", "CHGCAR1", "CHGCAR2"}},
};

class Golden : public testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, ConsoleAndFilesMatchByteForByte) {
  const GoldenCase& c = GetParam();
  const std::string folder = "golden/" + c.name + "/";
  TempDir dir;
  for (const auto& [fixture, name] : kInputs) dir.copy_fixture(fixture, name);

  std::vector<std::string> outputs;
  for (const auto& entry : fs::directory_iterator(e2e::fixture_path(folder))) {
    const std::string name = entry.path().filename().string();
    if (name != "console.txt") outputs.push_back(name);
  }
  ASSERT_FALSE(outputs.empty()) << folder;
  std::vector<std::string> expected_names = dir.list();
  expected_names.insert(expected_names.end(), outputs.begin(), outputs.end());
  std::sort(expected_names.begin(), expected_names.end());

  auto r = run_voxmill(c.args, dir);

  EXPECT_TRUE(ExitedWith(r, 0));
  EXPECT_EQ(r.err, "");
  EXPECT_SAME_TEXT(banner() + e2e::read_fixture(folder + "console.txt"), mask_cpu_time(r.out));
  EXPECT_EQ(dir.list(), expected_names);
  for (const std::string& name : outputs) {
    SCOPED_TRACE(name);
    EXPECT_SAME_TEXT(e2e::read_fixture(folder + name), dir.read(name));
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, Golden, testing::ValuesIn(kCases),
                         [](const auto& p) { return p.param.name; });

}  // namespace
