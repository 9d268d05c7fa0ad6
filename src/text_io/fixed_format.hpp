#pragma once
// Fixed-column text: line layouts given as edit-descriptor lists such as
// "(1X,A17,1X,F8.3,1X,A11)", with the descriptors A, Aw, Iw, I0, Fw.d and nX
// and optional repeat counts. One layout and its values give exactly one line.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vox {

class OutputStream;

// One value handed to a layout write: a text, an integer or a double.
struct FieldValue {
  enum class Kind { Text, Integer, Real };
  Kind kind;
  std::string_view text{};
  std::int32_t integer = 0;
  double real = 0.0;

  FieldValue(std::string_view t) : kind(Kind::Text), text(t) {}
  FieldValue(const char* t) : kind(Kind::Text), text(t) {}
  FieldValue(const std::string& t) : kind(Kind::Text), text(t) {}
  FieldValue(std::int32_t i) : kind(Kind::Integer), integer(i) {}
  FieldValue(double d) : kind(Kind::Real), real(d) {}
};

// Field writers: each appends exactly its field to `out`.
// Fw.d: rounded on the exact value of the double (ties to even), no sign on a
// value that rounds to zero, a leading 0 only where the field has room,
// asterisks when too wide, Infinity/Inf/NaN as far as the width allows.
void append_f(std::string& out, double value, int w, int d);
// Iw; w == 0 gives I0 (as many columns as needed).
void append_i(std::string& out, std::int64_t value, int w);
// Aw; w < 0 gives A (the text in its own length).
void append_a(std::string& out, std::string_view text, int w);

// The line that `layout` makes of `values` (without line feed): it ends at the
// closing parenthesis or at the first value field for which no value is left.
// Blanks of an nX are written only when a field follows them. A malformed
// layout, a value of the wrong kind for its field, or values left over at the
// end of the layout are errors of the calling code: std::logic_error.
std::string format_line(std::string_view layout, std::span<const FieldValue> values);
inline std::string format_line(std::string_view layout, std::initializer_list<FieldValue> values) {
  return format_line(layout, std::span<const FieldValue>(values.begin(), values.size()));
}

// Writes the line to a stream (which adds the line feed).
void write_line(OutputStream& out, std::string_view layout, std::span<const FieldValue> values);
inline void write_line(OutputStream& out, std::string_view layout,
                       std::initializer_list<FieldValue> values) {
  write_line(out, layout, std::span<const FieldValue>(values.begin(), values.size()));
}

// Writes the line into a text of 80: the text is first set to 80 blanks; a
// field that would pass column 80 ends the run with failure 66, which names
// `text_name` as the text held in memory.
void write_text80(std::string& text80, std::string_view text_name, std::string_view layout,
                  std::span<const FieldValue> values);
inline void write_text80(std::string& text80, std::string_view text_name, std::string_view layout,
                         std::initializer_list<FieldValue> values) {
  write_text80(text80, text_name, layout,
               std::span<const FieldValue>(values.begin(), values.size()));
}

// A layout built at run time: "(" + n written with (I0) + ending, where ending
// is "A5)" or "I6)". n == 0 gives a layout whose write is an empty line.
std::string build_layout(int n, std::string_view ending);

}  // namespace vox
