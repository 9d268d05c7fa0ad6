#include "text_io/line_pieces.hpp"

#include <algorithm>
#include <cstring>

namespace vox {

LinePieces::LinePieces(std::size_t count, const ThreadSettings& threads)
    : count_(std::min(count, kMaxRoundPieces)),
      piece_bytes_(std::max<std::size_t>(threads.read_piece_bytes, 1)),
      search_bytes_(std::max<std::size_t>(threads.line_search_bytes, 1)),
      stride_(piece_bytes_ + search_bytes_ + 1),
      text_(threads.scratch, ScratchPages::kLineText,
            count_ > static_cast<std::size_t>(-1) / stride_ ? static_cast<std::size_t>(-1)
                                                            : count_ * stride_) {}

// The first line start at or after `at` (at > 0), searched in the bytes
// [at - 1, at + search_bytes_) of the file, of which `text` holds those
// from file offset `text_offset` on (as many as the file has). Every piece
// that needs the boundary searches the same bytes, so the piece before it
// and the piece after it agree on it. Returns false when it is not there.
bool LinePieces::find_boundary(std::string_view text, std::uint64_t text_offset, std::uint64_t at,
                               std::uint64_t& boundary) const {
  if (at - 1 - text_offset >= text.size()) return false;
  const std::size_t from = static_cast<std::size_t>(at - 1 - text_offset);
  const std::size_t length = std::min(text.size() - from, search_bytes_ + 1);
  const void* nl = std::memchr(text.data() + from, '\n', length);
  if (nl == nullptr) return false;
  boundary =
      text_offset + static_cast<std::uint64_t>(static_cast<const char*>(nl) - text.data()) + 1;
  return true;
}

LinePiece LinePieces::read_piece(const InputStream& in, std::uint64_t start, std::size_t i) {
  // Piece i nominally covers [start + i * piece_bytes_, start + (i + 1) * piece_bytes_).
  const std::uint64_t nominal = start + i * std::uint64_t{piece_bytes_};
  const std::uint64_t next = nominal + piece_bytes_;
  // From the byte before the nominal start (the first piece: from the start
  // itself) to the end of the search for the next boundary.
  const std::uint64_t text_offset = i == 0 ? start : nominal - 1;
  char* buffer = text_.get() + i * stride_;
  const std::size_t want = static_cast<std::size_t>(next + search_bytes_ - text_offset);
  const std::string_view text(buffer, in.read_at(text_offset, buffer, want));

  LinePiece piece;
  std::uint64_t begin = start;
  if (i > 0 && !find_boundary(text, text_offset, nominal, begin)) {
    piece.offset = nominal;  // unused: the piece before stops short
    piece.stops_short = true;
    return piece;
  }
  std::uint64_t end = 0;
  if (!find_boundary(text, text_offset, next, end)) {
    // The piece's lines are those that end in the text.
    const std::size_t from = static_cast<std::size_t>(begin - text_offset);
    const std::size_t last_nl = text.rfind('\n');
    end = last_nl == std::string_view::npos || last_nl < from ? begin : text_offset + last_nl + 1;
    piece.stops_short = true;
  }
  piece.offset = begin;
  piece.lines = text.substr(static_cast<std::size_t>(begin - text_offset),
                            static_cast<std::size_t>(end - begin));
  return piece;
}

void LinePieces::read_round(const InputStream& in, std::uint64_t start, unsigned workers,
                            FunctionRef<void(std::size_t, const LinePiece&)> work) {
  run_items(count_, workers, [&](std::size_t i) {
    pieces_[i] = LinePiece{};
    try {
      pieces_[i] = read_piece(in, start, i);
      work(i, pieces_[i]);
    } catch (...) {
      pieces_[i].failed = true;
    }
  });
}

std::size_t LinePieces::used() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (pieces_[i].failed) return i;
    if (pieces_[i].stops_short) return i + 1;
  }
  return count_;
}

std::uint64_t LinePieces::used_end(std::uint64_t start) const {
  const std::size_t n = used();
  if (n == 0) return start;
  const LinePiece& last = pieces_[n - 1];
  return last.offset + last.lines.size();
}

}  // namespace vox
