#pragma once
// A stretch of a file read and worked on by several threads at once. From a
// start offset, a round covers `count` pieces of about piece_bytes each; a
// piece holds whole lines (it begins at the first line start at or after
// its nominal start, the first piece exactly at the round's start) and is
// read by the thread that works on it, with pread into a buffer of its own,
// so that the copy out of the system's cache runs on every thread and the
// text is still in that thread's cache when it is parsed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/allocation.hpp"
#include "system/parallelism.hpp"
#include "text_io/input_stream.hpp"

namespace vox {

// The most pieces a round has: two for each thread, so that a thread that
// finishes early takes another while a slower one works on its first.
inline constexpr std::size_t kMaxRoundPieces = 2 * std::size_t{kMaxWorkers};
inline std::size_t round_pieces(unsigned workers) {
  return 2 * std::size_t{std::min(workers, kMaxWorkers)};
}

struct LinePiece {
  std::string_view lines;    // whole lines, each ending in a line feed
  std::uint64_t offset = 0;  // file offset of lines.data()
  // The piece stops short of where the next one begins (a line longer than
  // the boundary search crosses its end, or the file ends without a line
  // feed): the round ends after it, and the next round starts right after
  // its lines. What the pieces after one that stops short hold is not used.
  bool stops_short = false;
  // Reading the piece, or the work on it, threw: the round ends before it,
  // and the rest of the stretch is left to the calling thread alone, which
  // meets whatever made it fail as a run on one thread does.
  bool failed = false;
};

// The pieces of the rounds of one step (a round of a block count, a block's
// values), made by the step before its first round; their text lies in the
// run's scratch pages, or in pages of the step's own.
class LinePieces {
 public:
  // Room for `count` (at most kMaxRoundPieces) pieces of the sizes
  // `threads` gives; ready() is false when there was no memory for it, and
  // the caller then reads on one thread.
  LinePieces(std::size_t count, const ThreadSettings& threads);

  bool ready() const { return text_.get() != nullptr; }
  std::size_t count() const { return count_; }
  std::size_t piece_bytes() const { return piece_bytes_; }
  std::size_t search_bytes() const { return search_bytes_; }

  // Reads the round of `in` that starts at file offset `start` on up to
  // `workers` threads: on piece i's thread, piece i is read and then
  // work(i, piece) is called. A piece whose reading or work throws is
  // marked failed; nothing is rethrown, and no piece waits for another.
  void read_round(const InputStream& in, std::uint64_t start, unsigned workers,
                  FunctionRef<void(std::size_t, const LinePiece&)> work);

  const LinePiece& piece(std::size_t i) const { return pieces_[i]; }

  // The pieces whose text the round's result is made of: those before the
  // first failed piece, up to and including the first that stops short.
  std::size_t used() const;

  // Where the text of the used pieces ends (the round's start when none is
  // used).
  std::uint64_t used_end(std::uint64_t start) const;

 private:
  LinePiece read_piece(const InputStream& in, std::uint64_t start, std::size_t i);
  bool find_boundary(std::string_view text, std::uint64_t text_offset, std::uint64_t at,
                     std::uint64_t& boundary) const;

  std::size_t count_;
  std::size_t piece_bytes_;
  std::size_t search_bytes_;
  std::size_t stride_;
  StepPages text_;
  LinePiece pieces_[kMaxRoundPieces];
};

}  // namespace vox
