// Reading and writing on one thread and on several, over arbitrary bytes,
// with pieces small enough that every input reaches the threaded paths: the
// block count, a grid block read from the bytes, and the values written
// back, plain and divided. Each must end alike (the same status or failure)
// and give the same count, the same value bits and the same file bytes on
// any number of threads, in pages of each step's own or in scratch pages
// kept from one step to the next.
//
// Input: the file's bytes first, then the thread settings and the read's
// size in the last eight bytes, so that a density file as a seed stays a
// readable text.
#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "input/header_reader.hpp"
#include "system/allocation.hpp"
#include "system/failure.hpp"
#include "system/parallelism.hpp"
#include "text_io/freeform_reader.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/output_stream.hpp"

namespace {

constexpr int kStream = 10;
constexpr std::string_view kMarker = "    2    2    3";

// How a step ended: "ok", a failure's number, or the exception's kind.
template <class Step>
std::string ending_of(Step&& step) {
  try {
    step();
    return "ok";
  } catch (const vox::IoFailure& f) {
    return "failure " + std::to_string(f.number);
  } catch (const std::bad_alloc&) {
    return "bad_alloc";
  }
}

// Everything the steps give with `threads`, as a trace to compare.
std::string run_steps(const vox::ThreadSettings& threads, std::size_t n, double divisor) {
  std::string out;
  std::int32_t count = -1;
  std::vector<double> values(n, -7.25);
  std::string after;
  // One stream for both reads (opening one costs more than the reads of a
  // small input): the count to its end, then the block from the start.
  out += ending_of([&] {
    vox::InputStream in(kStream, "input");
    count = vox::count_grid_lines(in, kMarker, threads);
    after = "count " + std::to_string(count);
    in.rewind();
    vox::ReadTarget target = vox::ReadTarget::reals(values.data(), values.size());
    const int status =
        vox::read_values_status(in, std::span<const vox::ReadTarget>(&target, 1), threads);
    after += " status " + std::to_string(status);
    char line[16];
    after += in.read_line_prefix(line, sizeof line) ? " | " + std::string(line, sizeof line)
                                                    : " | <end>";
  });
  out += " " + after + "\n";
  for (double v : values) out += std::to_string(std::bit_cast<std::uint64_t>(v)) + " ";
  out += "\n";

  out += ending_of([&] {
    vox::OutputStream file(vox::kViewerStream, "written");
    vox::write_reals(file, values.data(), values.size(), threads);
    vox::write_reals_divided(file, values.data(), values.size(), divisor, threads);
    file.close();
  });
  out += "\n" + fuzz::read_file("written");
  fuzz::remove_file("written");
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const fuzz::InScratch scratch;
  FuzzedDataProvider control(data + size - 8, 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size - 8);
  fuzz::write_file("input", bytes);

  vox::ThreadSettings several;
  several.workers = control.ConsumeIntegralInRange<unsigned>(2, 4);
  several.output_workers = control.ConsumeIntegralInRange<unsigned>(2, 4);
  several.read_piece_bytes = control.ConsumeIntegralInRange<std::size_t>(32, 1024);
  several.line_search_bytes = control.ConsumeIntegralInRange<std::size_t>(1, 100);
  several.parallel_values = control.ConsumeIntegralInRange<std::size_t>(1, 40);
  several.output_chunk_lines = control.ConsumeIntegralInRange<std::size_t>(1, 16);
  several.min_shared_elements = 1;
  const std::size_t n = control.ConsumeIntegralInRange<std::size_t>(1, 600);
  const double divisor = control.ConsumeIntegralInRange<int>(-3, 7) * 0.75;

  vox::ThreadSettings one = several;
  one.workers = 1;
  one.output_workers = 1;
  const std::string on_one = run_steps(one, n, divisor);
  const std::string on_several = run_steps(several, n, divisor);
  if (on_one != on_several)
    fuzz::traces_differ("one thread and several differ", on_one, on_several);
  // The same steps in scratch pages kept from one step to the next, as a
  // run of the program keeps them.
  vox::ScratchPages pages;
  vox::ThreadSettings kept = several;
  kept.scratch = &pages;
  const std::string on_kept = run_steps(kept, n, divisor);
  if (on_one != on_kept)
    fuzz::traces_differ("one thread and several in kept pages differ", on_one, on_kept);
  fuzz::remove_file("input");
  return 0;
}
