/*
 * Tests the fixed-column text output: append_f, append_i and append_a render one real, integer or
 * text into a field of given width, and format_line parses a parenthesized layout and hands its
 * values to those fields in order. A value that does not fit fills its whole field with asterisks.
 * write_text80 pads a formatted line to 80 columns, write_line sends a line to an OutputStream,
 * and build_layout puts a repeat count in front of a field descriptor. Misused layouts throw
 * std::logic_error.
 */
#include "text_io/fixed_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "system/failure.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

// Expected texts are written with "·" for each blank so that leading and
// trailing blanks can be counted.
std::string B(std::string_view shown) {
  // Each two-byte UTF-8 middle dot becomes one blank and every other byte is copied, so B("··1.0")
  // yields "  1.0".
  std::string out;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // At the last byte substr returns one character, which never matches, so a final lone byte is
    // copied as it is.
    if (shown.substr(i, 2) == "\xC2\xB7") {
      out += ' ';
      // Skips the dot's second byte.
      ++i;
    } else {
      out += shown[i];
    }
  }
  return out;
}

// The expected text of an overflowing field of width n.
std::string stars(int n) { return std::string(static_cast<std::size_t>(n), '*'); }

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One F<w>.<d> case: the expected field, the value, and the width and decimal count passed to
// append_f.
struct FCase {
  std::string expected;
  double value;
  int w, d;
};

// append_f appends, so a fresh string holds just the one field.
std::string F(double value, int w, int d) {
  std::string out;
  append_f(out, value, w, d);
  return out;
}

TEST(FixedFormat, RealFields) {
  // For example, -125.0 as F12.8 needs "-125.00000000", 13 characters, so it gets 12 stars. -0.5
  // as F8.6 would be "-0.500000" (9), so the leading zero is dropped to fit 8. A negative value
  // that rounds to zero loses its sign (-0.0000004 as F10.6), but -0.0007 as F8.3 rounds to -0.001
  // and keeps it.
  const std::vector<FCase> cases = {
      {B("··1.00000000"), 1.0, 12, 8},
      {B("-12.50000000"), -12.5, 12, 8},
      {B("999.99999999"), 999.99999999, 12, 8},
      {stars(12), -125.0, 12, 8},
      {B("····5.430700"), 5.4307, 12, 6},
      {B("-9999.999999"), -9999.999999, 12, 6},
      {stars(12), 100000.0, 12, 6},
      {B("··0.001234"), 0.001234, 10, 6},
      {B("·-0.500000"), -0.5, 10, 6},
      {B("-10.500000"), -10.5, 10, 6},
      {stars(10), -100.5, 10, 6},
      {stars(10), 1000.0, 10, 6},
      {B("··0.000000"), -0.0000004, 10, 6},
      {B("··0.000000"), -0.0, 10, 6},
      {B("···0.000"), -0.0001, 8, 3},
      {B("··-0.001"), -0.0007, 8, 3},
      {stars(8), 9999.9996, 8, 3},
      {B("-.500000"), -0.5, 8, 6},
      {B("0.500000"), 0.5, 8, 6},
      {B(".500000"), 0.5, 7, 6},
      {stars(6), 99.9996, 6, 3},
      {B("-9.999"), -9.9994, 6, 3},
      // No decimals: the point still stands, and the "0" needs room.
      {B("··0."), 0.3, 4, 0},
      {B("··1."), 0.6, 4, 0},
      {B("."), 0.3, 1, 0},
      {B("··0.000000"), -0x1p-1074, 10, 6},
      // Wide values: the fixed rendering of a large double is long.
      {B("······100000000000000000000.00"), 1e20, 30, 2},
      {stars(12), 1e308, 12, 6},
      {stars(12), -std::numeric_limits<double>::max(), 12, 6},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(c.expected, F(c.value, c.w, c.d)) << c.value << " F" << c.w << "." << c.d;
  }
}

