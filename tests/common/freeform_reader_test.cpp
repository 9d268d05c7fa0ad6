#include "common/freeform_reader.hpp"
#include "common/text.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/failure.hpp"
#include "common/input_stream.hpp"
#include "cpu_limit.hpp"

namespace vox {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kOld = -777.25;  // what a target holds before a read
constexpr std::int32_t kOldInt = -777;

std::string hex(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::hex);
  return std::string(buf, r.ptr);
}

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Each test gets a fresh directory under /tmp, removed afterwards.
class FreeformReader : public ::testing::Test {
 protected:
  FreeformReader() {
    char tmpl[] = "/tmp/voxmill-ffread-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) std::abort();
    dir_ = tmpl;
  }
  ~FreeformReader() override { std::filesystem::remove_all(dir_); }

  std::string write(std::string_view content) {
    std::string path = dir_ + "/f" + std::to_string(files_++);
    std::ofstream f(path, std::ios::binary);
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::unique_ptr<InputStream> open(std::string_view content) {
    return std::make_unique<InputStream>(kDensityStream, write(content));
  }
  std::string line(InputStream& in, std::size_t width = 80) {
    std::string out(width, '?');
    if (!in.read_line_prefix(out.data(), width)) return "<end>";
    return out;
  }

  std::string dir_;
  int files_ = 0;
};

// ---------------------------------------------------------------- numbers

TEST_F(FreeformReader, NumberFormsGiveTheNearestDouble) {
  struct Case {
    std::string text;
    double expected;
  };
  const std::vector<Case> cases = {
      {"0.1000000E+01", 1.0},
      {"1.0-5", 1.0e-5},
      {"1.0E-05", 1.0e-5},
      {"-.5", -0.5},
      {"5.", 5.0},
      {"7", 7.0},
      {"+3", 3.0},
      {"1.0D0", 1.0},
      {"1.0q2", 100.0},
      {"2.5Q+1", 25.0},
      {"1.5d-3", 1.5e-3},
      {"-1.25-2", -0.0125},
      {"1+2", 100.0},
      {"3E2", 300.0},
      {".5e1", 5.0},
      {"0.1", 0.1},
      {"0.45620992698E+02", 0.45620992698E+02},
      {"-.33686026205E-01", -.33686026205E-01},
      {"0.12345678901234567D+00", 0.12345678901234567},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"2.2250738585072014E-308", 0x1p-1022},
      {"1.7976931348623157D308", 0x1.fffffffffffffp+1023},
      // The exact decimal value of the double nearest to 0.1, in a slow-path
      // form, and a mantissa far longer than any double needs.
      {"0.1000000000000000055511151231257827021181583404541015625D0", 0.1},
      {"1" + std::string(300, '0') + "D-300", 1.0},
      {"-0", -0.0},
      {"-0.0D0", -0.0},
      {"+0.0q5", 0.0},
  };
  // One value per line, read one after the other: each read also starts on
  // the line after the one before.
  std::string content;
  for (const Case& c : cases) content += "  " + c.text + "\n";
  auto in = open(content);
  for (const Case& c : cases) {
    double d = kOld;
    ASSERT_EQ(read_values_status(*in, {d}), 0) << c.text;
    EXPECT_EQ(bits(d), bits(c.expected))
        << c.text << " gave " << hex(d) << ", expected " << hex(c.expected);
  }
  double d = kOld;
  EXPECT_EQ(read_values_status(*in, {d}), kEndOfFile);
}

TEST_F(FreeformReader, InfinityAndNaNInAnyCaseWithSigns) {
  struct Case {
    const char* text;
    double expected;  // NaN stands for any NaN
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"Inf", kInf},       {"inf", kInf},      {"INF", kInf},      {"+iNf", kInf},
      {"-Inf", -kInf},     {"Infinity", kInf}, {"INFINITY", kInf}, {"-infinity", -kInf},
      {"+InFiNiTy", kInf}, {"NaN", nan},       {"nan", nan},       {"NAN", nan},
      {"-NaN", nan},       {"+nAn", nan},
  };
  std::string content;
  for (const Case& c : cases) content += std::string(c.text) + ",\n";
  auto in = open(content);
  for (const Case& c : cases) {
    double d = kOld;
    ASSERT_EQ(read_values_status(*in, {d}), 0) << c.text;
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(d)) << c.text << " gave " << hex(d);
    } else {
      EXPECT_EQ(d, c.expected) << c.text;
    }
  }
}

// Beyond the range of doubles a value becomes an infinity or a zero of its
// own sign.
TEST_F(FreeformReader, NumbersBeyondTheRangeOfDoubles) {
  struct Case {
    std::string text;
    double expected;
  };
  const std::vector<Case> cases = {
      {"1e400", kInf},
      {"-1D400", -kInf},
      {"1.0+999999999999", kInf},
      {"9" + std::string(400, '9'), kInf},
      {"1e-400", 0.0},
      {"-1q-400", -0.0},
      {"0.0001-999999999999", 0.0},
      {"0." + std::string(400, '0') + "1", 0.0},
      {"-0.5E-323", -0x0.0000000000001p-1022},  // still a subnormal: kept
  };
  for (const Case& c : cases) {
    auto in = open(c.text + "\n");
    double d = kOld;
    ASSERT_EQ(read_values_status(*in, {d}), 0) << c.text;
    EXPECT_EQ(bits(d), bits(c.expected)) << c.text << " gave " << hex(d);
  }
}

