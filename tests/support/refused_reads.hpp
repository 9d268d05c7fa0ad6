#pragma once
// Reads of a file at given offsets refused on purpose, for tests of what
// the threads' reading does when the system refuses a read. The unit test
// program replaces pread; while a RefusedReads object lives, every pread
// that reaches a byte at or after the given offset fails with EIO on the
// threads it names. Plain reads (the calling thread's window) are never
// refused.
#include <cstdint>

namespace vox {

class RefusedReads {
 public:
  enum class On { AllThreads, OtherThreads };

  explicit RefusedReads(std::uint64_t from, On on = On::AllThreads);
  ~RefusedReads();
  RefusedReads(const RefusedReads&) = delete;
  RefusedReads& operator=(const RefusedReads&) = delete;

  // How many preads were refused so far.
  static std::uint64_t refusals();
};

}  // namespace vox
