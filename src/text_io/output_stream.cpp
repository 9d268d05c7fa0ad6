#include "text_io/output_stream.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "system/allocation.hpp"
#include "system/failure.hpp"
#include "system/paths.hpp"

namespace vox {

namespace {

constexpr std::size_t kFileBuffer = std::size_t{1} << 20;

}  // namespace

void write_to_console(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

OutputStream OutputStream::console(int fd) { return OutputStream(fd); }

OutputStream::OutputStream(int fd) : fd_(fd), console_(true) { allocate(4096); }

OutputStream::OutputStream(int number, std::string_view name, ScratchPages* scratch)
    : number_(number), scratch_(scratch) {
  std::string expanded = expand_name(name);
  path_ = absolute_path(expanded);
  if (path_.size() > kMaxPathLength) fail(kFileNameError, number_, path_);
  // The buffer first: a failed allocation must not leave a file created.
  allocate(kFileBuffer + 4096);
  // Non-blocking only for the open itself, so that a FIFO without a reader
  // gives an open failure instead of a hang.
  fd_ = ::open(expanded.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd_ < 0) {
    int err = errno;
    fail(write_open_failure_number(err), number_, path_, err);
  }
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
}

OutputStream::~OutputStream() {
  if (console_ || fd_ < 0) return;
  // Reached only when the run is ending through a failure elsewhere: keep
  // what was written, without reporting a second failure.
  if (used_ > 0) {
    if (!cut_done_) {
      struct stat st;
      if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd_, 0);
    }
    std::size_t off = 0;
    while (off < used_) {
      ssize_t n = ::write(fd_, buf_.get() + off, used_ - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
  }
  ::close(fd_);
}

void OutputStream::line(std::string_view text) {
  char* p = reserve(text.size() + 1);
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  p[text.size()] = '\n';
  commit(p + text.size() + 1);
}

void OutputStream::lines(std::string_view text) {
  if (text.empty()) return;
  char* p = reserve(text.size());
  std::memcpy(p, text.data(), text.size());
  commit(p + text.size());
}

void OutputStream::allocate(std::size_t size) {
  buf_.reset(static_cast<char*>(allocate_buffer(size, scratch_)));
  size_ = size;
}

char* OutputStream::reserve(std::size_t n) {
  if (size_ - used_ < n) {
    flush();
    if (size_ < n) allocate(n);
  }
  return buf_.get() + used_;
}

void OutputStream::commit(char* end) {
  used_ = static_cast<std::size_t>(end - buf_.get());
  after_line();
}

void OutputStream::after_line() {
  if (console_ || used_ >= kFileBuffer) flush();
}

void OutputStream::flush() {
  if (used_ == 0) return;
  if (console_) {
    write_to_console(fd_, std::string_view(buf_.get(), used_));
    used_ = 0;
    return;
  }
  write_out(buf_.get(), used_);
  used_ = 0;
}

void OutputStream::write_through(std::string_view bytes) {
  flush();
  if (bytes.empty()) return;
  if (console_) {
    write_to_console(fd_, bytes);
  } else {
    write_out(bytes.data(), bytes.size());
  }
}

void OutputStream::write_out(const char* data, std::size_t size) {
  if (!cut_done_) {
    // The first line reaches the file: its old contents go. Devices and
    // pipes cannot be cut and need not be.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0) {
      int err = errno;
      used_ = 0;  // nothing is written after the failure
      fail(kWriteError, number_, path_, err);
    }
    cut_done_ = true;
  }
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      used_ = 0;  // nothing of it can be written any more
      fail(kWriteError, number_, path_, err);
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void OutputStream::close() {
  if (console_ || fd_ < 0) return;
  flush();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    int err = errno;
    fail(kWriteError, number_, path_, err);
  }
}

}  // namespace vox
