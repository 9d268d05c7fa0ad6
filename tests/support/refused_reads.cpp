#include "refused_reads.hpp"

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

std::atomic<std::uint64_t> g_refuse_from{UINT64_MAX};
std::atomic<bool> g_other_threads_only{false};
std::atomic<std::uint64_t> g_refusals{0};
thread_local bool t_spared = false;

}  // namespace

// Every pread of the unit test program comes here (the header maps the name
// to the 64-bit offset call in both builds); the read itself is the system
// call.
extern "C" ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) {
  const auto from = static_cast<std::uint64_t>(offset);
  if (n > 0 && from + n > g_refuse_from.load(std::memory_order_relaxed) &&
      !(t_spared && g_other_threads_only.load(std::memory_order_relaxed))) {
    g_refusals.fetch_add(1, std::memory_order_relaxed);
    errno = EIO;
    return -1;
  }
#if defined(__x86_64__)
  return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buf, n, offset));
#else
  // The 32-bit call takes the offset as two words, low word first.
  return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buf, n,
                                        static_cast<unsigned long>(from & 0xffffffffu),
                                        static_cast<unsigned long>(from >> 32)));
#endif
}

namespace vox {

RefusedReads::RefusedReads(std::uint64_t from, On on) {
  t_spared = true;
  g_other_threads_only.store(on == On::OtherThreads);
  g_refuse_from.store(from);
}

RefusedReads::~RefusedReads() {
  g_refuse_from.store(UINT64_MAX);
  g_other_threads_only.store(false);
  t_spared = false;
}

std::uint64_t RefusedReads::refusals() { return g_refusals.load(); }

}  // namespace vox
