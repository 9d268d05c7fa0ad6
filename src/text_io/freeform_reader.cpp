#include "text_io/freeform_reader.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "system/failure.hpp"
#include "system/parallelism.hpp"
#include "system/text.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/long_number.hpp"
#include "text_io/number_scan.hpp"
#include "text_io/threaded_block_read.hpp"

namespace vox {

namespace {

// Longest word or quoted text a text target accepts.
constexpr std::size_t kMaxTextValue = 2049;

// A value as a target receives it: its characters, or for a value longer
// than kLongValue bytes, the reduced value standing in for it.
struct Value {
  std::string_view text;
  bool long_value = false;
};

// One element of a read's targets: where the value goes, and whether it is an
// element of a grid block (which a null value sets to zero).
struct Element {
  std::variant<double*, std::int32_t*, std::string*> to;
  bool grid = false;
};

Element element_of(const ReadTarget& t, std::size_t e) {
  if (const GridValues* g = std::get_if<GridValues>(&t.target)) return {g->first + e, true};
  if (double* const* d = std::get_if<double*>(&t.target)) return {*d};
  if (std::int32_t* const* i = std::get_if<std::int32_t*>(&t.target)) return {*i};
  return {std::get<std::string*>(t.target)};
}

std::size_t element_count(const ReadTarget& t) {
  const GridValues* g = std::get_if<GridValues>(&t.target);
  return g != nullptr ? g->count : 1;
}

// One free-form read over the stream's window.
class Reader {
 public:
  Reader(InputStream& in, const ThreadSettings& threads)
      : in_(in), threads_(threads), parallel_(threads.workers > 1) {}

  int run(std::span<const ReadTarget> targets) {
    if (in_.at_end()) return kEndOfFile;
    for (const ReadTarget& t : targets) {
      const GridValues* grid = std::get_if<GridValues>(&t.target);
      const std::size_t count = element_count(t);
      for (std::size_t e = 0; e < count; ++e) {
        if (grid != nullptr && repeat_left_ == 0) {
          e += plain_reals(grid->first + e, count - e);
          if (e == count) break;
        }
        int rc = next(element_of(t, e));
        if (rc == kSlash) {
          // Grid elements that the read leaves without a value become zero.
          for (const ReadTarget* r = &t; r != targets.data() + targets.size(); ++r) {
            if (const GridValues* g = std::get_if<GridValues>(&r->target))
              std::fill(g->first + (r == &t ? e : 0), g->first + g->count, 0.0);
          }
          in_.skip_line();
          return 0;
        }
        if (rc != 0) return rc;
      }
    }
    in_.skip_line();
    return 0;
  }

 private:
  static constexpr int kSlash = -1;

  // The hot path of grid blocks: plain numbers separated by blanks and line
  // ends, converted straight from the window. Stops (returning how many it
  // filled) at anything else — a comma, a slash, a repeat count, a word, a
  // value longer than kLongValue, the end of the file — which the general
  // path then takes from there. Long runs of values are spread over the
  // run's threads.
  std::size_t plain_reals(double* out, std::size_t n) {
    std::size_t filled = 0;
    if (parallel_ && n >= threads_.parallel_values)
      filled = parallel_plain_reals(in_, threads_, parallel_, out, n);
    std::string_view w = in_.window();
    const char* p = w.data();
    const char* lim = p + w.size();
    // Consumes everything before p and brings in more of the file.
    auto refill = [&](const char*& from, const char*& to) {
      in_.advance(static_cast<std::size_t>(from - w.data()));
      const std::size_t held = static_cast<std::size_t>(to - from);
      w = in_.refill();
      from = w.data();
      to = from + w.size();
      return w.size() == held;
    };
    filled += scan_plain_values(p, lim, false, out + filled, n - filled, refill);
    in_.advance(static_cast<std::size_t>(p - w.data()));
    if (filled > 0) comma_open_ = false;
    return filled;
  }