// ----------------------------------------------------------- failures

TEST_F(FreeformReader, FailureClassificationForNumberTargets) {
  struct Case {
    const char* text;
    int number;
  };
  const std::vector<Case> cases = {
      // Characters no number may hold, or a malformed shape.
      {"Direct", kSyntaxError},
      {"Cartesian", kSyntaxError},
      {"Selective", kSyntaxError},
      {"augmentation", kSyntaxError},
      {"1.0E+", kSyntaxError},
      {"1.0-", kSyntaxError},
      {"--1", kSyntaxError},
      {"+-1", kSyntaxError},
      {"1..2", kSyntaxError},
      {"1.0.0", kSyntaxError},
      {"1EE2", kSyntaxError},
      {"1E2D2", kSyntaxError},
      {"E5", kSyntaxError},
      {".", kSyntaxError},
      {"-", kSyntaxError},
      {"+.", kSyntaxError},
      {"-.e3", kSyntaxError},
      {"1.5x", kSyntaxError},
      {"1.0I", kSyntaxError},
      {"-T", kSyntaxError},
      {"*5", kSyntaxError},
      {"1.0*", kSyntaxError},
      {"#3", kSyntaxError},
      // Logical-looking words, quoted values and shapes that pass the
      // character test but spell no number.
      {"Fe", kConversionError},
      {"T", kConversionError},
      {"F", kConversionError},
      {"t", kConversionError},
      {"false", kConversionError},
      {".TRUE.", kConversionError},
      {".f", kConversionError},
      {"'1.0'", kConversionError},
      {"\"2\"", kConversionError},
      {"2*'1.0'", kConversionError},
      {"1.0E", kConversionError},
      {"1e5.0", kConversionError},
      {"Infx", kConversionError},
      {"Infinit", kConversionError},
      {"-Infinityy", kConversionError},
      {"Nanny", kConversionError},
      {"N", kConversionError},
      {"I", kConversionError},
  };
  for (const Case& c : cases) {
    auto in = open(std::string("  ") + c.text + " 1.0\n");
    double d = kOld;
    EXPECT_EQ(read_values_status(*in, {d}), c.number) << c.text << " for a double";
    EXPECT_EQ(bits(d), bits(kOld)) << c.text;
    in->rewind();
    std::int32_t i = kOldInt;
    EXPECT_EQ(read_values_status(*in, {i}), c.number) << c.text << " for an integer";
    EXPECT_EQ(i, kOldInt) << c.text;
  }
}

TEST_F(FreeformReader, OrdinaryReadThrowsWithStreamAndPath) {
  struct Case {
    const char* content;
    int number;
  };
  const std::vector<Case> cases = {
      {"1.0 Direct\n", kSyntaxError},
      {"1.0 Fe\n", kConversionError},
      {"1.0\n\n  \n", kEndOfFile},  // only blank lines after the first value
      {"1.0", kEndOfFile},
      {"", kEndOfFile},  // no line at all
  };
  for (const Case& c : cases) {
    std::string path = write(c.content);
    InputStream in(kPotcarStream, path);
    double a = kOld, b = kOld;
    try {
      read_values(in, {a, b});
      ADD_FAILURE() << "no failure for " << c.content;
    } catch (const IoFailure& f) {
      EXPECT_EQ(f.number, c.number) << c.content;
      EXPECT_EQ(f.stream, kPotcarStream);
      EXPECT_EQ(f.file, path);
      EXPECT_EQ(f.sys_errno, 0);
    }
  }
}

// The status read keeps what it filled before the failure.
TEST_F(FreeformReader, StatusReadKeepsValuesFilledBeforeTheFailure) {
  auto in = open("1.0 2.0\n T 4.0\n");
  double a = kOld, b = kOld, c = kOld, d = kOld;
  EXPECT_EQ(read_values_status(*in, {a, b, c, d}), kConversionError);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(c, kOld);
  EXPECT_EQ(d, kOld);
}

TEST_F(FreeformReader, EndOfInput) {
  // A read without targets consumes the last line; the next read has none.
  auto in = open("a b c\n1.0\n");
  double d = kOld;
  EXPECT_EQ(read_values_status(*in, {}), 0);
  EXPECT_EQ(read_values_status(*in, {d}), 0);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(read_values_status(*in, {}), kEndOfFile);
  EXPECT_EQ(read_values_status(*in, {d}), kEndOfFile);

  // Looking for a further value past the last line.
  in = open("1.0 2.0\n\n");
  double a = kOld, b = kOld, c = kOld;
  EXPECT_EQ(read_values_status(*in, {a, b, c}), kEndOfFile);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(c, kOld);

  // A read without targets on an empty file.
  in = open("");
  EXPECT_EQ(read_values_status(*in, {}), kEndOfFile);
}

// ------------------------------------------------------------- records

