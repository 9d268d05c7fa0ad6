#include "text_io/threaded_block_read.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "system/allocation.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/line_pieces.hpp"
#include "text_io/number_scan.hpp"

namespace vox {

namespace {

// Storage for the values converted from a round's line pieces, taken for
// one block's read: in the run's scratch pages, or in pages of its own.
struct RoundValues {
  // Values a piece may hold: one per four bytes of its text, more than a
  // grid block written with any field width has; a piece with more goes on
  // in the next round.
  RoundValues(std::size_t piece_count, std::size_t piece_capacity, ScratchPages* scratch)
      : pages(scratch, ScratchPages::kPieceValues,
              piece_count > static_cast<std::size_t>(-1) / piece_capacity / sizeof(double)
                  ? static_cast<std::size_t>(-1)
                  : piece_count * piece_capacity * sizeof(double)),
        capacity(piece_capacity) {}

  bool ready() const { return pages.get() != nullptr; }
  // The pages are page-aligned: room for doubles.
  double* of(std::size_t i) { return reinterpret_cast<double*>(pages.get()) + i * capacity; }

  StepPages pages;
  std::size_t capacity;
};

}  // namespace

std::size_t parallel_plain_reals(InputStream& in, const ThreadSettings& threads, bool& parallel,
                                 double* out, std::size_t n) {
  // The pieces and their values' storage, for this read. Without memory for
  // them the block is read on one thread.
  LinePieces pieces(round_pieces(threads.workers), threads);
  RoundValues values(pieces.count(), (threads.read_piece_bytes + threads.line_search_bytes) / 4 + 1,
                     threads.scratch);
  if (!pieces.ready() || !values.ready()) {
    parallel = false;
    return 0;
  }
  const std::size_t capacity = values.capacity;
  std::size_t filled = 0;
  const std::uint64_t first = in.offset();
  std::uint64_t start = first;
  std::size_t converted[kMaxRoundPieces];
  bool all_plain[kMaxRoundPieces];  // every value of the piece was plain
  std::size_t offsets[kMaxRoundPieces];
  std::size_t takes[kMaxRoundPieces];
  while (parallel && n - filled >= threads.parallel_values) {
    const std::size_t wanted = std::min(capacity, n - filled);
    pieces.read_round(in, start, threads.workers, [&](std::size_t i, const LinePiece& piece) {
      const char* p = piece.lines.data();
      const char* lim = p + piece.lines.size();
      converted[i] = scan_plain_values(p, lim, true, values.of(i), wanted, NoRefill{});
      all_plain[i] = p == lim;
    });
    // Where each piece's values go, and the last piece whose values are
    // taken.
    const std::size_t used = pieces.used();
    std::size_t pieces_taken = 0;  // pieces whose values are taken
    std::size_t at = filled;
    bool ends = false;  // the block's plain values end in piece pieces_taken - 1
    while (pieces_taken < used && !ends) {
      const std::size_t i = pieces_taken++;
      offsets[i] = at;
      takes[i] = std::min(converted[i], n - at);
      at += takes[i];
      ends = at == n || !all_plain[i] || pieces.piece(i).stops_short;
    }
    if (pieces_taken < pieces.count() && !ends) parallel = false;  // a piece failed
    if (pieces_taken == 0) break;
    run_items(pieces_taken, threads.workers, [&](std::size_t i) {
      std::memcpy(out + offsets[i], values.of(i), takes[i] * sizeof(double));
    });
    const std::size_t last = pieces_taken - 1;
    filled = at;
    const LinePiece& piece = pieces.piece(last);
    std::uint64_t end = piece.offset + piece.lines.size();
    const bool within = filled == n || !all_plain[last];
    if (within) {
      // The stream goes on right after the last value taken: find where
      // it ends (converting the same values again).
      const char* p = piece.lines.data();
      const char* lim = p + piece.lines.size();
      scan_plain_values(p, lim, true, out + offsets[last], takes[last], NoRefill{});
      end = piece.offset + static_cast<std::uint64_t>(p - piece.lines.data());
    }
    if (end == start) {
      parallel = false;  // nothing to share here: one thread from here on
      break;
    }
    start = end;
    // A value that is not plain: one thread from here on. A piece whose
    // storage was full goes on in the next round.
    if (filled < n && within && converted[last] < capacity) parallel = false;
    if (filled == n) break;
  }
  if (start != first) in.seek(start);
  return filled;
}

}  // namespace vox