// Ties to even are decided on the exact binary value. The first rows are
// exact halfway cases; in the others the double lies just above or just
// below the decimal halfway point its literal suggests:
//   0.0005 = 0.000500000000000000010408...   (above)
//   0.0025 = 0.002500000000000000052041...   (above)
//   2.675  = 2.674999999999999822364...      (below)
//   0.045  = 0.044999999999999998334665...   (below)
//   1.005  = 1.004999999999999893418...      (below)
TEST(FixedFormat, RoundingOnExactBinaryValue) {
  // 0.0078125 to 6 decimals lies exactly between 0.007812 and 0.007813, and the even last digit
  // wins. 2.5 and 3.5 with no decimals give 2. and 4.
  const std::vector<FCase> cases = {
      {B("··0.007812"), 0.0078125, 10, 6},
      {B("··0.023438"), 0.0234375, 10, 6},
      {B("···0.062"), 0.0625, 8, 3},
      {B("·0.12"), 0.125, 5, 2},
      {B("·0.38"), 0.375, 5, 2},
      {B("··2."), 2.5, 4, 0},
      {B("··4."), 3.5, 4, 0},
      {B("···0.001"), 0.0005, 8, 3},
      {B("·0.003"), 0.0025, 6, 3},
      {B("·2.67"), 2.675, 5, 2},
      {B("·0.04"), 0.045, 5, 2},
      {B("·1.00"), 1.005, 5, 2},
      {B("-0.04"), -0.045, 5, 2},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(c.expected, F(c.value, c.w, c.d)) << c.value << " F" << c.w << "." << c.d;
  }
}

TEST(FixedFormat, RealFieldWithManyDecimals) {
  // 0.1 holds 0.1000000000000000055511151231257827021181583404541015625
  // exactly; with 220 decimals every digit of it shows, then zeros.
  const std::string exact = "0.1000000000000000055511151231257827021181583404541015625";
  // The field is "0." plus 220 decimals, 222 characters, so 28 blanks lead. exact has 57
  // characters, so 165 zeros follow.
  std::string expected(250 - 222, ' ');
  expected += exact;
  expected.append(222 - exact.size(), '0');
  EXPECT_EQ(expected, F(0.1, 250, 220));
}

TEST(FixedFormat, InfinityAndNaNByWidth) {
  // The full word is used when it fits with its sign, then the three-letter form, then stars: -Inf
  // in width 8 needs 9 for "-Infinity", so it becomes "····-Inf". The sign of a NaN is not shown.
  const std::vector<FCase> cases = {
      {B("····Infinity"), kInf, 12, 6}, {B("···-Infinity"), -kInf, 12, 6},
      {B("Infinity"), kInf, 8, 3},      {B("····-Inf"), -kInf, 8, 3},
      {B("-Infinity"), -kInf, 9, 3},    {B("····Inf"), kInf, 7, 3},
      {B("···Inf"), kInf, 6, 3},        {B("Inf"), kInf, 3, 1},
      {B("-Inf"), -kInf, 4, 1},         {stars(3), -kInf, 3, 1},
      {stars(2), kInf, 2, 0},           {B("·······NaN"), kNaN, 10, 6},
      {B("·······NaN"), -kNaN, 10, 6},  {B("NaN"), kNaN, 3, 1},
      {stars(2), kNaN, 2, 0},
  };
  for (const FCase& c : cases) {
    EXPECT_EQ(c.expected, F(c.value, c.w, c.d)) << c.value << " F" << c.w << "." << c.d;
  }
}

TEST(FixedFormat, IntegerFields) {
  struct Case {
    std::string expected;
    std::int64_t value;
    int w;
  };
  // Width 0 writes the integer in as many columns as it needs, sign included.
  const std::vector<Case> cases = {
      {B("····0"), 0, 5},
      {B("···-5"), -5, 5},
      {B("99999"), 99999, 5},
      {stars(5), 100000, 5},
      {stars(5), -10000, 5},
      {stars(3), 1000, 3},
      {B("-99"), -99, 3},
      {B("2"), 2, 0},
      {B("0"), 0, 0},
      {B("-3"), -3, 0},
      {B("-2147483648"), std::numeric_limits<std::int32_t>::min(), 0},
  };
  for (const Case& c : cases) {
    std::string out;
    append_i(out, c.value, c.w);
    EXPECT_EQ(c.expected, out) << c.value << " I" << c.w;
  }
}

