#pragma once
// A numbered input stream over a file opened for reading, read in large
// chunks. Readers work on a window: the unread bytes that are in memory.
// They consume bytes from its front with advance() and bring in more with
// refill(); only this class moves the bytes in memory.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

class InputStream {
 public:
  // Opens `name` for reading on stream `number`; never creates a file. Only
  // regular files are read (anything else could never end or be rewound).
  // Failures 29, 9, 30 and 43 end the run.
  InputStream(int number, std::string_view name);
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

  // Refills until the window holds at least `want` bytes or the file ends,
  // first growing the buffer to `want` bytes if it is smaller.
  std::string_view refill_to(std::size_t want);

 private:
  // Moves the window's bytes to the front of the buffer.
  void compact();

  int fd_ = -1;
  int number_ = 0;
  std::size_t pos_ = 0;  // the window is buf_[pos_, lim_)
  std::size_t lim_ = 0;
  std::string path_;
  bool eof_ = false;
  std::vector<char> buf_;
};

// Cuts `lines` (complete lines: the text ends with a line feed) into `count`
// pieces of about equal size at line starts, for work spread over threads:
// piece i is [cuts[i], cuts[i + 1]), with cuts[0] = 0 and cuts[count] =
// lines.size(). Pieces may be empty.
void cut_at_lines(std::string_view lines, std::size_t count, std::size_t* cuts);

}  // namespace vox
