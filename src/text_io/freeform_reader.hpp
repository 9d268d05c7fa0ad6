#pragma once
// Free-form reads: values separated by blanks, TABs, commas and line ends,
// with repeat counts (r*v, r*), null values, the slash that ends a read,
// exponents with E, D or Q and the 1.0-5 form, Inf/Infinity/NaN, and words or
// quoted texts for text targets. Every read starts on a new line and discards
// the rest of its last line.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <variant>

#include "system/parallelism.hpp"

namespace vox {

class InputStream;

// A grid block's storage: `count` consecutive doubles.
struct GridValues {
  double* first;
  std::size_t count;
};

// One target of a read: a double, an integer, a text of 80, or a grid block.
// A grid block is read like `count` double targets, except that an element
// left without a value (a null value, or a slash ending the read) is set to
// zero: a block is read into fresh storage, which holds nothing to keep.
struct ReadTarget {
  std::variant<double*, std::int32_t*, std::string*, GridValues> target;

  ReadTarget(double& d) : target(&d) {}
  ReadTarget(std::int32_t& i) : target(&i) {}
  // A text target is a text of 80: the value is stored left-justified and
  // blank-padded or cut to 80 characters.
  ReadTarget(std::string& s) : target(&s) {}
  explicit ReadTarget(GridValues g) : target(g) {}
  static ReadTarget reals(double* first, std::size_t n) { return ReadTarget(GridValues{first, n}); }
};

// The ordinary read: any failure (24, 59, 64) ends the run naming the stream.
// Long runs of plain values of a grid block are read on the threads of
// `threads`; the values are the same on any number.
void read_values(InputStream& in, std::span<const ReadTarget> targets,
                 const ThreadSettings& threads = ThreadSettings{});
inline void read_values(InputStream& in, std::initializer_list<ReadTarget> targets) {
  read_values(in, std::span<const ReadTarget>(targets.begin(), targets.size()));
}

// The status read: returns 0, or the failure's number (24, 59, 64), printing
// nothing. Targets filled before the failure keep their new values.
int read_values_status(InputStream& in, std::span<const ReadTarget> targets,
                       const ThreadSettings& threads = ThreadSettings{});
inline int read_values_status(InputStream& in, std::initializer_list<ReadTarget> targets) {
  return read_values_status(in, std::span<const ReadTarget>(targets.begin(), targets.size()));
}

// Reads n doubles (a grid block) into out, as one ordinary read.
void read_reals(InputStream& in, double* out, std::size_t n, const ThreadSettings& threads);

}  // namespace vox
