#pragma once
// A numbered input stream over a file opened for reading, read in large
// chunks. Readers work on a window: the unread bytes that are in memory.
// They consume bytes from its front with advance() and bring in more with
// refill(); only this class moves the bytes in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

class ScratchPages;

class InputStream {
 public:
  // Opens `name` for reading on stream `number`; never creates a file. Only
  // regular files are read (anything else could never end or be rewound).
  // Failures 29, 9, 30 and 43 end the run.
  InputStream(int number, std::string_view name, ScratchPages* scratch = nullptr);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  int number() const { return number_; }
  const std::string& path() const { return path_; }

  // Back to the first line.
  void rewind();

  // True when no further line is left (an empty remainder of the file).
  bool at_end();

  // Consumes the next line whole and copies its first `width` characters to
  // dst, blank-padded where the line is shorter. The line feed, and a
  // carriage return just before it, are not part of the line. Returns false,
  // consuming nothing, when no line is left.
  bool read_line_prefix(char* dst, std::size_t width);

  // Discards the rest of the current line, its line feed included.
  void skip_line();

  // The unread bytes in memory (empty before the first refill and at the
  // end of the file).
  std::string_view window() const { return {buf_.data() + pos_, lim_ - pos_}; }

  // Consumes the first n bytes of the window (n <= window().size()).
  void advance(std::size_t n) { pos_ += n; }

  // Brings in more of the file after the window's bytes and returns the new
  // window, which starts with the same bytes but may lie elsewhere in memory
  // (views and pointers into the old one are no longer valid). At the end of
  // the file nothing more comes: the window returned is as long as before.
  // The buffer grows only when the window fills it whole: callers that keep
  // at most a few KiB unconsumed while they refill keep memory bounded.
  std::string_view refill();

  // File offset of the window's first byte.
  std::uint64_t offset() const { return end_ - (lim_ - pos_); }

  // Bytes of the file after the window's first byte, as its size is now (0
  // when the size cannot be had).
  std::uint64_t bytes_left() const;

  // Goes on reading at file offset `at` (for readers that have taken the
  // bytes before it by read_at); the window is empty until the next refill.
  void seek(std::uint64_t at);

  // Copies up to n bytes of the file from offset `at` to dst without
  // touching the window, and returns how many there were (fewer than n only
  // at the end of the file). Threads may call it at once; a read error ends
  // the run with failure 39 (thrown on the calling thread).
  std::size_t read_at(std::uint64_t at, char* dst, std::size_t n) const;

 private:
  // Moves the window's bytes to the front of the buffer.
  void compact();

  // Makes the buffer `size` bytes long, keeping its bytes; a refused
  // request gives back spare memory (give_back_spare_memory) and is made
  // again before std::bad_alloc goes up.
  void resize_buffer(std::size_t size);

  int fd_ = -1;
  int number_ = 0;
  std::size_t pos_ = 0;  // the window is buf_[pos_, lim_)
  std::size_t lim_ = 0;
  std::uint64_t end_ = 0;  // file offset of buf_[lim_]
  std::string path_;
  bool eof_ = false;
  std::vector<char> buf_;
  ScratchPages* scratch_ = nullptr;  // given back before a refused buffer is asked again
};

}  // namespace vox