TEST(FixedFormat, TextFields) {
  struct Case {
    std::string expected;
    std::string text;
    int w;
  };
  // A shorter width keeps the left part of the text, a longer one pads with blanks on the left.
  // Width -1 writes the text at its own length.
  const std::vector<Case> cases = {
      {B("···Fe"), "Fe", 5},   {B("Fe_pv"), "Fe_pv", 5}, {B("Oxyge"), "Oxygen", 5},
      {B("·····"), "", 5},     {B("Fe··"), "Fe  ", 4},  // trailing blanks belong to the text
      {B("Fe··"), "Fe  ", -1},                          // A: the text as it is
      {B(""), "", -1},
  };
  for (const Case& c : cases) {
    // The leading "|" checks that append_a appends and leaves what is already there.
    std::string out = "|";
    append_a(out, c.text, c.w);
    EXPECT_EQ("|" + c.expected, out) << '"' << c.text << "\" A" << c.w;
  }
}

TEST(FixedFormat, LayoutLines) {
  // 1X writes one blank, and a repeat count such as 3I5 repeats the field. A repeat of 0 writes
  // nothing and takes no value.
  EXPECT_EQ(B("·") + B("··1.00000000"), format_line("(1X,F12.8)", {1.0}));
  EXPECT_EQ(B("···Fe····O"), format_line("(2A5)", {"Fe", "O"}));
  EXPECT_EQ(B("··112··112··112"), format_line("(3I5)", {112, 112, 112}));
  EXPECT_EQ(B("Fe:·····0.000000····2.000000···-1.250000"),
            format_line("(A3,1X,3F12.6)", {"Fe:", 0.0, 2.0, -1.25}));
  EXPECT_EQ(B("··0·1"), format_line("(I3,1X,A1)", {0, "1"}));
  EXPECT_EQ("", format_line("(0A5)", {}));
  EXPECT_EQ("", format_line("(0I6)", {}));
  EXPECT_EQ(B("·····5·····7"), format_line("(0A5,2I6)", {5, 7}));
}

TEST(FixedFormat, LineEndsAtFirstFieldWithoutValue) {
  // Position descriptors before the missing value write nothing of their own.
  EXPECT_EQ(B("··5"), format_line("(I3,1X,A1)", {5}));
  EXPECT_EQ(B("·······1.5"), format_line("(F10.1,F10.1)", {1.5}));
}

// The information block's fixed-column lines, column by column.
TEST(FixedFormat, InformationBlockLayouts) {
  // Columns: 1X is column 1, A17 is columns 2-18 and cuts the 18-character label to 17, 1X is
  // column 19, F8.3 is 20-27, 1X is 28 and A11 is 29-39.
  const std::string quantity =
      format_line("(1X,A17,1X,F8.3,1X,A11)", {"Total charge    = ", 8.0, "  electrons"});
  EXPECT_EQ(B("·Total·charge····=····8.000···electrons"), quantity);
  ASSERT_EQ(39u, quantity.size());
  EXPECT_EQ('=', quantity[17]);                   // column 18
  EXPECT_EQ(' ', quantity[18]);                   // column 19
  EXPECT_EQ("   8.000", quantity.substr(19, 8));  // columns 20-27
  EXPECT_EQ("  electrons", quantity.substr(28));  // columns 29-39

  EXPECT_EQ(B("·Unitcell·volume·=·********·angstroms^3"),
            format_line("(1X,A17,1X,F8.3,1X,A11)", {"Unitcell volume = ", 10648.0, "angstroms^3"}));

  // The 18 blanks are cut to 17. -0.0001 rounds to "0.000" without a sign, and -12.3 needs
  // "-12.300" (7 > 6), so it becomes stars.
  const std::string lattice = format_line("(1X,A17,1X,F6.3,1X,F6.3,1X,F6.3)",
                                          {std::string(18, ' '), 5.4307, -0.0001, -12.3});
  EXPECT_EQ(B("····················5.431··0.000·******"), lattice);
  EXPECT_EQ(39u, lattice.size());

  EXPECT_EQ(B("·Number·species··=····2"), format_line("(1X,A17,1X,I4)", {"Number species  = ", 2}));
  EXPECT_EQ(B("·Number·atoms····=·****"),
            format_line("(1X,A17,1X,I4)", {"Number atoms    = ", 10000}));

  // 1000 does not fit I3 and becomes "***"; the other fields keep their columns.
  EXPECT_EQ(B("·The·FFT·grid····=··112··x··***··x···48"),
            format_line("(1X,A17,2X,I3,A5,I3,A5,I3)",
                        {"The FFT grid    = ", 112, "  x  ", 1000, "  x  ", 48}));
}

