#pragma once
// Allocations refused on purpose, for tests of what a run does when memory
// runs out. The unit test program replaces the global operator new; while a
// RefusedAllocations object lives, the allocations it names throw
// std::bad_alloc, all others are served as by default.
#include <cstddef>

namespace vox {

class RefusedAllocations {
 public:
  // Which threads have their allocations refused.
  enum class On { AllThreads, OtherThreads };

  // Allocations of at least `bytes`, on every thread or only on threads
  // other than the one creating the object.
  explicit RefusedAllocations(std::size_t bytes, On on = On::AllThreads);
  ~RefusedAllocations();
  RefusedAllocations(const RefusedAllocations&) = delete;
  RefusedAllocations& operator=(const RefusedAllocations&) = delete;

  // How many allocations were refused so far.
  static std::size_t refusals();
};

}  // namespace vox
