#include "text_io/line_pieces.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "system/failure.hpp"

namespace vox {
namespace {

namespace fs = std::filesystem;

// Reads `text` from a file in rounds as the block count and the grid reader
// do: the pieces up to the first that stops short, then on from the round's end; a
// round that gets nowhere is passed by taking one line. The pieces must
// tile the file exactly, each made of whole lines.
std::string tile(const std::string& text, std::size_t pieces, unsigned workers) {
  const fs::path path = fs::path(::testing::TempDir()) / "voxmill_line_pieces.txt";
  { std::ofstream(path, std::ios::binary) << text; }
  InputStream in(kDensityStream, path.string());
  ThreadSettings threads;
  threads.workers = workers;
  LinePieces rounds(pieces, threads);
  EXPECT_TRUE(rounds.ready());
  std::string covered;
  std::size_t start = 0;  // the test's files are small
  while (start < text.size()) {
    rounds.read_round(in, start, workers, [](std::size_t, const LinePiece&) {});
    for (std::size_t i = 0; i < rounds.used(); ++i) {
      const LinePiece& piece = rounds.piece(i);
      EXPECT_FALSE(piece.failed);
      EXPECT_EQ(piece.offset, covered.size());
      if (!piece.lines.empty()) {
        EXPECT_EQ(piece.lines.back(), '\n');
      }
      covered += piece.lines;
    }
    const std::size_t end = static_cast<std::size_t>(rounds.used_end(start));
    EXPECT_EQ(end, covered.size());
    if (end == start) {
      const std::size_t nl = text.find('\n', start);
      const std::size_t next = nl == std::string::npos ? text.size() : nl + 1;
      covered += text.substr(start, next - start);
      start = next;
    } else {
      start = end;
    }
  }
  fs::remove(path);
  return covered;
}

TEST(LinePieces, RoundsTileTheFileInWholeLines) {
  std::mt19937_64 gen(1215);
  std::string text;
  while (text.size() < (std::size_t{3} << 20)) {
    const auto kind = gen() % 100;
    // Mostly short lines; some of several KiB (longer than the search for
    // a piece's end), a few longer than a piece, and empty ones.
    const auto length = kind < 90   ? gen() % 120
                        : kind < 98 ? 4000 + gen() % 9000
                        : kind < 99 ? 0
                                    : 260000 + gen() % 100000;
    text +=
        std::string(static_cast<std::size_t>(length), static_cast<char>('a' + gen() % 26)) + '\n';
  }
  for (const std::string& tail : {std::string(), std::string("last line without a line feed")}) {
    for (unsigned workers : {1u, 3u, 8u}) {
      EXPECT_EQ(tile(text + tail, 2 * workers, workers), text + tail) << workers << " workers";
    }
  }
}

}  // namespace
}  // namespace vox