  // Character at offset `off` of the window, or -1 at the end of the file.
  int peek(std::size_t off) {
    std::string_view w = in_.window();
    while (w.size() <= off) {
      const std::size_t had = w.size();
      w = in_.refill();
      if (w.size() == had) return -1;
    }
    return static_cast<unsigned char>(w[off]);
  }

  // Length of the value at the front of the window (up to a separator or the
  // end of the file) when it is at most kLongValue bytes; nullopt for a
  // longer one, of which no more than that is brought into the window.
  std::optional<std::size_t> short_value_length() {
    std::string_view w = in_.window();
    std::size_t len = 0;
    for (;;) {
      while (len < w.size() && len <= kLongValue && !ends_value(w[len])) ++len;
      if (len > kLongValue) return std::nullopt;
      if (len < w.size()) return len;
      const std::size_t had = w.size();
      w = in_.refill();
      if (w.size() == had) return len;  // the file ends with the value
    }
  }

  // Consumes a value longer than kLongValue bytes into `number`. With
  // `repeat`, a run of digits ended by an asterisk is a repeat count instead:
  // the stream is left just after the asterisk and the count is returned.
  std::optional<std::uint64_t> consume_long_value(LongNumber& number, bool repeat) {
    std::uint64_t r = 0;
    std::size_t digits = 0;
    for (std::string_view w = in_.window(); !w.empty(); w = in_.refill()) {
      std::size_t i = 0;
      for (; i < w.size() && !ends_value(w[i]); ++i) {
        if (!repeat && number.decided()) {
          // Only the value's end is still wanted.
          while (i < w.size() && !ends_value(w[i])) ++i;
          break;
        }
        const char c = w[i];
        if (repeat) {
          if (is_digit(c)) {
            add_repeat_digit(r, c);
            ++digits;
          } else if (c == '*' && digits > 0) {
            in_.advance(i + 1);
            return r;
          } else {
            repeat = false;
          }
        }
        number.feed(c);
      }
      in_.advance(i);
      if (i < w.size()) break;  // the value ends here
    }
    return std::nullopt;
  }

  // Fills one element: 0, kSlash, or a failure number.
  int next(const Element& s) {
    if (repeat_left_ > 0) {
      --repeat_left_;
      return assign_repeated(s);
    }
    for (;;) {
      int c = peek(0);
      if (c < 0) return kEndOfFile;
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        in_.advance(1);
        continue;
      }
      if (c == '/') return kSlash;
      if (c == ',') {
        in_.advance(1);
        if (comma_open_) return null_value(s);
        comma_open_ = true;
        continue;
      }
      break;
    }
    comma_open_ = false;
    int c = peek(0);
    if (std::holds_alternative<std::string*>(s.to) && (c == '\'' || c == '"')) {
      if (int rc = quoted(static_cast<char>(c), text_)) return rc;
      *std::get<std::string*>(s.to) = pad_to(text_);
      return 0;
    }
    std::optional<std::size_t> len = short_value_length();
    if (!len) {
      LongNumber number;
      if (std::optional<std::uint64_t> r = consume_long_value(number, true))
        return start_repeat(*r, s);
      const std::string reduced = number.reduced();
      return assign(s, {reduced, true});
    }
    std::string_view v = in_.window().substr(0, *len);
    // A repeat count: digits directly before an asterisk.
    const std::string_view count = v.substr(0, v.find('*'));
    if (count.size() < v.size() && !count.empty() &&
        std::all_of(count.begin(), count.end(), is_digit)) {
      std::uint64_t r = 0;
      for (char digit : count) add_repeat_digit(r, digit);
      in_.advance(count.size() + 1);
      return start_repeat(r, s);
    }
    int rc = assign(s, {v});
    in_.advance(*len);
    return rc;
  }