TEST_F(FreeformReader, RepeatCountsNullsAndSlash) {
  struct Case {
    const char* line;
    std::vector<double> expected;  // kOld: the target kept its value
  };
  const std::vector<Case> cases = {
      {"3*0.5", {0.5, 0.5, 0.5}},
      {"2*", {kOld, kOld, kOld}},  // then the third looks on the next line
      {"2* 7", {kOld, kOld, 7.0}},
      {"1*2.5,2*,", {2.5, kOld, kOld}},
      {"2*1.0-1 4", {0.1, 0.1, 4.0}},
      {"5*3 9", {3.0, 3.0, 3.0}},
      {"1.0,,3.0", {1.0, kOld, 3.0}},
      {"1.0,   ,3.0", {1.0, kOld, 3.0}},
      {",2.0 3.0", {kOld, 2.0, 3.0}},
      {"  ,,3.0", {kOld, kOld, 3.0}},
      {",,,9.0", {kOld, kOld, kOld}},
      {"1.0 , 2.0 ,3.0", {1.0, 2.0, 3.0}},
      {"1.0\t2.0,\t3.0", {1.0, 2.0, 3.0}},
      {"1.0 2.0 / 9.0", {1.0, 2.0, kOld}},
      {"1.0/2.0", {1.0, kOld, kOld}},
      {"1.0,/", {1.0, kOld, kOld}},
      {"2*4/", {4.0, 4.0, kOld}},
      {"/ 1 2 3", {kOld, kOld, kOld}},
  };
  for (const Case& c : cases) {
    // The next line supplies what the first leaves open; the line after it
    // shows where the read stopped.
    auto in = open(std::string(c.line) + "\n7\nnext\n");
    double a = kOld, b = kOld, e = kOld;
    ASSERT_EQ(read_values_status(*in, {a, b, e}), 0) << c.line;
    EXPECT_EQ(bits(a), bits(c.expected[0])) << c.line;
    EXPECT_EQ(bits(b), bits(c.expected[1])) << c.line;
    if (std::string_view(c.line) == "2*") {
      EXPECT_EQ(e, 7.0);
      EXPECT_EQ(line(*in, 4), "next");
    } else {
      EXPECT_EQ(bits(e), bits(c.expected[2])) << c.line;
      EXPECT_EQ(line(*in, 4), "7   ") << c.line;
    }
  }
}

TEST_F(FreeformReader, ValuesOverSeveralLinesAndTheRestDiscarded) {
  auto in = open("\n   \n1.0 2.0\n\t\n3.0 4.0\n5.0 6.0\n,\n8.0\n");
  double a = kOld, b = kOld, c = kOld;
  read_values(*in, {a, b, c});
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(c, 3.0);
  read_values(*in, {a});  // 4.0 was discarded with its line
  EXPECT_EQ(a, 5.0);
  // A comma first on the line is a null value; the read then goes on to the
  // next line for the second target.
  a = b = kOld;
  read_values(*in, {a, b});
  EXPECT_EQ(a, kOld);
  EXPECT_EQ(b, 8.0);
}

TEST_F(FreeformReader, CrLfLinesAndALastLineWithoutLineFeed) {
  auto in = open("1.0\t2.0\r\n3.0\r\n\r\n'ab\r\ncd' x\r\nFe\r\n4.0");
  double a = kOld, b = kOld, c = kOld;
  read_values(*in, {a, b});
  read_values(*in, {c});
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 2.0);
  EXPECT_EQ(c, 3.0);
  std::string s, t;
  read_values(*in, {s});
  EXPECT_EQ(s, pad_to("abcd"));
  read_values(*in, {t});
  EXPECT_EQ(t, pad_to("Fe"));
  read_values(*in, {a});
  EXPECT_EQ(a, 4.0);
  EXPECT_EQ(read_values_status(*in, {a}), kEndOfFile);
  EXPECT_EQ(read_values_status(*in, {}), kEndOfFile);
}

