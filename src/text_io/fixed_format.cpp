#include "text_io/fixed_format.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "system/failure.hpp"
#include "system/text.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

void append_asterisks(std::string& out, int w) {
  if (w > 0) out.append(static_cast<std::size_t>(w), '*');
}

// `text` right-justified in w columns, or w asterisks when it is longer.
void append_right(std::string& out, std::string_view sign, std::string_view text, int w) {
  const std::size_t len = sign.size() + text.size();
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
  if (len > width) {
    append_asterisks(out, w);
    return;
  }
  out.append(width - len, ' ');
  out += sign;
  out += text;
}

void append_nonfinite(std::string& out, double value, int w) {
  if (std::isnan(value)) {
    append_right(out, {}, "NaN", w);  // asterisks below 3 columns
    return;
  }
  const std::string_view sign = std::signbit(value) ? "-" : "";
  const std::size_t width = w > 0 ? static_cast<std::size_t>(w) : 0;
  if (width >= sign.size() + 8) {
    append_right(out, sign, "Infinity", w);
  } else {
    append_right(out, sign, "Inf", w);  // asterisks below 3 (4 with the sign)
  }
}

// Writes the digits of |value| with d decimals into [first, last); the caller
// sizes the buffer so that it always suffices.
std::string_view fixed_digits(char* first, char* last, double magnitude, int d) {
  const auto res = std::to_chars(first, last, magnitude, std::chars_format::fixed, d);
  if (res.ec != std::errc()) throw std::logic_error("fixed_format: digit buffer too small");
  return std::string_view(first, static_cast<std::size_t>(res.ptr - first));
}

}  // namespace

void append_f(std::string& out, double value, int w, int d) {
  if (!std::isfinite(value)) {
    append_nonfinite(out, value, w);
    return;
  }
  if (d < 0) throw std::logic_error("fixed_format: negative decimal count");

  // The largest double has 309 integer digits; the point and d decimals
  // follow. Wide fields with many decimals take the (rare) heap path.
  constexpr std::size_t kMaxIntegerDigits = std::numeric_limits<double>::max_exponent10 + 1;
  const std::size_t need = kMaxIntegerDigits + 1 + static_cast<std::size_t>(d) + 1;
  char stack_buf[512];
  std::string heap_buf;
  char* first = stack_buf;
  char* last = stack_buf + sizeof stack_buf;
  if (need > sizeof stack_buf) {
    heap_buf.resize(need);
    first = heap_buf.data();
    last = first + need;
  }

  // to_chars with a precision rounds the exact binary value of the double to
  // d decimals, a true halfway case going to the even digit.
  std::string_view digits = fixed_digits(first, last, std::fabs(value), d);
  // With no decimals to_chars gives no point; the field always has one.
  std::string_view text = digits;
  if (d == 0) {
    first[digits.size()] = '.';
    text = std::string_view(first, digits.size() + 1);
  }

  bool rounded_zero = true;
  for (char c : text) {
    if (c != '0' && c != '.') {
      rounded_zero = false;
      break;
    }
  }
  // A value that rounds to zero carries no sign, whatever its own sign.
  const std::string_view sign = (std::signbit(value) && !rounded_zero) ? "-" : "";

  // Below 1 in magnitude the integer part is the optional "0": it is left out
  // only when the text without it fills the field exactly.
  if (text.size() >= 2 && text[0] == '0' && text[1] == '.') {
    const std::string_view bare = text.substr(1);
    if (w >= 0 && sign.size() + bare.size() == static_cast<std::size_t>(w)) text = bare;
  }
  append_right(out, sign, text, w);
}

void append_i(std::string& out, std::int64_t value, int w) {
  char buf[24];  // sign and 19 digits
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  if (w == 0) {
    out += text;
    return;
  }
  append_right(out, {}, text, w);
}

void append_a(std::string& out, std::string_view text, int w) {
  if (w < 0) {
    out += text;
    return;
  }
  const std::size_t width = static_cast<std::size_t>(w);
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text.substr(0, width);
}

