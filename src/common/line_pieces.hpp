#pragma once
// A stretch of a file read and worked on by several threads at once. From a
// start offset, a round covers `count` pieces of about kPieceBytes each; a
// piece holds whole lines (it begins at the first line start at or after
// its nominal start, the first piece exactly at the round's start) and is
// read by the thread that works on it, with pread into a buffer of its own,
// so that the copy out of the system's cache runs on every thread and the
// text is still in that thread's cache when it is parsed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/allocation.hpp"
#include "common/input_stream.hpp"

namespace vox {

struct LinePiece {
  std::string_view lines;    // whole lines, each ending in a line feed
  std::uint64_t offset = 0;  // file offset of lines.data()
  // The piece stops short of where the next one begins (a line longer than
  // kBoundarySearch crosses its end, or the file ends without a line feed):
  // the round ends after it, and the next round starts right after its
  // lines. What the pieces after a cut one hold is not used.
  bool cut = false;
};

class LinePieces {
 public:
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
  // How far past a nominal boundary a piece looks for the line feed that
  // ends the line crossing it.
  static constexpr std::size_t kBoundarySearch = std::size_t{4} << 10;

  // Room for `count` pieces; ready() is false when there was no memory for
  // it, and the caller then reads on one thread.
  explicit LinePieces(std::size_t count);

  bool ready() const { return static_cast<bool>(text_); }
  std::size_t count() const { return count_; }

  // Reads the round of `in` that starts at file offset `start` on up to
  // `workers` threads: on piece i's thread, piece i is read and then
  // work(i, piece) is called, which must not throw. Every piece's work
  // runs, so that a piece may wait for the one before it: a piece that
  // cannot be read is given to work() empty and cut, and the earliest such
  // failure is rethrown once every piece is done.
  void read_round(const InputStream& in, std::uint64_t start, unsigned workers,
                  const std::function<void(std::size_t, const LinePiece&)>& work);

  const LinePiece& piece(std::size_t i) const { return pieces_[i]; }

  // Where the round's text ends: after the first cut piece, or after the
  // last piece.
  std::uint64_t round_end() const;

 private:
  static constexpr std::size_t kStride = kPieceBytes + kBoundarySearch + 1;

  LinePiece read_piece(const InputStream& in, std::uint64_t start, std::size_t i);

  std::size_t count_;
  PageArray<char> text_;
  std::vector<LinePiece> pieces_;
};

// Room for `count` pieces kept on the calling thread for the rest of the
// run, so that the pages of the buffers are mapped once however many
// stretches are read.
LinePieces& kept_line_pieces(std::size_t count);

}  // namespace vox
