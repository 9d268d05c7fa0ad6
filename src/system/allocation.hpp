#pragma once
// Storage whose size an input file decides (the density grids, the planar
// profile, the atoms' Cartesian positions) and the scratch pages that the
// threaded steps work in, taken from the system in whole pages; the
// buffers of the streams.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace vox {

// Gives back pages obtained from map_pages.
struct ReleasePages {
  std::size_t bytes = 0;
  void operator()(const void* p) const noexcept;
};

template <class T>
using PageArray = std::unique_ptr<T[], ReleasePages>;

// Uninitialised (zero) memory for `bytes` straight from the system, or
// null when it cannot be had (never throws); a block beyond PTRDIFF_MAX
// never can. Blocks of 2 MiB and more start at a 2 MiB boundary and are
// offered to the system's huge pages: the first touch of such a block then
// costs one fault per 2 MiB instead of one per 4 KiB, which on a virtual
// machine is most of the time it takes to fill a large grid.
void* map_pages(std::size_t bytes) noexcept;

template <class T>
PageArray<T> try_allocate_pages(std::size_t n) noexcept {
  if (n > static_cast<std::size_t>(-1) / sizeof(T)) return PageArray<T>(nullptr, ReleasePages{});
  const std::size_t bytes = n * sizeof(T);
  return PageArray<T>(static_cast<T*>(map_pages(bytes)), ReleasePages{bytes});
}

// The pages that the threaded steps of one run work in: the text of the
// line pieces that a block count or a block's read takes from the file, the
// values converted from them, and the ring of an output record. The run
// (RunContext) keeps them from one step to the next, so that the system
// maps and clears them once a run rather than once a step: on a virtual
// machine a fresh page costs about as much as the work done in it. A step
// takes the pages of one use on the calling thread before its jobs and
// leaves them when it ends; no thread keeps anything between jobs. The run
// gives them all back before it asks again for memory that the system
// refused (a grid, the profile, the atoms, a file's buffer), so that they
// never fail an allocation that a run on one thread would get.
class ScratchPages {
 public:
  enum Use : unsigned { kLineText, kPieceValues, kOutputRing, kUses };

  // At least `bytes` bytes for `use`, page-aligned: the pages of the last
  // step of that use when they are large enough. Null when they cannot be
  // had; the step then runs on the calling thread alone.
  char* take(Use use, std::size_t bytes) noexcept;

  // Gives every page back to the system; returns whether there were any.
  // Only between steps: no step may be using them.
  bool give_back() noexcept;

 private:
  PageArray<char> pages_[kUses];
};

// The pages of one use for one step: the run's scratch pages when there are
// any (`scratch` not null), else pages of the step's own, given back when
// it ends.
class StepPages {
 public:
  StepPages(ScratchPages* scratch, ScratchPages::Use use, std::size_t bytes) noexcept;
  char* get() const { return pages_; }

 private:
  PageArray<char> own_;
  char* pages_ = nullptr;
};

// For a request for memory that the system refused, before it is made
// again: ends the pool's threads, giving back their stacks, and gives back
// the run's scratch pages (`scratch`, when not null). Returns whether there
// was anything to give back. Only between the threaded steps.
bool give_back_spare_memory(ScratchPages* scratch);

// `bytes` from operator new, for a stream's buffer: when they are refused,
// the pool's threads are ended, their stacks given back, and so are the
// run's scratch pages (`scratch`, when not null), and the request is made
// again before std::bad_alloc is thrown. Released with operator delete.
void* allocate_buffer(std::size_t bytes, ScratchPages* scratch = nullptr);

// Storage for the product of `counts` doubles. The byte size is formed in
// 64 bits, every step checked for overflow (a zero count makes it 0
// whatever the others are), and must fit in a size_t: 64 bits in the
// x86-64 build, 32 in the i386 build. When the size does not fit or the
// memory cannot be had (as map_pages), the run ends with "Failed to
// allocate data!" (AllocationFailure), after the pool's threads have been
// ended, their stacks given back, and so have the run's scratch pages
// (`scratch`, when not null), and the allocation tried again. Zero doubles
// still give a valid block.
PageArray<double> allocate_doubles(std::initializer_list<std::uint64_t> counts,
                                   ScratchPages* scratch = nullptr);

}  // namespace vox
