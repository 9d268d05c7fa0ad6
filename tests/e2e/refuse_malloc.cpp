// Loaded into the program under test with LD_PRELOAD: malloc and calloc
// refuse requests as a system short of memory would refuse them, chosen by
// the environment (any of these may be combined; all other requests are
// served by the C library's own allocator):
//
//   VOXMILL_REFUSE_MALLOC=S     every request of exactly S bytes (on every
//                               thread; for calloc, S is the product)
//   VOXMILL_REFUSE_CALL=N       only the Nth request, counting malloc and
//                               calloc together over all threads from 1 at
//                               the first call after this library has been
//                               initialised (after the C and C++ runtimes'
//                               own start-up, before the program's main)
//   VOXMILL_REFUSE_OFF_MAIN=1   every request made on a thread other than
//                               the process's main thread
//
// VOXMILL_ALLOCATION_LOG=FILE appends one line per counted request to FILE:
// "malloc" or "calloc", the bytes, and "main" or "other" for the thread, so
// that a test can see which request a number stands for.
//
// The C++ runtime's operator new gets its memory from malloc, so a refused
// request reaches the program as std::bad_alloc.
// realloc and the aligned forms are left alone: the program under test uses
// neither.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);

namespace {

// Read once, in the library's constructor: getenv allocates nothing, and the
// allocator functions below read only these plain values afterwards.
std::size_t refused_size = 0;
unsigned long refused_call = 0;
bool refuse_off_main = false;
int log_fd = -1;
// Requests counted since the constructor ran; counting starts only then, so
// that the loader's and the runtimes' start-up do not shift the numbers.
std::atomic<bool> counting{false};
std::atomic<unsigned long> calls{0};

unsigned long number_from(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0 : std::strtoul(text, nullptr, 10);
}

__attribute__((constructor)) void read_settings() {
  refused_size = static_cast<std::size_t>(number_from("VOXMILL_REFUSE_MALLOC"));
  refused_call = number_from("VOXMILL_REFUSE_CALL");
  refuse_off_main = number_from("VOXMILL_REFUSE_OFF_MAIN") != 0;
  if (const char* log = std::getenv("VOXMILL_ALLOCATION_LOG")) {
    log_fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
  counting.store(true);
}

bool off_main_thread() { return ::syscall(SYS_gettid) != ::getpid(); }

// One line of the log, formatted without allocating.
void log_request(const char* function, std::size_t size) {
  char line[64];
  char* p = line;
  for (const char* f = function; *f != '\0'; ++f) *p++ = *f;
  *p++ = ' ';
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size != 0);
  while (n > 0) *p++ = digits[--n];
  for (const char* t = off_main_thread() ? " other\n" : " main\n"; *t != '\0'; ++t) *p++ = *t;
  (void)!::write(log_fd, line, static_cast<std::size_t>(p - line));
}

// Whether the request of `size` bytes now being made by `function` is to be
// refused.
bool refuse(const char* function, std::size_t size) {
  if (!counting.load(std::memory_order_relaxed)) return false;
  if (log_fd >= 0) log_request(function, size);
  if (size != 0 && size == refused_size) return true;
  if (refused_call != 0 && calls.fetch_add(1) + 1 == refused_call) return true;
  return refuse_off_main && off_main_thread();
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (refuse("malloc", size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  // An overflowing product is the C library's to refuse.
  if (refuse("calloc",
             count != 0 && size > static_cast<std::size_t>(-1) / count ? 0 : count * size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}