TEST_F(FreeformReader, IntegerTargets) {
  struct Case {
    const char* text;
    std::int32_t expected;
  };
  const std::vector<Case> cases = {
      {"2.7", 2},
      {"-2.7", -2},
      {"7", 7},
      {"+12", 12},
      {"007", 7},
      {"-0", 0},
      {"0.999", 0},
      {"1.0E1", 10},
      {"1D2", 100},
      {"1-1", 0},
      {"25-1", 2},
      {"3*4", 4},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483647.9", 2147483647},
      {"-2147483648.5", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    auto in = open(std::string(c.text) + "\n");
    std::int32_t i = kOldInt;
    ASSERT_EQ(read_values_status(*in, {i}), 0) << c.text;
    EXPECT_EQ(i, c.expected) << c.text;
  }
  // Whole numbers beyond 32 bits, and values that cut to such numbers, fail
  // as conversion failures.
  for (const char* text :
       {"2147483648", "-2147483649", "4294967296", "4294967297", "99999999999999999999", "3.0E9",
        "-2.2e9", "2147483648.0", "Inf", "-Infinity", "NaN"}) {
    auto in = open(std::string(text) + "\n");
    std::int32_t i = kOldInt;
    EXPECT_EQ(read_values_status(*in, {i}), kConversionError) << text;
    EXPECT_EQ(i, kOldInt) << text;
  }
}

TEST_F(FreeformReader, MixedTargetsShareRepeatCounts) {
  auto in = open("3*4 x\n");
  std::int32_t i = kOldInt;
  double d = kOld;
  std::string s;
  read_values(*in, {i, d, s});
  EXPECT_EQ(i, 4);
  EXPECT_EQ(d, 4.0);
  EXPECT_EQ(s, pad_to("4"));
}

TEST_F(FreeformReader, TextTargets) {
  auto in = open(
      "   TITEL  = PAW_PBE Fe 06Sep2000\n"
      "TITEL = PAW_PBE Fe 06Sep2000\n"
      "VRHFIN =Fe: d7 s1;a,b/c\n"
      "'it''s here' \"say \"\"hi\"\"\" 'a, b/c' \"mixed 'marks'\"\n"
      "'over\n"
      "two' 'empty:' '' end\n"
      "2*'Fe pv' 2*\"\" tail\n"
      "x\n");
  std::string a(80, '?'), b(80, '?'), c(80, '?'), d(80, '?'), e(80, '?'), f(80, '?');
  read_values(*in, {a});
  EXPECT_EQ(a, pad_to("TITEL"));
  read_values(*in, {a, b, c, d});
  EXPECT_EQ(a, pad_to("TITEL"));
  EXPECT_EQ(b, pad_to("="));
  EXPECT_EQ(c, pad_to("PAW_PBE"));
  EXPECT_EQ(d, pad_to("Fe"));
  read_values(*in, {a, b, c, d, e, f});  // the slash ends the read after "b"
  EXPECT_EQ(a, pad_to("VRHFIN"));
  EXPECT_EQ(b, pad_to("=Fe:"));
  EXPECT_EQ(c, pad_to("d7"));
  EXPECT_EQ(d, pad_to("s1;a"));
  EXPECT_EQ(e, pad_to("b"));
  EXPECT_EQ(f, std::string(80, '?'));
  read_values(*in, {a, b, c, d});
  EXPECT_EQ(a, pad_to("it's here"));
  EXPECT_EQ(b, pad_to("say \"hi\""));
  EXPECT_EQ(c, pad_to("a, b/c"));
  EXPECT_EQ(d, pad_to("mixed 'marks'"));
  read_values(*in, {a, b, c, d});
  EXPECT_EQ(a, pad_to("overtwo"));
  EXPECT_EQ(b, pad_to("empty:"));
  EXPECT_EQ(c, pad_to(""));
  EXPECT_EQ(d, pad_to("end"));
  read_values(*in, {a, b, c, d, e});  // repeated quoted texts
  EXPECT_EQ(a, pad_to("Fe pv"));
  EXPECT_EQ(b, pad_to("Fe pv"));
  EXPECT_EQ(c, pad_to(""));
  EXPECT_EQ(d, pad_to(""));
  EXPECT_EQ(e, pad_to("tail"));
  read_values(*in, {a});
  EXPECT_EQ(a, pad_to("x"));
}

TEST_F(FreeformReader, TextLengthLimits) {
  const std::string w2049(2049, 'w'), w2050(2050, 'w');
  struct Case {
    std::string content;
    int number;
    std::string expected;  // first 80 characters kept
  };
  const std::vector<Case> cases = {
      {w2049 + " next\n", 0, std::string(80, 'w')},
      {"'" + w2049 + "'\n", 0, std::string(80, 'w')},
      {"'" + std::string(2047, 'w') + "''" + "'\n", 0, std::string(80, 'w')},
      {"'" + std::string(1000, 'w') + "\n" + std::string(1049, 'w') + "'\n", 0,
       std::string(80, 'w')},
      {w2050 + "\n", kSyntaxError, ""},
      {"'" + w2050 + "'\n", kSyntaxError, ""},
      {"'" + std::string(1000, 'w') + "\n" + std::string(1050, 'w') + "'\n", kSyntaxError, ""},
      {"'still open\nat the end\n", kSyntaxError, ""},
      {"\"still open", kSyntaxError, ""},
      {"'x'''\n", 0, pad_to("x'")},
  };
  for (const Case& c : cases) {
    auto in = open(c.content);
    std::string s = "old";
    EXPECT_EQ(read_values_status(*in, {s}), c.number) << c.content.substr(0, 20);
    EXPECT_EQ(s, c.number ? "old" : c.expected) << c.content.substr(0, 20);
  }
}

// Values of thousands of characters (only damaged or crafted files have them)
// are read without being held whole, and read exactly as short ones would.
TEST_F(FreeformReader, ValuesLongerThanAnyHeldWhole) {
  const std::string zeros(6000, '0');
  // 1 + 2^-53, halfway between 1 and the next double, written out exactly.
  const std::string tie = "1.00000000000000011102230246251565404236316680908203125";
  const double above_one = std::nextafter(1.0, 2.0);
  struct Case {
    std::string text;
    int real_status;
    double real;
    int integer_status;
    std::int32_t integer;
  };
  const std::vector<Case> cases = {
      {zeros + "1.5", 0, 1.5, 0, 1},
      {"+" + zeros + "25", 0, 25.0, 0, 25},
      {"1" + zeros, 0, kInf, kConversionError, 0},
      {std::string(6000, '4'), 0, kInf, kConversionError, 0},
      {"-0." + zeros + "1e6010", 0, -1e9, 0, -1000000000},
      {"1e" + zeros + "5", 0, 1e5, 0, 100000},
      {"-1e-" + std::string(6000, '9'), 0, -0.0, 0, 0},
      // Digits far past the 800th still decide a rounding: an exact tie goes
      // to even, anything above it goes up.
      {tie + zeros, 0, 1.0, 0, 1},
      {tie + zeros + "1", 0, above_one, 0, 1},
      {"1" + zeros + "e", kConversionError, 0, kConversionError, 0},
      {"1" + std::string(6000, 'x'), kSyntaxError, 0, kSyntaxError, 0},
      {std::string(6000, '\0'), kSyntaxError, 0, kSyntaxError, 0},
      {"inf" + std::string(6000, 'x'), kConversionError, 0, kConversionError, 0},
      {"'" + std::string(6000, 'a'), kConversionError, 0, kConversionError, 0},
  };
  for (const Case& c : cases) {
    const std::string content = c.text + " 9\n";
    const std::string label = c.text.substr(0, 8) + "..." + c.text.substr(c.text.size() - 8);
    double d = kOld;
    auto in = open(content);
    EXPECT_EQ(read_values_status(*in, {d}), c.real_status) << label;
    if (c.real_status == 0) {
      EXPECT_EQ(bits(d), bits(c.real)) << label << " gave " << hex(d);
    }
    std::int32_t i = kOldInt;
    in = open(content);
    EXPECT_EQ(read_values_status(*in, {i}), c.integer_status) << label;
    if (c.integer_status == 0) {
      EXPECT_EQ(i, c.integer) << label;
    }
    // No text target takes a value this long.
    std::string t = "old";
    in = open(content);
    if (c.text[0] != '\'') {
      EXPECT_EQ(read_values_status(*in, {t}), kSyntaxError) << label;
    }
  }
}

TEST_F(FreeformReader, LongValuesInRepeatCountsAndGridBlocks) {
  const std::string zeros(6000, '0');
  struct Case {
    std::string content;
    int status;
    std::vector<double> expected;  // three grid elements
  };
  const std::vector<Case> cases = {
      {"3*" + zeros + "7\n", 0, {7.0, 7.0, 7.0}},
      {std::string(5000, '1') + "*2.5\n", 0, {2.5, 2.5, 2.5}},
      {zeros + "2*4.5 6.5\n", 0, {4.5, 4.5, 6.5}},
      {zeros + "*1\n", kSyntaxError, {}},
      {"1.5 " + zeros + "2.5 3.5\n", 0, {1.5, 2.5, 3.5}},
      {"1.5 2*" + std::string(6000, 'x') + "\n", kSyntaxError, {}},
      {"1.5\n" + std::string(6000, 'x') + " 2.5\n", kSyntaxError, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> block(3, kOld);
    auto in = open(c.content);
    ReadTarget t = ReadTarget::reals(block.data(), block.size());
    EXPECT_EQ(read_values_status(*in, std::span<const ReadTarget>(&t, 1)), c.status)
        << c.content.substr(0, 12);
    if (c.status == 0) {
      EXPECT_EQ(block, c.expected) << c.content.substr(0, 12);
    }
  }
  // Text targets refuse a long repeated value, as they refuse a long word.
  auto in = open("2*" + std::string(6000, 'w') + "\n");
  std::string a = "old", b = "old";
  EXPECT_EQ(read_values_status(*in, {a, b}), kSyntaxError);
}

// -------------------------------------------------------- input stream

TEST_F(FreeformReader, LinePrefixReads) {
  const std::string sixty = "123456789012345678901234567890123456789012345678901234567890";
  const std::string hundred = sixty + "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  auto in = open("0123456789\n" + sixty + "\n\n" + hundred + "\nabc\r\na\tb\r\n" +
                 std::string(80, 'z') + "\r\nlast");
  // (A40): the first 40 characters, then blanks to 80.
  auto a40 = [&] {
    std::string t = line(*in, 40);
    t.resize(80, ' ');
    return t;
  };
  EXPECT_EQ(a40(), pad_to("0123456789"));
  EXPECT_EQ(a40(), pad_to(sixty.substr(0, 40)));
  EXPECT_EQ(line(*in), std::string(80, ' '));
  EXPECT_EQ(line(*in), hundred.substr(0, 80));
  EXPECT_EQ(line(*in), pad_to("abc"));
  EXPECT_EQ(line(*in), pad_to("a\tb"));
  EXPECT_EQ(line(*in), std::string(80, 'z'));
  EXPECT_EQ(line(*in), pad_to("last"));
  EXPECT_EQ(line(*in), "<end>");
  EXPECT_TRUE(in->at_end());

  in->rewind();
  EXPECT_EQ(line(*in, 10), "0123456789");
}

TEST_F(FreeformReader, LinesLongerThanTheChunk) {
  const std::string huge(3 * kChunk + 123, 'q');
  auto in = open(huge + "\r\nsecond\n1.5 " + std::string(3 * kChunk, ' ') + "\t2.5 3.5\n" + huge +
                 "\n4.5\n" + huge + " 6.5\n7.5\n");
  EXPECT_EQ(line(*in), std::string(80, 'q'));
  EXPECT_EQ(line(*in, 6), "second");
  double a = kOld, b = kOld;
  read_values(*in, {a, b});  // a run of blanks longer than a chunk
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 2.5);
  read_values(*in, {});  // a read without targets over a long line
  read_values(*in, {a});
  EXPECT_EQ(a, 4.5);
  std::string s;
  EXPECT_EQ(read_values_status(*in, {s}), kSyntaxError);  // a word of 3 MiB
  in->rewind();
  in->skip_line();
  EXPECT_EQ(line(*in, 6), "second");
  in->rewind();
  EXPECT_EQ(line(*in, 3), "qqq");
}

