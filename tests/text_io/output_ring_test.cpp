#include "text_io/output_ring.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../support/time_bound.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

constexpr std::size_t kLineBytes = 3 * kRealField + 1;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

struct RingCase {
  unsigned workers;
  std::size_t chunk_lines;
  std::size_t values;
  std::size_t throws_at;  // the value that cannot be formatted, or kNone
  bool delays;            // formatting sleeps a little, longer for some chunks
};

struct Unformattable {};

// What one pass through the ring gives: the chunks written, the file, and
// the chunks handed to be formatted before the chunk that last used their
// slot was in the file.
struct RingOutcome {
  std::size_t chunks_written = 0;
  std::string file;
  std::size_t slots_reused_early = 0;
};

// The value of index i: distinct, with some that need many digits.
double value_of(std::size_t i) { return static_cast<double>(i) / 7.0 - 3.0; }

// Lines of three fields for values [first, last).
std::string lines_of(std::size_t first, std::size_t last) {
  std::string text;
  char field[kRealField];
  for (std::size_t i = first; i < last; ++i) {
    format_real_field(field, value_of(i));
    text.append(field, kRealField);
    if ((i + 1) % 3 == 0 || i + 1 == last) text += '\n';
  }
  return text;
}

RingOutcome pass_through_ring(const RingCase& c, unsigned workers, const std::string& path) {
  const std::size_t chunk_values = 3 * c.chunk_lines;
  const std::size_t slots = 4 * std::size_t{workers};
  std::vector<char> buffer(slots * c.chunk_lines * kLineBytes);
  const OutputRing ring{buffer.data(), slots, c.chunk_lines * kLineBytes,
                        (c.values + chunk_values - 1) / chunk_values};
  RingOutcome outcome;
  std::atomic<std::size_t> reused_early{0};
  std::filesystem::remove(path);  // a file that gets no line keeps what it held
  {
    OutputStream out(100, path);
    outcome.chunks_written = write_ring(out, ring, workers, [&](std::size_t k, char* slot) {
      // The chunk that used this slot before must be in the file by now.
      if (k >= slots) {
        const std::size_t before = (k - slots + 1) * chunk_values;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0 ||
            static_cast<std::size_t>(st.st_size) < before * kRealField + before / 3) {
          reused_early.fetch_add(1);
        }
      }
      if (c.delays) {
        // Some chunks take far longer than others, so that formatters
        // finish out of order and the ring fills up.
        const auto pause = std::chrono::microseconds(k % 5 == 0 ? 3000 : 50 * (k % 3));
        std::this_thread::sleep_for(pause);
      }
      const std::size_t first = k * chunk_values;
      const std::size_t last = std::min(c.values, first + chunk_values);
      for (std::size_t i = first; i < last; ++i) {
        if (i == c.throws_at) throw Unformattable{};
        format_real_field(slot, value_of(i));
        slot += kRealField;
        if ((i + 1) % 3 == 0 || i + 1 == last) *slot++ = '\n';
      }
      return slot;
    });
    out.close();
  }
  outcome.slots_reused_early = reused_early.load();
  std::ifstream in(path, std::ios::binary);
  outcome.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return outcome;
}

// On any number of threads the ring writes what one thread writes: every
// chunk in order, or the chunks before the first one that cannot be
// formatted and nothing after it; and it always ends.
TEST(OutputRing, WritesAsOneThreadDoes) {
  const std::vector<RingCase> cases = {
      {2, 4, 3000, kNone, false},    // many passes through the ring
      {3, 1, 100, kNone, true},      // chunks of one line
      {8, 5, 2000, kNone, true},     // more threads than the ring's first pass needs
      {2, 4, 3001, kNone, false},    // the last chunk holds one value
      {4, 2, 20, kNone, false},      // fewer chunks than slots
      {2, 4, 3000, 5, false},        // the first chunk fails
      {3, 4, 3000, 1500, true},      // a middle chunk
      {8, 3, 2000, 1999, true},      // the last chunk
      {8, 3, 2000, 9 * 32, false},   // the first chunk of the second pass
      {5, 2, 600, 6 * 19 + 5, true}  // the last chunk of the first pass
  };
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("voxmill_ring_" + std::to_string(::getpid()));
  for (const RingCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.workers << " workers, chunks of " << c.chunk_lines << " lines, " << c.values
                 << " values, throws at " << static_cast<std::int64_t>(c.throws_at));
    RingOutcome one, several;
    within_seconds(60, [&] {
      one = pass_through_ring(c, 1, path.string());
      several = pass_through_ring(c, c.workers, path.string());
    });
    const std::size_t chunk_values = 3 * c.chunk_lines;
    const std::size_t whole = c.throws_at == kNone ? c.values : c.throws_at / chunk_values;
    const std::size_t chunks =
        c.throws_at == kNone ? (c.values + chunk_values - 1) / chunk_values : whole;
    EXPECT_EQ(one.chunks_written, chunks);
    EXPECT_TRUE(one.file == lines_of(0, c.throws_at == kNone ? c.values : whole * chunk_values));
    EXPECT_EQ(several.slots_reused_early, 0u);
    EXPECT_EQ(several.chunks_written, one.chunks_written);
    EXPECT_TRUE(several.file == one.file) << several.file.size() << " bytes, " << one.file.size();
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vox
