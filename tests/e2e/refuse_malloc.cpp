// Loaded into the program under test with LD_PRELOAD: malloc refuses every
// request of exactly VOXMILL_REFUSE_MALLOC bytes (on every thread), as a
// system short of memory would refuse it; all others are served by the C
// library's own malloc.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" void* __libc_malloc(std::size_t size);

namespace {

std::size_t refused_size() {
  static const std::size_t size = [] {
    const char* text = std::getenv("VOXMILL_REFUSE_MALLOC");
    return text == nullptr ? std::size_t{0}
                           : static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
  }();
  return size;
}

}  // namespace

extern "C" void* malloc(std::size_t size) {
  if (size != 0 && size == refused_size()) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