// Values, separators and line ends at every offset across the first chunk
// boundary of the file.
TEST_F(FreeformReader, RecordsStraddlingTheChunkBoundary) {
  const std::string numbers = "-.33686026205E-01,2*0.45620992698E+02\r\n";
  const std::string texts = "'PAW_PBE ''Fe''' Fe_pv\r\n";
  for (std::size_t k = 0; k <= numbers.size() + 1; ++k) {
    // The filler line and its line feed end k bytes before the boundary.
    std::string filler(kChunk - k - 1, 'x');
    auto in = open(filler + "\n" + numbers + "next\r\n");
    read_values(*in, {});
    double a = kOld, b = kOld, c = kOld;
    read_values(*in, {a, b, c});
    EXPECT_EQ(bits(a), bits(-.33686026205E-01)) << k;
    EXPECT_EQ(bits(b), bits(0.45620992698E+02)) << k;
    EXPECT_EQ(bits(c), bits(0.45620992698E+02)) << k;
    EXPECT_EQ(line(*in, 5), "next ") << k;
  }
  for (std::size_t k = 0; k <= texts.size() + 1; ++k) {
    std::string filler(kChunk - k - 1, 'x');
    auto in = open(filler + "\n" + texts + "next\r\n");
    EXPECT_EQ(line(*in, 2), "xx");
    std::string s, t;
    read_values(*in, {s, t});
    EXPECT_EQ(s, pad_to("PAW_PBE 'Fe'")) << k;
    EXPECT_EQ(t, pad_to("Fe_pv")) << k;
    EXPECT_EQ(line(*in, 5), "next ") << k;
  }
  // A last line without line feed, shorter than the width asked for, in the
  // middle of the buffer or across the boundary: its bytes move to the front
  // of the buffer when the file's end is found.
  for (std::size_t k : {std::size_t{0}, std::size_t{4}, kChunk - 20, kChunk - 7, kChunk - 1}) {
    auto in = open(std::string(k, 'z') + "\nlast line");
    EXPECT_EQ(line(*in, 1), k > 0 ? "z" : " ");
    EXPECT_EQ(line(*in, 12), "last line   ") << k;
    EXPECT_EQ(line(*in, 1), "<end>");
  }
  // A line feed exactly at the boundary, and the carriage return before it.
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
    auto in = open(std::string(kChunk - k, 'y') + "\r\nnext");
    EXPECT_EQ(line(*in, kChunk + 1), std::string(kChunk - k, 'y') + std::string(k + 1, ' ')) << k;
    EXPECT_EQ(line(*in, 4), "next");
  }
}

