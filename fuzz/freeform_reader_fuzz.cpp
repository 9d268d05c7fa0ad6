// The free-form reader over arbitrary bytes: a series of reads into doubles,
// integers, texts of 80 and grid blocks, by the ordinary read and the status
// read, mixed with the fixed-column line reads and rewinds the header reader
// makes on the same stream. The same series over the same lines written with
// a final line feed, or with CR LF line ends, must give the same results.
//
// Input: the file's bytes first, then the recipe of reads and one control
// byte at the end, so that a density file as a seed stays a readable text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "system/failure.hpp"
#include "text_io/freeform_reader.hpp"
#include "text_io/input_stream.hpp"

namespace {

constexpr int kStream = 10;
constexpr std::size_t kChunk = std::size_t{1} << 20;  // the input stream's read size

bool is_read_failure(int number) {
  return number == vox::kEndOfFile || number == vox::kSyntaxError ||
         number == vox::kConversionError;
}

// The targets of one read and the storage they point into. Texts and
// integers start from known values so that a read that supplies no value
// can be told from one that does.
struct Targets {
  std::vector<double> reals;
  std::vector<std::int32_t> integers;
  std::vector<std::string> texts;
  std::vector<double> block;
  std::vector<vox::ReadTarget> list;
};

void build_targets(FuzzedDataProvider& fdp, Targets& t) {
  const std::size_t n = fdp.ConsumeIntegralInRange<std::size_t>(0, 8);
  // Reserve first: targets hold pointers into these vectors.
  t.reals.reserve(n);
  t.integers.reserve(n);
  t.texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (fdp.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        t.reals.push_back(-7.25);
        t.list.emplace_back(t.reals.back());
        break;
      case 1:
        t.integers.push_back(-77);
        t.list.emplace_back(t.integers.back());
        break;
      case 2:
        t.texts.emplace_back(80, '#');
        t.list.emplace_back(t.texts.back());
        break;
      default:
        // One grid block per read at most: it is the only heap array.
        if (t.block.empty()) {
          t.block.assign(fdp.ConsumeIntegralInRange<std::size_t>(1, 64), -7.25);
          t.list.push_back(vox::ReadTarget::reals(t.block.data(), t.block.size()));
        }
        break;
    }
  }
}

void check_targets(const Targets& t) {
  for (const std::string& s : t.texts) {
    if (s.size() != 80) fuzz::broken("a text target is no longer a text of 80");
  }
}

// Appends the targets' values to the trace, doubles by their bits.
void trace_targets(const Targets& t, std::string& trace) {
  auto put_double = [&trace](double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    trace += std::to_string(bits);
    trace += ' ';
  };
  for (double d : t.reals) put_double(d);
  for (std::int32_t i : t.integers) trace += std::to_string(i) + ' ';
  for (const std::string& s : t.texts) trace += s + '|';
  for (double d : t.block) put_double(d);
  trace += '\n';
}

struct Recipe {
  const std::uint8_t* data;
  std::size_t size;
  int steps;
  bool straddle;
  std::size_t lead;  // length of the long first line, line feed included
};

