#include "common/console.hpp"

#include <cerrno>
#include <unistd.h>

namespace vox {

namespace {

// A failed write to the console cannot be reported anywhere; it is dropped.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void write_to_output(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }
void write_to_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

}  // namespace vox