// A grid block as it stands in a density file: a grid line, the values,
// then a line that follows the block.
TEST_F(FreeformReader, BlocksOfRealsMatchTheGeneratingDoubles) {
  std::mt19937_64 gen(20240611);
  std::vector<double> values(3001);
  for (double& v : values) {
    std::uint64_t r = gen();
    std::uint64_t exponent = 1023 - 60 + (r >> 58) * 2;  // 2^-60 .. 2^66
    v = std::bit_cast<double>((r & 0x800FFFFFFFFFFFFFull) | (exponent << 52));
  }
  values[5] = 0.0;
  values[6] = -0.0;
  values[7] = 1.0;
  for (int per_line : {5, 10}) {
    std::string content = "  120  112  108\n";
    char buf[64];
    for (std::size_t i = 0; i < values.size(); ++i) {
      auto r = std::to_chars(buf, buf + sizeof buf, values[i]);  // shortest, round-trips
      std::string v(buf, r.ptr);
      // Some in the other exponent letters and cases.
      if (auto e = v.find('e'); e != std::string::npos) {
        if (i % 3 == 1) v[e] = 'D';
        if (i % 3 == 2) v[e] = 'E';
        if (i % 7 == 0 && v[e + 1] == '-') v.erase(e, 1);  // the 1.0-5 form
      }
      content += ' ';
      content += v;
      if ((i + 1) % static_cast<std::size_t>(per_line) == 0) content += '\n';
    }
    content += "\naugmentation occupancies   1  12\n";
    auto in = open(content);
    std::int32_t n[3];
    read_values(*in, {n[0], n[1], n[2]});
    EXPECT_EQ(n[2], 108);
    std::vector<double> got(values.size(), kOld);
    read_reals(*in, got.data(), got.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_EQ(bits(got[i]), bits(values[i])) << per_line << " per line, value " << i;
    EXPECT_EQ(line(*in, 23), "augmentation occupancie");
  }
}

// The forms density files are written in: 1X,E17.11 (" 0.45620992698E+02",
// "-.33686026205E-01") five to a line and F-form G11.5 fields ("  22.326    ")
// ten to a line. Each value read must be the double glibc's strtod gives for
// the same text, which rounds exactly on every build (libstdc++'s from_chars
// does not in the i386 build).
// Blocks large enough to be read on several threads give what one thread
// gives, whatever interrupts the plain values and wherever the block ends.
TEST_F(FreeformReader, LargeBlocksReadAlikeOnAnyNumberOfThreads) {
  std::mt19937_64 gen(20261214);
  const std::size_t count = 400000;
  std::vector<std::string> texts(count);
  char buf[64];
  for (std::string& t : texts) {
    const double v =
        std::ldexp(static_cast<double>(gen() >> 11), -53 - static_cast<int>(gen() % 40));
    t.assign(buf, std::to_chars(buf, buf + sizeof buf, gen() % 2 ? -v : v,
                                std::chars_format::scientific, 10)
                      .ptr);
  }
  struct Case {
    std::string name;
    std::function<void(std::vector<std::string>&)> change;
    std::size_t n;             // values read
    std::size_t per_line = 5;  // values on a line
    bool augmentation = true;  // a text after the block (else the file ends with it)
  };
  const auto short_values = [](auto& t) {
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = std::to_string(i % 10);
  };
  const std::vector<Case> cases = {
      {"plain", [](auto&) {}, count},
      {"block ends inside a line", [](auto&) {}, 333333},
      {"comma", [](auto& t) { t[250001] += ","; }, count},
      {"repeat count", [](auto& t) { t[150000] = "3*1.5"; }, count - 2},
      {"slash", [](auto& t) { t[190000] += " /"; }, count},
      {"word", [](auto& t) { t[210000] = "x"; }, count},
      {"long value", [](auto& t) { t[300000] = std::string(5000, '0') + "1"; }, count},
      // Lines of several KiB cross the ends of the pieces threads read;
      // lines longer than a piece leave the block to one thread.
      {"lines of 400 values", [](auto&) {}, count, 400},
      {"lines of 20000 values", [](auto&) {}, count, 20000},
      // More values in a piece than its storage holds.
      {"values of two bytes", short_values, count},
      {"carriage returns",
       [](auto& t) {
         for (std::size_t i = 4; i < t.size(); i += 5) t[i] += '\r';
       },
       count},
      {"last line without line feed", [](auto&) {}, count, 7, false},
  };
  const CpuCounts counts = cpu_counts_in_mask({1, 2, 3, 8});
  for (const Case& c : cases) {
    std::vector<std::string> t = texts;
    c.change(t);
    std::string content = "  100  100  40\n";
    for (std::size_t i = 0; i < t.size(); ++i)
      content += ' ' + t[i] + ((i + 1) % c.per_line ? "" : "\n");
    if (c.augmentation) content += "\naugmentation occupancies   1  12\n";
    const std::string path = write(content);
    std::vector<std::string> results;
    for (int cpus : counts.held) {
      CpuLimit limit(cpus);
      InputStream in(kDensityStream, path);
      read_values(in, {});
      std::vector<double> got(c.n, kOld);
      ReadTarget target = ReadTarget::reals(got.data(), got.size());
      const int status = read_values_status(in, std::span<const ReadTarget>(&target, 1));
      std::string result = std::to_string(status) + " ";
      for (double g : got) result += std::to_string(bits(g)) + ",";
      result += line(in, 12);
      results.push_back(result);
      if (cpus == 1 && c.name == "plain") {
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(bits(got[i]), bits(std::strtod(texts[i].c_str(), nullptr))) << i;
        }
      }
      if (c.name == "values of two bytes") {
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(got[i], static_cast<double>(i % 10)) << i;
      }
    }
    for (std::size_t k = 1; k < results.size(); ++k) {
      EXPECT_TRUE(results[k] == results[0]) << c.name << ": threads give another result";
    }
    EXPECT_EQ(results[0].substr(0, 2), c.name == "word" ? "59" : "0 ") << c.name;
  }
  if (!counts.not_held.empty()) {
    GTEST_SKIP() << counts.not_held;
  }
}

