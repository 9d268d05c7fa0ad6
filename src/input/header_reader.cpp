#include "input/header_reader.hpp"

#include <cstring>
#include <vector>

#include "input/potcar_reader.hpp"
#include "system/failure.hpp"
#include "system/parallelism.hpp"
#include "system/paths.hpp"
#include "system/text.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_reader.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/line_pieces.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// Separators of the species-name line; everything else belongs to a name.
constexpr std::string_view MARK = " ,.!?:;-=+*~#%&()<>";

bool is_separator(char c) { return MARK.find(c) != std::string_view::npos; }

// (Aw): the first `width` columns of the next line, as a text of 80.
std::string read_columns(InputStream& in, std::size_t width) {
  std::string text(kText80, ' ');
  if (!in.read_line_prefix(text.data(), width)) fail(kEndOfFile, in.number(), in.path());
  return text;
}

// (A40): the title, and line 6 for the layout test.
std::string read_a40(InputStream& in) { return read_columns(in, 40); }

// Whether the line [b, b + len), as read into a text of 80, holds `pattern`.
bool line_has_marker(const char* b, std::size_t len, std::string_view pattern) {
  if (len > kText80) len = kText80;
  if (pattern.size() > len) return false;
  return ::memmem(b, len, pattern.data(), pattern.size()) != nullptr;
}

// The lines of `lines` (complete lines) that hold `pattern` within their
// first 80 columns: the marker is found in the whole run at once and the
// column of each hit tested.
std::int32_t count_marked_lines(std::string_view lines, std::string_view pattern) {
  std::int32_t count = 0;
  const char* p = lines.data();
  const char* end = p + lines.size();
  while (p < end) {
    const char* hit = static_cast<const char*>(
        ::memmem(p, static_cast<std::size_t>(end - p), pattern.data(), pattern.size()));
    if (hit == nullptr) break;
    const char* nl_before =
        static_cast<const char*>(::memrchr(p, '\n', static_cast<std::size_t>(hit - p)));
    const char* line_start = nl_before ? nl_before + 1 : p;
    if (static_cast<std::size_t>(hit - line_start) + pattern.size() <= kText80) ++count;
    // A later hit in the same line stands further right: go to the next line.
    const char* nl =
        static_cast<const char*>(std::memchr(hit, '\n', static_cast<std::size_t>(end - hit)));
    p = nl + 1;
  }
  return count;
}

// With several threads the block count reads the file in rounds of
// pieces, each counted on the thread that reads it; the calling thread adds
// up the counts of the pieces the round is made of. Returns false, having
// consumed nothing, when the round gets nowhere (the next line is longer
// than a piece's search for its end, or its first piece fails): the
// calling thread then reads on by itself, as it does when there is no
// memory for the round's pieces. The pieces are taken for the round alone:
// between rounds the calling thread reads by itself, and its buffer may grow
// into memory that the run's scratch pages give back.
bool count_round(InputStream& in, std::string_view pattern, const ThreadSettings& threads,
                 std::int32_t& count) {
  LinePieces pieces(round_pieces(threads.workers), threads);
  if (!pieces.ready()) return false;
  const std::uint64_t start = in.offset();
  std::int32_t counts[kMaxRoundPieces];
  pieces.read_round(in, start, threads.workers, [&](std::size_t i, const LinePiece& piece) {
    counts[i] = count_marked_lines(piece.lines, pattern);
  });
  // The counts add up alike in any order.
  for (std::size_t i = 0; i < pieces.used(); ++i) count += counts[i];
  const std::uint64_t end = pieces.used_end(start);
  if (end == start) return false;
  in.seek(end);
  return true;
}

}  // namespace

std::string grid_marker(const std::int32_t NGRID[3]) {
  return std::string(trim_right(format_line("(3I5)", {NGRID[0], NGRID[1], NGRID[2]})));
}

void specchg(std::string_view line, std::int32_t& NSPEC, std::vector<std::string>& SPECS) {
  line = trim_right(line.substr(0, kText80));
  NSPEC = 0;
  SPECS.clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    bool a = is_separator(line[i]);
    bool b = i + 1 >= line.size() || is_separator(line[i + 1]);
    if (a && !b) start = i + 1;
    if (!a && b) {
      ++NSPEC;
      SPECS.push_back(pad_to(line.substr(start, i + 1 - start)));
    }
  }
}

