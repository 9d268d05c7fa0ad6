#include "common/line_pieces.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "common/parallelism.hpp"

namespace vox {

namespace {

// The first line start at or after `at` (at > 0), searched in the bytes
// [at - 1, at + kBoundarySearch) of the file, of which `text` holds those
// from file offset `text_offset` on (as many as the file has). Every piece
// that needs the boundary searches the same bytes, so the piece before it
// and the piece after it agree on it. Returns false when it is not there.
bool find_boundary(std::string_view text, std::uint64_t text_offset, std::uint64_t at,
                   std::uint64_t& boundary) {
  if (at - 1 - text_offset >= text.size()) return false;
  const std::size_t from = static_cast<std::size_t>(at - 1 - text_offset);
  const std::size_t length = std::min(text.size() - from, LinePieces::kBoundarySearch + 1);
  const void* nl = std::memchr(text.data() + from, '\n', length);
  if (nl == nullptr) return false;
  boundary =
      text_offset + static_cast<std::uint64_t>(static_cast<const char*>(nl) - text.data()) + 1;
  return true;
}

}  // namespace

LinePieces::LinePieces(std::size_t count)
    : count_(count), text_(try_allocate_pages<char>(count * kStride)), pieces_(count) {}

LinePiece LinePieces::read_piece(const InputStream& in, std::uint64_t start, std::size_t i) {
  // Piece i nominally covers [start + i * kPieceBytes, start + (i + 1) * kPieceBytes).
  const std::uint64_t nominal = start + i * std::uint64_t{kPieceBytes};
  const std::uint64_t next = nominal + kPieceBytes;
  // From the byte before the nominal start (the first piece: from the start
  // itself) to the end of the search for the next boundary.
  const std::uint64_t text_offset = i == 0 ? start : nominal - 1;
  char* buffer = text_.get() + i * kStride;
  const std::size_t want = static_cast<std::size_t>(next + kBoundarySearch - text_offset);
  const std::string_view text(buffer, in.read_at(text_offset, buffer, want));

  LinePiece piece;
  std::uint64_t begin = start;
  if (i > 0 && !find_boundary(text, text_offset, nominal, begin)) {
    piece.offset = nominal;  // unused: the piece before is cut
    piece.cut = true;
    return piece;
  }
  std::uint64_t end = 0;
  if (!find_boundary(text, text_offset, next, end)) {
    // The piece's lines are those that end in the text.
    const std::size_t from = static_cast<std::size_t>(begin - text_offset);
    const std::size_t last_nl = text.rfind('\n');
    end = last_nl == std::string_view::npos || last_nl < from ? begin : text_offset + last_nl + 1;
    piece.cut = true;
  }
  piece.offset = begin;
  piece.lines = text.substr(static_cast<std::size_t>(begin - text_offset),
                            static_cast<std::size_t>(end - begin));
  return piece;
}

void LinePieces::read_round(const InputStream& in, std::uint64_t start, unsigned workers,
                            const std::function<void(std::size_t, const LinePiece&)>& work) {
  std::vector<std::exception_ptr> failures(count_);
  run_pieces(count_, workers, [&](std::size_t i) {
    try {
      pieces_[i] = read_piece(in, start, i);
    } catch (...) {
      failures[i] = std::current_exception();
      pieces_[i] = LinePiece{};
      pieces_[i].offset = start;
      pieces_[i].cut = true;
    }
    work(i, pieces_[i]);
  });
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

std::uint64_t LinePieces::round_end() const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (pieces_[i].cut || i + 1 == count_) return pieces_[i].offset + pieces_[i].lines.size();
  }
  return 0;
}

LinePieces& kept_line_pieces(std::size_t count) {
  thread_local std::unique_ptr<LinePieces> kept;
  if (!kept || kept->count() != count) kept = std::make_unique<LinePieces>(count);
  return *kept;
}

}  // namespace vox