TEST(FixedFormat, Text80) {
  // Earlier content is replaced, not appended to, and the result is padded with blanks to 80.
  std::string text = "left over from before";
  write_text80(text, "grid", "(3I5)", {112, 112, 112});
  EXPECT_EQ(B("··112··112··112") + std::string(65, ' '), text);

  write_text80(text, "count", "(I0)", {12});
  EXPECT_EQ("12" + std::string(78, ' '), text);

  write_text80(text, "species", "(0A5)", {});
  EXPECT_EQ(std::string(80, ' '), text);
}

TEST(FixedFormat, BuiltLayouts) {
  // The result is "(", the count and the given rest, which carries the closing parenthesis.
  EXPECT_EQ("(2A5)", build_layout(2, "A5)"));
  EXPECT_EQ("(12I6)", build_layout(12, "I6)"));
  EXPECT_EQ("(0A5)", build_layout(0, "A5)"));
  EXPECT_EQ("", format_line(build_layout(0, "I6)"), {}));
}

TEST(FixedFormat, SixteenNamesFillTextOf80AndSeventeenOverflow) {
  std::vector<FieldValue> names;
  for (const char* n :
       {"H", "He", "Li", "Be", "B", "C", "N", "O", "F", "Ne", "Na", "Mg", "Al", "Si", "P", "S_pv"})
    names.emplace_back(n);
  std::string text;
  // Sixteen A5 fields fill exactly 80 columns. Seventeen need 85, and that raises IoFailure 66
  // naming the label as its file, with errno 0.
  write_text80(text, "species list", build_layout(16, "A5)"), names);
  EXPECT_EQ("    H   He   Li   Be    B    C    N    O    F   Ne   Na   Mg   Al   Si    P S_pv",
            text);

  names.emplace_back("Cl");
  try {
    write_text80(text, "species list", build_layout(17, "A5)"), names);
    FAIL() << "17 names fit into 80 columns";
  } catch (const IoFailure& f) {
    EXPECT_EQ(66, f.number);
    EXPECT_EQ("species list", f.file);
    EXPECT_EQ(0, f.sys_errno);
  }
}

TEST(FixedFormat, WriteLineOnStream) {
  const std::string path = ::testing::TempDir() + "fixed_format_write_line.txt";
  {
    OutputStream out(30, path);
    write_line(out, "(0A5)", {});
    write_line(out, "(2F12.6)", {0.5, -1.0});
    // (0A5) with no values writes an empty line. Each call ends its line with "\n".
    write_line(out, "(A5)", {"ab   "});  // a field keeps its trailing blanks
    out.close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ("\n" + B("····0.500000···-1.000000") + "\nab   \n", got);
  std::remove(path.c_str());
}

TEST(FixedFormat, MisusedLayoutsAreProgrammingErrors) {
  // The cases: a real for I, text for F, more values than fields, no parentheses, an unknown
  // descriptor, F without decimals and a trailing comma.
  EXPECT_THROW(format_line("(I5)", {1.0}), std::logic_error);
  EXPECT_THROW(format_line("(F8.3)", {"x"}), std::logic_error);
  EXPECT_THROW(format_line("(I5)", {1, 2}), std::logic_error);
  EXPECT_THROW(format_line("I5", {1}), std::logic_error);
  EXPECT_THROW(format_line("(Q5)", {1}), std::logic_error);
  EXPECT_THROW(format_line("(F8)", {1.0}), std::logic_error);
  EXPECT_THROW(format_line("(I5,)", {1}), std::logic_error);
}

}  // namespace
}  // namespace vox
