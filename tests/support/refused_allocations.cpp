/*
 * Replaces the global operator new and delete with malloc and free, and refuses allocations at or
 * above a threshold while a RefusedAllocations object lives. The constructor marks its own thread
 * spared and sets the threshold last. The destructor restores SIZE_MAX first, and every refusal is
 * counted.
 */
#include "refused_allocations.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_refuse_from{SIZE_MAX};
std::atomic<bool> g_other_threads_only{false};
std::atomic<std::size_t> g_refusals{0};
thread_local bool t_spared = false;

}  // namespace

// In the unit test program every allocation goes through these: malloc and
// free, as the default ones do.
void* operator new(std::size_t n) {
  // The creating thread is refused too, unless OtherThreads was chosen.
  if (n >= g_refuse_from.load(std::memory_order_relaxed) &&
      !(t_spared && g_other_threads_only.load(std::memory_order_relaxed))) {
    g_refusals.fetch_add(1, std::memory_order_relaxed);
    throw std::bad_alloc();
  }
  // malloc(0) may return null, so a request for zero bytes asks for one.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vox {

RefusedAllocations::RefusedAllocations(std::size_t bytes, On on) {
  t_spared = true;
  g_other_threads_only.store(on == On::OtherThreads);
  g_refuse_from.store(bytes);
}

RefusedAllocations::~RefusedAllocations() {
  g_refuse_from.store(SIZE_MAX);
  g_other_threads_only.store(false);
  t_spared = false;
}

std::size_t RefusedAllocations::refusals() { return g_refusals.load(); }

}  // namespace vox
