#pragma once
// A numbered input stream over a file opened for reading, read in large
// chunks. Readers work on a window of the file's bytes: everything from
// `pos` on is kept when more bytes are brought in.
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

  // The window: bytes [pos, lim) of buf are the next unread bytes.
  const char* buf() const { return buf_.data(); }
  std::size_t pos = 0;
  std::size_t lim = 0;

  // Brings in more bytes, keeping [pos, lim) (which may move to the front of
  // the buffer: offsets relative to pos stay valid). Returns false at the end
  // of the file, when nothing more came.
  bool more();

 private:
  int fd_ = -1;
  int number_ = 0;
  std::string path_;
  bool eof_ = false;
  std::vector<char> buf_;
};

}  // namespace vox