// Runs the recipe of reads over a file made of the lead line and `text`, and
// returns what every step gave: statuses, failures and the targets' values.
std::string run_reads(const std::string& text, const Recipe& recipe) {
  std::string file;
  if (recipe.straddle) {
    file.assign(recipe.lead - 1, 'x');
    file += '\n';
  }
  file += text;
  fuzz::write_file("input", file);

  std::string trace;
  FuzzedDataProvider plan(recipe.data, recipe.size);
  try {
    vox::InputStream in(kStream, "input");
    if (recipe.straddle) {
      char first;
      if (!in.read_line_prefix(&first, 1) || first != 'x') fuzz::broken("the long first line");
    }
    for (int step = 0; step < recipe.steps; ++step) {
      switch (plan.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: {  // the ordinary read: a failure ends the series
          Targets t;
          build_targets(plan, t);
          try {
            vox::read_values(in, t.list);
          } catch (const vox::IoFailure& f) {
            if (!is_read_failure(f.number))
              fuzz::broken("ordinary read: unexpected failure number");
            if (f.stream != kStream || f.sys_errno != 0)
              fuzz::broken("ordinary read: wrong stream or errno");
            if (f.file != in.path()) fuzz::broken("ordinary read: wrong file", f.file);
            check_targets(t);
            trace += "read failed " + std::to_string(f.number) + ": ";
            trace_targets(t, trace);
            return trace;
          }
          check_targets(t);
          trace += "read: ";
          trace_targets(t, trace);
          break;
        }
        case 2:
        case 3: {  // the status read: a failure comes back and ends the series
          // (where a failed read leaves the stream is never used: the
          // POTCAR reader stops at its first failure too)
          Targets t;
          build_targets(plan, t);
          const bool at_end = in.at_end();
          int status = vox::read_values_status(in, t.list);
          if (status != 0 && !is_read_failure(status))
            fuzz::broken("status read: unexpected status");
          if (at_end && status != vox::kEndOfFile)
            fuzz::broken("status read at the end did not give 24");
          check_targets(t);
          trace += "status read " + std::to_string(status) + ": ";
          trace_targets(t, trace);
          if (status != 0) return trace;
          break;
        }
        case 4: {  // a fixed-column read of one line
          const std::size_t width = plan.ConsumeIntegralInRange<std::size_t>(1, 120);
          std::string line(width + 1, '\x7f');
          const bool at_end = in.at_end();
          const bool got = in.read_line_prefix(line.data(), width);
          if (got == at_end) fuzz::broken("line read and end test disagree");
          if (line[width] != '\x7f') fuzz::broken("line read wrote past its width");
          trace += got ? "line: " + line.substr(0, width) + "\n" : "no line\n";
          break;
        }
        default:
          in.rewind();
          trace += "rewind\n";
          break;
      }
    }
  } catch (const vox::IoFailure& f) {
    // Opening a regular file that was just written, or rewinding it, does
    // not fail.
    fuzz::broken("stream failure", f.file);
  }
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InScratch scratch;
  if (size == 0) return 0;
  // The last byte: the number of steps, and whether (one time in four) the
  // text comes after one long line that fills most of the stream's first
  // chunk, so that values and lines straddle the chunk boundary (that line is
  // read first, whole, as a fixed-column read takes it). The bytes before
  // the last one, up to eight per step, are the recipe; everything before
  // the recipe is the text.
  const std::uint8_t head = data[size - 1];
  Recipe recipe;
  recipe.steps = 1 + (head & 7);
  recipe.straddle = (head & 0x18) == 0x18;
  recipe.lead = kChunk - 1 - static_cast<std::size_t>(head >> 4) * 3;
  recipe.size = std::min<std::size_t>(size - 1, static_cast<std::size_t>(recipe.steps) * 8);
  recipe.data = data + (size - 1 - recipe.size);
  const std::string text(reinterpret_cast<const char*>(data), size - 1 - recipe.size);

  const std::string trace = run_reads(text, recipe);

  // The same lines written another way must read the same: a last line
  // with or without its line feed, and line ends of LF or CR LF. (A carriage
  // return that ends the file belongs to the last line, as it stands before
  // no line feed; one is added only where the text ends otherwise.)
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') {
    const std::string other = run_reads(text + "\n", recipe);
    if (other != trace) fuzz::traces_differ("a final line feed changes the reads", trace, other);
  }
  if (text.find('\r') == std::string::npos && text.find('\n') != std::string::npos) {
    const std::string other = run_reads(fuzz::crlf_line_ends(text), recipe);
    if (other != trace) fuzz::traces_differ("CR LF line ends change the reads", trace, other);
  }
  return 0;
}
