#include "input/potcar_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/failure.hpp"
#include "system/paths.hpp"
#include "text_io/freeform_reader.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/input_stream.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// Counts the values of one line of free-form input as a read of integers
// takes them, fed a chunk of the line at a time.
class LineValueCount {
 public:
  // Takes the next bytes of the file; false once the line's values have ended
  // (at its line feed or at a slash), when the rest is not wanted.
  bool feed(std::string_view bytes) {
    for (char c : bytes) {
      if (in_value_) {
        if (!ends_value(c)) {
          take_value_char(c);
          continue;
        }
        end_value();
      }
      if (c == '\n' || c == '/') return false;
      if (c == ',') {
        if (comma_open_) {
          ++count_;  // a null value
        } else {
          comma_open_ = true;
        }
      } else if (!is_blank(c)) {
        start_value();
        take_value_char(c);
      }
    }
    return true;
  }

  // The count so far; once the file has ended, a value still open counts.
  std::uint64_t count() {
    if (in_value_) end_value();
    return count_;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
  static bool ends_value(char c) { return is_blank(c) || c == '\n' || c == ',' || c == '/'; }

  void start_value() {
    in_value_ = true;
    comma_open_ = false;
    digits_ = 0;
    repeat_ = 0;
    prefix_ = true;
    repeated_ = false;
  }

  // Digits directly followed by an asterisk at the start of a value are a
  // repeat count; the count stops growing at 2^31, like the reader's.
  void take_value_char(char c) {
    if (!prefix_) return;
    if (c >= '0' && c <= '9') {
      ++digits_;
      if (repeat_ < (std::uint64_t{1} << 31))
        repeat_ = repeat_ * 10 + static_cast<unsigned>(c - '0');
    } else {
      repeated_ = c == '*' && digits_ > 0;
      prefix_ = false;
    }
  }

  void end_value() {
    count_ += repeated_ ? repeat_ : 1;
    in_value_ = false;
  }

  std::uint64_t count_ = 0;
  bool in_value_ = false;
  bool comma_open_ = true;  // a comma here would supply a null value
  std::size_t digits_ = 0;
  std::uint64_t repeat_ = 0;
  bool prefix_ = true;     // only digits so far in this value
  bool repeated_ = false;  // the value began with a repeat count
};

}  // namespace

void specpot(OutputStream& con, PotcarWords& words, std::string_view fname, std::int32_t& NSPEC,
             std::vector<std::string>& SPECS, ScratchPages* scratch) {
  std::string name(trim_right(fname));
  if (!file_exists(name)) stop_with_error(name + " does not exist!");
  write_texts(con, {"POTCAR existence: OK"});

  NSPEC = 0;
  SPECS.clear();
  InputStream in(kPotcarStream, name, scratch);
  for (;;) {
    int status;
    try {
      status = read_values_status(in, {words.KWORD, words.TMP, words.TMP, words.SPECNAME});
    } catch (const IoFailure&) {
      break;  // a read the system refused ends the scan like any other failure
    }
    if (status != 0) break;
    if (trim_right(words.KWORD) == "TITEL") {
      ++NSPEC;
      SPECS.push_back(pad_to(trim_left(words.SPECNAME)));
    }
  }
}

void check_species_counts(const InputStream& in, std::int32_t NSPEC, std::string_view source,
                          std::string_view file) {
  LineValueCount counts;
  char chunk[4096];
  for (std::uint64_t at = in.offset();;) {
    const std::size_t n = in.read_at(at, chunk, sizeof chunk);
    if (n == 0 || !counts.feed(std::string_view(chunk, n))) break;
    at += n;
  }
  const std::uint64_t on_line = counts.count();
  if (on_line == static_cast<std::uint64_t>(NSPEC)) return;
  stop_with_error(std::string(source) + " names " + std::to_string(NSPEC) + " species, but " +
                  std::string(file) + " has " + std::to_string(on_line) +
                  (on_line == 1 ? " atom count!" : " atom counts!"));
}

}  // namespace vox
