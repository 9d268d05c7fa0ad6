#pragma once
// Free-form records: texts and doubles laid out in lines of at most 80
// columns. A record that begins with a text gets one leading blank; a double
// fills a 24-column field, three to a line; a write without items gives a
// line holding one blank.
#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "system/parallelism.hpp"

namespace vox {

class OutputStream;

// Width of the free-form field of a double.
inline constexpr std::size_t kRealField = 24;

// Writes the 24-column field of x at dst (exactly 24 characters, no
// terminator) and returns dst + 24:
// - zero of either sign: "  0.000000000000000E+000";
// - infinity: " Infinity" or " -Infinity", NaN: " NaN", blank-padded to 24;
// - r = |x| rounded to 15 significant digits (exact value, ties to even):
//   0.1 <= r < 1e15: fixed notation with 15 significant digits, right-justified
//   in columns 1-19, columns 20-24 blank;
//   otherwise |x| with 16 significant digits as d.ddddddddddddddddE+eee,
//   right-justified in 24 columns.
char* format_real_field(char* dst, double x);

// The same field built from std::to_chars with a precision alone: exact and
// slow. format_real_field falls back on it for the rare values that lie too
// close to a rounding boundary for its fast digit generation, and the tests
// check the fast path against it.
char* format_real_field_reference(char* dst, double x);

// One free-form write of text items (no item: a line holding one blank).
void write_texts(OutputStream& out, std::initializer_list<std::string_view> texts);

// One free-form write of n doubles: three fields to a line, the last line
// holding the remaining one to three; n == 0 gives a line holding one blank.
// A long record going to a file is formatted on the threads of `threads`;
// the bytes are the same for every count.
void write_reals(OutputStream& out, const double* values, std::size_t n,
                 const ThreadSettings& threads);

// As write_reals, each value divided by `divisor` as it is written (one IEEE
// division per value).
void write_reals_divided(OutputStream& out, const double* values, std::size_t n, double divisor,
                         const ThreadSettings& threads);

}  // namespace vox
