// The output stream's files: what an output file looks like when its stream
// cannot even be set up.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "../support/refused_allocations.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The write buffer of a file (1 MiB and more) is obtained before the file is
// opened: when it cannot be had, a missing file is not created and an
// existing one keeps its contents.
TEST(OutputStream, FileUntouchedWhenItsBufferCannotBeAllocated) {
  const fs::path dir = fs::path(::testing::TempDir()) / "voxmill_output_stream";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path missing = dir / "CHGUP.xsf";
  const fs::path existing = dir / "CHGUP.vasp";
  { std::ofstream(existing, std::ios::binary) << "an earlier run\n"; }

  for (const fs::path& file : {missing, existing}) {
    SCOPED_TRACE(file.string());
    bool refused = false;
    {
      RefusedAllocations refuse(std::size_t{1} << 20);
      try {
        OutputStream out(100, file.string());
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }
    EXPECT_TRUE(refused);
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(slurp(existing), "an earlier run\n");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vox
