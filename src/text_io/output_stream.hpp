#pragma once
// A numbered output stream: a console (standard output or standard error),
// or a file opened for writing. Lines are assembled in a buffer. A console
// hands every complete line to the system at once; a file is written in
// large chunks and at close.
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace vox {

class ScratchPages;

class OutputStream {
 public:
  // A console on the open descriptor `fd` (standard output or standard
  // error): every line is written the moment it is complete, a failed write
  // is dropped (there is nowhere to report it), and the descriptor is never
  // closed.
  static OutputStream console(int fd);

  // Opens `name` for writing on stream `number`, creating it when missing.
  // An existing file keeps its contents until the first line is written to
  // it; from then on it holds exactly the lines of this run. Failures 9, 30
  // and 43 end the run.
  OutputStream(int number, std::string_view name, ScratchPages* scratch = nullptr);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  int number() const { return number_; }
  const std::string& path() const { return path_; }

  // Appends one complete line (the line feed is added here).
  void line(std::string_view text);

  // Appends complete lines: `text` is empty or ends with a line feed.
  void lines(std::string_view text);

  // Whether every line goes out as soon as it is complete (a console), so
  // that bulk writers hand over one line at a time.
  bool flushes_every_line() const { return console_; }

  // Direct access for bulk writers: room for at least `n` bytes at the end of
  // the buffer. The writer fills them and hands back the new end to commit().
  // A committed run of bytes must end with a line feed before the next
  // line() call or flush point the writer relies on for line-by-line output.
  char* reserve(std::size_t n);
  void commit(char* end);

  // Writes out everything buffered, then `bytes` straight from the caller's
  // memory (complete lines, formatted elsewhere); a refused write ends the
  // run with failure 38.
  void write_through(std::string_view bytes);

  // Writes out everything buffered; a refused write ends the run with
  // failure 38.
  void flush();

  // Flushes and releases the file; nothing more is written.
  void close();

 private:
  explicit OutputStream(int fd);  // console
  void write_out(const char* data, std::size_t size);
  void after_line();
  void allocate(std::size_t size);

  int fd_ = -1;
  int number_ = 0;
  std::string path_;
  bool console_ = false;
  bool cut_done_ = false;  // the old contents have been cut away
  // From ::operator new and not filled in advance: pages the writes never
  // reach are never touched.
  struct ReleaseBuffer {
    void operator()(char* p) const noexcept { ::operator delete(p); }
  };
  std::unique_ptr<char[], ReleaseBuffer> buf_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
  ScratchPages* scratch_ = nullptr;  // given back before a refused buffer is asked again
};

// Writes all of `bytes` to the console descriptor `fd`, straight and with
// no memory of its own. A failed write cannot be reported anywhere; it is
// dropped.
void write_to_console(int fd, std::string_view bytes) noexcept;

}  // namespace vox