TEST_F(FreeformReader, DensityFileFormsMatchExactConversion) {
  std::mt19937_64 gen(20261214);
  std::vector<std::string> tokens;
  char buf[64];
  for (int i = 0; i < 300000; ++i) {
    std::uint64_t r = gen();
    std::uint64_t mantissa = r % 100000000000ull;  // 11 digits
    if (i % 7 == 3) mantissa %= 1000;              // leading zeros
    if (i % 101 == 0) mantissa = 0;
    int exponent = static_cast<int>((r >> 40) % 61) - 30;
    static const char* const kLeads[] = {"0.", "-.", "-0.", "."};
    std::string t = kLeads[(r >> 60) % 4];
    std::snprintf(buf, sizeof buf, "%011llu%c%c%02d", static_cast<unsigned long long>(mantissa),
                  (r >> 59) & 1 ? 'e' : 'E', exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    t += buf;
    if (i % 5 == 4) {  // an F form with 5 significant digits
      std::snprintf(buf, sizeof buf, "%s%llu.%03llu", (r >> 62) & 1 ? "-" : "",
                    static_cast<unsigned long long>((r >> 20) % 100),
                    static_cast<unsigned long long>(r % 1000));
      t = buf;
    }
    tokens.push_back(t);
  }
  std::string content;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    content += ' ';
    content += tokens[i];
    if (i % 5 == 4) content += '\n';
  }
  auto in = open(content + "\n");
  std::vector<double> got(tokens.size(), kOld);
  read_reals(*in, got.data(), got.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    const double expected = std::strtod(t.c_str(), nullptr);
    ASSERT_EQ(bits(got[i]), bits(expected)) << tokens[i];
  }
}

