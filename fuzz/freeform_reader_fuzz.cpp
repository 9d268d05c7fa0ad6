// The free-form reader over arbitrary bytes: a series of reads into doubles,
// integers, texts of 80 and grid blocks, by the ordinary read and the status
// read, mixed with the fixed-column line reads and rewinds the header reader
// makes on the same stream.
//
// Input: the file's bytes first, then the recipe of reads and one control
// byte at the end, so that a density file as a seed stays a readable text.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/failure.hpp"
#include "common/freeform_reader.hpp"
#include "common/input_stream.hpp"
#include "fuzz_support.hpp"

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_process(argc, argv);
  return 0;
}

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
  const int steps = 1 + (head & 7);
  const bool straddle = (head & 0x18) == 0x18;
  const std::size_t recipe_size = std::min<std::size_t>(size - 1, static_cast<std::size_t>(steps) * 8);
  const std::uint8_t* recipe = data + (size - 1 - recipe_size);
  const std::string text(reinterpret_cast<const char*>(data), size - 1 - recipe_size);

  std::string file;
  if (straddle) {
    file.assign(kChunk - 2 - (head >> 4) * 3, 'x');
    file += '\n';
  }
  file += text;
  fuzz::write_file("input", file);

  FuzzedDataProvider plan(recipe, recipe_size);
  try {
    vox::InputStream in(kStream, "input");
    if (straddle) {
      char first;
      if (!in.read_line_prefix(&first, 1) || first != 'x') fuzz::broken("the long first line");
    }
    for (int step = 0; step < steps; ++step) {
      switch (plan.ConsumeIntegralInRange<int>(0, 5)) {
        case 0:
        case 1: {  // the ordinary read: a failure ends the series
          Targets t;
          build_targets(plan, t);
          try {
            vox::read_values(in, t.list);
          } catch (const vox::IoFailure& f) {
            if (!is_read_failure(f.number)) fuzz::broken("ordinary read: unexpected failure number");
            if (f.stream != kStream || f.sys_errno != 0) fuzz::broken("ordinary read: wrong stream or errno");
            if (f.file != in.path()) fuzz::broken("ordinary read: wrong file", f.file);
            check_targets(t);
            return 0;
          }
          check_targets(t);
          break;
        }
        case 2:
        case 3: {  // the status read: failures come back and the reads go on
          Targets t;
          build_targets(plan, t);
          const bool at_end = in.at_end();
          int status = vox::read_values_status(in, t.list);
          if (status != 0 && !is_read_failure(status)) fuzz::broken("status read: unexpected status");
          if (at_end && status != vox::kEndOfFile) fuzz::broken("status read at the end did not give 24");
          check_targets(t);
          break;
        }
        case 4: {  // a fixed-column read of one line
          const std::size_t width = plan.ConsumeIntegralInRange<std::size_t>(1, 120);
          std::vector<char> line(width + 1, '\x7f');
          const bool at_end = in.at_end();
          const bool got = in.read_line_prefix(line.data(), width);
          if (got == at_end) fuzz::broken("line read and end test disagree");
          if (line[width] != '\x7f') fuzz::broken("line read wrote past its width");
          break;
        }
        default:
          in.rewind();
          break;
      }
    }
  } catch (const vox::IoFailure& f) {
    // Opening a regular file that was just written, or rewinding it, does
    // not fail.
    fuzz::broken("stream failure", f.file);
  }
  return 0;
}
