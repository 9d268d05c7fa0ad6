#include "common/input_stream.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/failure.hpp"
#include "common/paths.hpp"

namespace vox {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

InputStream::InputStream(int number, std::string_view name) : number_(number) {
  std::string expanded = expand_name(name);
  path_ = absolute_path(expanded);
  if (path_.size() > kMaxPathLength) fail(kFileNameError, number_, path_);
  // Non-blocking for the open itself: a FIFO without a writer must not hang.
  fd_ = ::open(expanded.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    int err = errno;
    fail(open_failure_number(err), number_, path_, err);
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    int err = errno;
    fail(kOpenFailure, number_, path_, err);
  }
  if (!S_ISREG(st.st_mode)) {
    // Pipes, devices and directories can neither be rewound nor be relied
    // on to end: refuse them as an open failure.
    fail(kOpenFailure, number_, path_, S_ISDIR(st.st_mode) ? EISDIR : ESPIPE);
  }
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
  buf_.resize(kChunk);
}

InputStream::~InputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void InputStream::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    int err = errno;
    fail(kReadError, number_, path_, err);
  }
  pos = lim = 0;
  eof_ = false;
}

bool InputStream::more() {
  if (eof_) return false;
  if (pos > 0) {
    std::memmove(buf_.data(), buf_.data() + pos, lim - pos);
    lim -= pos;
    pos = 0;
  }
  if (buf_.size() - lim < kChunk / 2) buf_.resize(buf_.size() * 2);
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + lim, buf_.size() - lim);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      fail(kReadError, number_, path_, err);
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    lim += static_cast<std::size_t>(n);
    return true;
  }
}

bool InputStream::at_end() { return pos >= lim && !more(); }

bool InputStream::read_line_prefix(char* dst, std::size_t width) {
  if (at_end()) return false;
  // Make sure the first `width` characters of the line (or the whole line)
  // are in the window.
  std::size_t avail = lim - pos;
  const char* nl = static_cast<const char*>(std::memchr(buf_.data() + pos, '\n', avail));
  while (nl == nullptr && lim - pos <= width) {
    if (!more()) break;
    avail = lim - pos;
    nl = static_cast<const char*>(std::memchr(buf_.data() + pos, '\n', avail));
  }
  const char* start = buf_.data() + pos;
  std::size_t len = nl ? static_cast<std::size_t>(nl - start) : lim - pos;
  // A carriage return just before the line feed is not part of the line.
  if (nl && len > 0 && start[len - 1] == '\r') --len;
  std::size_t copy = len < width ? len : width;
  std::memcpy(dst, start, copy);
  std::memset(dst + copy, ' ', width - copy);
  if (nl) {
    pos += static_cast<std::size_t>(nl - start) + 1;
  } else {
    skip_line();
  }
  return true;
}

void InputStream::skip_line() {
  for (;;) {
    const char* start = buf_.data() + pos;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', lim - pos));
    if (nl) {
      pos += static_cast<std::size_t>(nl - start) + 1;
      return;
    }
    pos = lim;
    if (!more()) return;
  }
}

}  // namespace vox