TEST_F(FreeformReader, ALongLineOfReals) {
  std::vector<double> values(400000);
  std::string content;
  char buf[64];
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<double>(i) * 0.1 - 3.0;
    auto r = std::to_chars(buf, buf + sizeof buf, values[i]);
    content.append(buf, r.ptr);
    content += ' ';
  }
  ASSERT_GT(content.size(), 2 * kChunk);
  auto in = open(content + "\nend\n");
  std::vector<double> got(values.size());
  read_reals(*in, got.data(), got.size());
  for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(bits(got[i]), bits(values[i])) << i;
  EXPECT_EQ(line(*in, 3), "end");
}

// ------------------------------------------------------ open failures

TEST_F(FreeformReader, OpenFailuresNameStreamAndAbsolutePath) {
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0755), 0);
  struct Case {
    std::string name;
    int number;
  };
  const std::vector<Case> cases = {
      {dir_ + "/missing", kFileNotFound},
      {dir_ + "/sub", kOpenFailure},
      {dir_ + "/sub/", kOpenFailure},
  };
  for (const Case& c : cases) {
    try {
      InputStream in(kPotcarStream, c.name);
      ADD_FAILURE() << "opened " << c.name;
    } catch (const IoFailure& f) {
      EXPECT_EQ(f.number, c.number) << c.name;
      EXPECT_EQ(f.stream, kPotcarStream);
      EXPECT_EQ(f.file, c.name);
      EXPECT_NE(f.sys_errno, 0);
    }
  }

  // A relative name is reported under the current directory; blanks around
  // the name are dropped.
  std::string cwd = std::filesystem::current_path().string();
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  try {
    InputStream in(kDensityStream, "  CHGCAR  ");
    ADD_FAILURE() << "opened a missing CHGCAR";
  } catch (const IoFailure& f) {
    EXPECT_EQ(f.number, kFileNotFound);
    EXPECT_EQ(f.stream, kDensityStream);
    EXPECT_EQ(f.file, std::filesystem::canonical(dir_).string() + "/CHGCAR");
    EXPECT_EQ(f.sys_errno, ENOENT);
  }
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

// A sparse file: only its first line holds data.
TEST_F(FreeformReader, AFileBeyondTwoGiBIsRead) {
  std::string path = write("1.5 2.5\n");
  ASSERT_EQ(::truncate(path.c_str(), std::int64_t{3} << 30), 0);
  InputStream in(kDensityStream, path);
  double a = kOld;
  read_values(in, {a});
  EXPECT_EQ(a, 1.5);
}

TEST_F(FreeformReader, AFifoIsRefusedWithoutWaitingForAWriter) {
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  auto opening = std::async(std::launch::async, [&]() -> int {
    try {
      InputStream in(kDensityStream, fifo);
      return 0;
    } catch (const IoFailure& f) {
      EXPECT_EQ(f.stream, kDensityStream);
      EXPECT_EQ(f.file, fifo);
      return f.number;
    }
  });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Release the blocked open so that the test can end.
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "opening a FIFO waited for a writer";
  }
  EXPECT_EQ(opening.get(), kOpenFailure);
}

// Grid elements that a read leaves without a value hold zero, never whatever
// the fresh storage held before.
TEST_F(FreeformReader, GridElementsWithoutValueBecomeZero) {
  struct Case {
    const char* text;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"1.0 2.0 / 9.0\n", {1.0, 2.0, 0.0, 0.0}},
      {"1.0,,3.0 4.0\n", {1.0, 0.0, 3.0, 4.0}},
      {",2.0 3.0 4.0\n", {0.0, 2.0, 3.0, 4.0}},
      {"2* 3.0 4.0\n", {0.0, 0.0, 3.0, 4.0}},
      {"/\n", {0.0, 0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    auto in = open(c.text);
    std::vector<double> grid(4, kOld);  // stands for storage that holds nothing yet
    vox::read_reals(*in, grid.data(), grid.size());
    EXPECT_EQ(grid, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace vox