  // A repeat count r has been read up to its asterisk: takes the value that
  // follows it (none, a quoted text, or a word) and fills the first element.
  int start_repeat(std::uint64_t r, const Element& s) {
    if (r == 0) return kSyntaxError;
    repeat_left_ = r - 1;
    const int c = peek(0);
    repeat_null_ = c < 0 || ends_value(static_cast<char>(c));
    repeat_quoted_ = c == '\'' || c == '"';
    repeat_long_ = false;
    if (repeat_quoted_) {
      // The quoted value may hold blanks, commas and line ends: it is read
      // from the stream.
      if (int rc = quoted(static_cast<char>(c), repeat_value_)) return rc;
    } else if (!repeat_null_) {
      if (std::optional<std::size_t> len = short_value_length()) {
        repeat_value_.assign(in_.window().substr(0, *len));
        in_.advance(*len);
      } else {
        LongNumber number;
        consume_long_value(number, false);
        repeat_value_ = number.reduced();
        repeat_long_ = true;
      }
    }
    return assign_repeated(s);
  }

  // A null value: the target keeps the value it had, except that an element
  // of a grid block (which holds nothing yet) becomes zero.
  static int null_value(const Element& s) {
    if (s.grid) *std::get<double*>(s.to) = 0.0;
    return 0;
  }

  // Fills a target from the value of the current repeat count.
  int assign_repeated(const Element& s) {
    if (repeat_null_) return null_value(s);
    if (repeat_quoted_) {
      std::string* const* text = std::get_if<std::string*>(&s.to);
      if (text == nullptr) return kConversionError;  // a quoted number
      **text = pad_to(repeat_value_);
      return 0;
    }
    return assign(s, {repeat_value_, repeat_long_});
  }

  static int assign(const Element& s, Value v) {
    if (double* const* d = std::get_if<double*>(&s.to)) return parse_real(v.text, **d);
    if (std::int32_t* const* i = std::get_if<std::int32_t*>(&s.to))
      return parse_integer(v.text, **i);
    if (v.long_value || v.text.size() > kMaxTextValue) return kSyntaxError;
    *std::get<std::string*>(s.to) = pad_to(v.text);
    return 0;
  }

  // A quoted text starting at the front of the window with `mark`: runs to
  // the next such mark, a doubled mark standing for one; line ends inside it
  // add no character.
  int quoted(char mark, std::string& text) {
    text.clear();
    in_.advance(1);
    for (;;) {
      int c = peek(0);
      if (c < 0) return kSyntaxError;  // still open at the end of the stream
      in_.advance(1);
      if (c == mark) {
        if (peek(0) == mark) {
          in_.advance(1);
        } else {
          return 0;
        }
      } else if (c == '\n' || (c == '\r' && peek(0) == '\n')) {
        continue;  // a line end (a carriage return before it included) adds no character
      }
      text.push_back(static_cast<char>(c));
      if (text.size() > kMaxTextValue) return kSyntaxError;
    }
  }

  // Takes one more digit of a repeat count. The count stops growing once it
  // reaches 2^31: it is then far beyond any read's number of targets.
  static void add_repeat_digit(std::uint64_t& r, char c) {
    if (r < (std::uint64_t{1} << 31)) r = r * 10 + static_cast<unsigned>(c - '0');
  }

  InputStream& in_;
  const ThreadSettings& threads_;
  bool parallel_;           // grid values on the threads: false on one thread from then on
  bool comma_open_ = true;  // a comma here would supply a null value
  std::uint64_t repeat_left_ = 0;
  bool repeat_null_ = false;
  bool repeat_quoted_ = false;
  bool repeat_long_ = false;  // repeat_value_ stands in for a longer value
  std::string repeat_value_;
  std::string text_;  // a quoted text being read
};

}  // namespace

int read_values_status(InputStream& in, std::span<const ReadTarget> targets,
                       const ThreadSettings& threads) {
  return Reader(in, threads).run(targets);
}

void read_values(InputStream& in, std::span<const ReadTarget> targets,
                 const ThreadSettings& threads) {
  if (int rc = read_values_status(in, targets, threads)) fail(rc, in.number(), in.path());
}

void read_reals(InputStream& in, double* out, std::size_t n, const ThreadSettings& threads) {
  ReadTarget t = ReadTarget::reals(out, n);
  read_values(in, std::span<const ReadTarget>(&t, 1), threads);
}

}  // namespace vox