namespace {

[[noreturn]] void bad_layout(std::string_view layout, std::string_view why) {
  std::string msg = "fixed_format: ";
  msg += why;
  msg += " in layout ";
  msg += layout;
  throw std::logic_error(msg);
}

// Reads a decimal number at `pos`; -1 when there is none.
int read_number(std::string_view layout, std::size_t& pos) {
  int n = 0;
  const char* first = layout.data() + pos;
  const char* last = layout.data() + layout.size();
  const auto res = std::from_chars(first, last, n);
  if (res.ptr == first) return -1;
  if (res.ec != std::errc() || n < 0) bad_layout(layout, "number out of range");
  pos += static_cast<std::size_t>(res.ptr - first);
  return n;
}

// Walks `layout` and appends its line to `line`. Position descriptors only
// take effect when a later field is written, so a line never ends in the
// blanks of a trailing nX. A field that would reach past column `limit`
// ends the run with failure 66 naming `text_name`.
void render(std::string& line, std::string_view layout, std::span<const FieldValue> values,
            std::size_t limit, std::string_view text_name) {
  if (layout.size() < 2 || layout.front() != '(' || layout.back() != ')')
    bad_layout(layout, "missing parentheses");

  std::size_t next = 0;  // index of the next value
  std::size_t pending_blanks = 0;
  std::size_t pos = 1;
  const std::size_t end = layout.size() - 1;
  bool out_of_values = false;

  while (pos < end && !out_of_values) {
    int count = read_number(layout, pos);
    if (pos >= end) bad_layout(layout, "descriptor missing");
    const char kind = layout[pos++];
    int w = -1;
    int d = 0;
    FieldValue::Kind wanted = FieldValue::Kind::Text;
    switch (kind) {
      case 'X':
        pending_blanks += static_cast<std::size_t>(count < 0 ? 1 : count);
        count = 0;
        break;
      case 'A':
        w = read_number(layout, pos);  // -1: the text in its own length
        break;
      case 'I':
        wanted = FieldValue::Kind::Integer;
        w = read_number(layout, pos);
        if (w < 0) bad_layout(layout, "I without width");
        break;
      case 'F':
        wanted = FieldValue::Kind::Real;
        w = read_number(layout, pos);
        if (w < 0 || pos >= end || layout[pos] != '.') bad_layout(layout, "F without w.d");
        ++pos;
        d = read_number(layout, pos);
        if (d < 0) bad_layout(layout, "F without decimals");
        break;
      default:
        bad_layout(layout, "unknown descriptor");
    }
    if (pos < end) {
      if (layout[pos] != ',') bad_layout(layout, "comma expected");
      ++pos;
      if (pos == end) bad_layout(layout, "descriptor missing");
    }
    if (count < 0) count = 1;

    for (int k = 0; k < count; ++k) {
      if (next == values.size()) {
        out_of_values = true;
        break;
      }
      const FieldValue& v = values[next++];
      if (v.kind != wanted) bad_layout(layout, "value of the wrong kind");
      line.append(pending_blanks, ' ');
      pending_blanks = 0;
      switch (wanted) {
        case FieldValue::Kind::Text:
          append_a(line, v.text, w);
          break;
        case FieldValue::Kind::Integer:
          append_i(line, v.integer, w);
          break;
        case FieldValue::Kind::Real:
          append_f(line, v.real, w, d);
          break;
      }
      if (line.size() > limit) fail(kRecordOverflow, 0, std::string(text_name));
    }
  }
  if (next != values.size()) bad_layout(layout, "more values than fields");
}

}  // namespace

std::string format_line(std::string_view layout, std::span<const FieldValue> values) {
  std::string line;
  render(line, layout, values, std::string::npos, {});
  return line;
}

void write_line(OutputStream& out, std::string_view layout, std::span<const FieldValue> values) {
  out.line(format_line(layout, values));
}

void write_text80(std::string& text80, std::string_view text_name, std::string_view layout,
                  std::span<const FieldValue> values) {
  text80.assign(kText80, ' ');
  std::string line;
  line.reserve(kText80);
  render(line, layout, values, kText80, text_name);
  text80.replace(0, line.size(), line);
}

std::string build_layout(int n, std::string_view ending) {
  std::string layout = "(";
  append_i(layout, n, 0);
  layout += ending;
  return layout;
}

}  // namespace vox
