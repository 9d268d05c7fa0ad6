#include "system/allocation.hpp"

#include <sys/mman.h>
#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include "system/failure.hpp"
#include "system/parallelism.hpp"

namespace vox {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The bytes a mapping of `bytes` (at most PTRDIFF_MAX) takes: at least one
// page, huge blocks in whole huge pages.
std::size_t mapped_size(std::size_t bytes) {
  const std::size_t unit = bytes >= kHugePage ? kHugePage : 4096;
  return bytes == 0 ? unit : (bytes + unit - 1) / unit * unit;
}

}  // namespace

void* map_pages(std::size_t bytes) noexcept {
  // A larger object could not be indexed with pointer differences (in the
  // i386 build, anything beyond 2 GiB).
  if (bytes > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max())) return nullptr;
  const std::size_t size = mapped_size(bytes);
  if (size < kHugePage) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // Map a huge page more than needed and give back what lies outside the
  // first 2 MiB boundary and the block.
  void* raw =
      ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
  const std::size_t head = aligned - start;
  if (head > 0) ::munmap(raw, head);
  ::munmap(reinterpret_cast<void*>(aligned + size), kHugePage - head);
  // Only advice: where the system has no huge pages the block works alike.
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void ReleasePages::operator()(const void* p) const noexcept {
  if (p != nullptr) ::munmap(const_cast<void*>(p), mapped_size(bytes));
}

char* ScratchPages::take(Use use, std::size_t bytes) noexcept {
  PageArray<char>& pages = pages_[use];
  // The pages' deleter holds their size.
  if (!pages || pages.get_deleter().bytes < bytes) {
    pages.reset();
    pages = try_allocate_pages<char>(bytes);
  }
  return pages.get();
}

bool ScratchPages::give_back() noexcept {
  bool had = false;
  for (PageArray<char>& pages : pages_) {
    had = had || pages != nullptr;
    pages.reset();
  }
  return had;
}

StepPages::StepPages(ScratchPages* scratch, ScratchPages::Use use, std::size_t bytes) noexcept {
  if (scratch != nullptr) {
    pages_ = scratch->take(use, bytes);
  } else {
    own_ = try_allocate_pages<char>(bytes);
    pages_ = own_.get();
  }
}

bool give_back_spare_memory(ScratchPages* scratch) {
  const bool ended = end_pool_threads();
  const bool scratch_given = scratch != nullptr && scratch->give_back();
  return ended || scratch_given;
}

void* allocate_buffer(std::size_t bytes, ScratchPages* scratch) {
  // The plain operator new, which operator delete pairs with wherever a
  // program replaces them.
  try {
    return ::operator new(bytes);
  } catch (const std::bad_alloc&) {
    if (!give_back_spare_memory(scratch)) throw;
  }
  return ::operator new(bytes);
}

PageArray<double> allocate_doubles(std::initializer_list<std::uint64_t> counts,
                                   ScratchPages* scratch) {
  std::uint64_t bytes = 0;
  if (std::find(counts.begin(), counts.end(), std::uint64_t{0}) == counts.end()) {
    bytes = sizeof(double);
    for (std::uint64_t n : counts) {
      if (__builtin_mul_overflow(bytes, n, &bytes)) fail_allocation();
    }
  }
  if (bytes > std::numeric_limits<std::size_t>::max()) fail_allocation();
  const std::size_t n = static_cast<std::size_t>(bytes / sizeof(double));
  PageArray<double> block = try_allocate_pages<double>(n);
  if (!block && give_back_spare_memory(scratch)) block = try_allocate_pages<double>(n);
  if (!block) fail_allocation();
  return block;
}

}  // namespace vox
