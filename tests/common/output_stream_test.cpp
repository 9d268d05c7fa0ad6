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

#include "common/output_stream.hpp"

namespace {

// Allocations through the replaceable operator new of at least this many
// bytes fail while a test asks for it; all others are served as by default.
std::size_t g_refuse_from = SIZE_MAX;

}  // namespace

// In this test program every allocation goes through these: malloc and
// free, as the default ones do.
void* operator new(std::size_t n) {
  if (n >= g_refuse_from) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vox {
namespace {

namespace fs = std::filesystem;

class RefuseAllocations {
 public:
  explicit RefuseAllocations(std::size_t from) { g_refuse_from = from; }
  ~RefuseAllocations() { g_refuse_from = SIZE_MAX; }
  RefuseAllocations(const RefuseAllocations&) = delete;
  RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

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
      RefuseAllocations refuse(std::size_t{1} << 20);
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
