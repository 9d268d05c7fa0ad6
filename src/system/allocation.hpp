#pragma once
// Storage whose size an input file decides (the density grids, the planar
// profile, the atoms' Cartesian positions) and the large scratch buffers
// that a threaded step takes for its jobs, taken from the system in whole
// pages.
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

// `bytes` from operator new, for a stream's buffer: when they are refused,
// the pool's threads are ended, their stacks given back, and the request is
// made again before std::bad_alloc is thrown. Released with operator delete.
void* allocate_buffer(std::size_t bytes);

// Storage for the product of `counts` doubles. The byte size is formed in
// 64 bits, every step checked for overflow (a zero count makes it 0
// whatever the others are), and must fit in a size_t: 64 bits in the
// x86-64 build, 32 in the i386 build. When the size does not fit or the
// memory cannot be had (as map_pages), the run ends with "Failed to
// allocate data!" (AllocationFailure), after the pool's threads have been
// ended, their stacks given back, and the allocation tried again. Zero
// doubles still give a valid block.
PageArray<double> allocate_doubles(std::initializer_list<std::uint64_t> counts);

}  // namespace vox