std::int32_t count_grid_lines(InputStream& in, std::string_view pattern,
                              const ThreadSettings& threads) {
  std::int32_t count = 0;
  for (std::string_view w = in.window();; w = in.window()) {
    // A round that gets nowhere (a line longer than a piece's search for
    // its end, or the last line without a line feed) leaves the next
    // window to this thread.
    if (threads.workers > 1 && count_round(in, pattern, threads, count)) continue;
    if (w.empty()) w = in.refill();
    if (w.empty()) break;
    const std::size_t last_nl = w.rfind('\n');
    if (last_nl == std::string_view::npos) {
      // Only part of a line is in the window. A long line needs no more
      // than its first 80 columns; a short one is completed first.
      if (w.size() <= kText80) {
        const std::size_t had = w.size();
        w = in.refill();  // the bytes may have moved even when no more came
        if (w.size() > had) continue;
      }
      if (line_has_marker(w.data(), w.size(), pattern)) ++count;
      in.skip_line();
      continue;
    }
    const std::string_view lines = w.substr(0, last_nl + 1);
    count += count_marked_lines(lines, pattern);
    in.advance(lines.size());
  }
  return count;
}

void iheader(OutputStream& con, PotcarWords& words, std::string_view fname, CellHeader& h,
             const ThreadSettings& threads) {
  std::string name(trim_right(fname));
  if (!file_exists(name)) stop_with_error(name + " does not exist!");
  InputStream in(kDensityStream, name, threads.scratch);
  write_texts(con, {"Reading " + name + ", please wait..."});

  // Layout test: a digit in the first 40 columns of line 6 means the counts
  // stand there (no species-name line).
  for (int i = 0; i < 5; ++i) read_values(in, {});
  std::string TMP = read_a40(in);
  h.VERSION =
      TMP.find_first_of("0123456789") != std::string::npos ? HeaderLayout::OLD : HeaderLayout::NEW;
  in.rewind();

  h.SNAME = read_a40(in);
  read_values(in, {h.SCALE});
  for (auto& row : h.A) read_values(in, {row[0], row[1], row[2]});

  if (h.VERSION == HeaderLayout::NEW) {
    write_texts(con, {"..." + name + " version: NEW"});
    // The whole 80 columns: VASP writes each name in a field of 5, so 16
    // names, as many as the information block and the .vasp file hold.
    TMP = read_columns(in, kText80);
    specchg(TMP, h.NSPEC, h.SPECS);
    // A name beyond column 80, or two names joined by a character that is
    // no separator (a TAB, a slash), leaves a count without its name.
    check_species_counts(in, h.NSPEC, "the species line", "the file");
  } else {
    write_texts(con, {"..." + name + " version: OLD"});
    specpot(con, words, "POTCAR", h.NSPEC, h.SPECS, threads.scratch);
    check_species_counts(in, h.NSPEC, "POTCAR", "the density file");
  }
  h.NSATOMS.assign(static_cast<std::size_t>(h.NSPEC), 0);
  {
    std::vector<ReadTarget> counts;
    counts.reserve(h.NSATOMS.size());
    for (auto& n : h.NSATOMS) counts.emplace_back(n);
    read_values(in, counts);
  }
  for (std::int32_t n : h.NSATOMS) {
    if (n < 0) {
      // A negative count would make the atoms of one species overlap
      // another's; such a header cannot describe a structure.
      stop_with_error(name + " has a negative atom count!");
    }
  }

  read_values(in, {TMP});  // the coordinate-mode word; coordinates are kept as they stand

  std::int64_t natoms = 0;
  for (std::int32_t n : h.NSATOMS) natoms += n;
  h.COORD.clear();
  for (std::int64_t n = 0; n < natoms; ++n) {
    std::array<double, 3> c{0.0, 0.0, 0.0};
    read_values(in, {c[0], c[1], c[2]});
    h.COORD.push_back(c);
  }
  h.NATOMS = static_cast<std::int32_t>(natoms);

  read_values(in, {});  // the blank line after the coordinates
  read_values(in, {h.NGRID[0], h.NGRID[1], h.NGRID[2]});

  // Block count: every line of the file whose first 80 columns hold the
  // grid line's rendering.
  std::string GRID = grid_marker(h.NGRID);
  in.rewind();
  h.NBLOCK = count_grid_lines(in, GRID, threads);

  switch (calculation_type(h.NBLOCK)) {
    case CalculationType::NonSpinPolarized:
      write_texts(con, {"...Calculation type: non-spin polarized"});
      break;
    case CalculationType::SpinPolarized:
      write_texts(con, {"...Calculation type: spin polarized"});
      break;
    case CalculationType::NonCollinear:
      write_texts(con, {"...Calculation type: non-collinear"});
      break;
    case CalculationType::Unnamed:
      break;
  }
}

}  // namespace vox
