#include "text_io/input_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "system/allocation.hpp"
#include "system/failure.hpp"
#include "system/paths.hpp"

namespace vox {

namespace {

// Bytes brought in by one read of the file.
constexpr std::size_t kChunk = std::size_t{1} << 20;

}  // namespace

InputStream::InputStream(int number, std::string_view name, ScratchPages* scratch)
    : number_(number), scratch_(scratch) {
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
  resize_buffer(kChunk);
}

void InputStream::resize_buffer(std::size_t size) {
  try {
    buf_.resize(size);
  } catch (const std::bad_alloc&) {
    if (!give_back_spare_memory(scratch_)) throw;
    buf_.resize(size);
  }
}

InputStream::~InputStream() {
  if (fd_ >= 0) ::close(fd_);
}

void InputStream::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) {
    int err = errno;
    fail(kReadError, number_, path_, err);
  }
  pos_ = lim_ = 0;
  end_ = 0;
  eof_ = false;
}

void InputStream::seek(std::uint64_t at) {
  if (::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) {
    int err = errno;
    fail(kReadError, number_, path_, err);
  }
  pos_ = lim_ = 0;
  end_ = at;
  eof_ = false;
}

std::uint64_t InputStream::bytes_left() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  return size > offset() ? size - offset() : 0;
}

std::size_t InputStream::read_at(std::uint64_t at, char* dst, std::size_t n) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      fail(kReadError, number_, path_, err);
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

void InputStream::compact() {
  if (pos_ == 0) return;
  std::memmove(buf_.data(), buf_.data() + pos_, lim_ - pos_);
  lim_ -= pos_;
  pos_ = 0;
}

std::string_view InputStream::refill() {
  if (eof_) return window();
  compact();
  // The program's readers hold at most a few KiB of a value or a line
  // while they refill, so the buffer keeps its chunk size; it grows only
  // for a caller that refills a window filling it whole.
  if (lim_ == buf_.size()) resize_buffer(buf_.size() * 2);
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data() + lim_, buf_.size() - lim_);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      fail(kReadError, number_, path_, err);
    }
    if (n == 0) {
      eof_ = true;
    } else {
      lim_ += static_cast<std::size_t>(n);
      end_ += static_cast<std::uint64_t>(n);
    }
    return window();
  }
}

bool InputStream::at_end() {
  if (pos_ < lim_) return false;
  return refill().empty();
}

bool InputStream::read_line_prefix(char* dst, std::size_t width) {
  if (at_end()) return false;
  // Make sure the first `width` characters of the line (or the whole line)
  // are in the window.
  std::string_view w = window();
  std::size_t nl = w.find('\n');
  while (nl == std::string_view::npos && w.size() <= width) {
    const std::size_t had = w.size();
    w = refill();  // the bytes may have moved even when no more came
    if (w.size() == had) break;
    nl = w.find('\n');
  }
  std::size_t len = nl != std::string_view::npos ? nl : w.size();
  // A carriage return just before the line feed is not part of the line.
  if (nl != std::string_view::npos && len > 0 && w[len - 1] == '\r') --len;
  std::size_t copy = len < width ? len : width;
  std::memcpy(dst, w.data(), copy);
  std::memset(dst + copy, ' ', width - copy);
  if (nl != std::string_view::npos) {
    advance(nl + 1);
  } else {
    skip_line();
  }
  return true;
}

void InputStream::skip_line() {
  for (std::string_view w = window();; w = refill()) {
    std::size_t nl = w.find('\n');
    if (nl != std::string_view::npos) {
      advance(nl + 1);
      return;
    }
    advance(w.size());
    if (eof_) return;
  }
}

}  // namespace vox
