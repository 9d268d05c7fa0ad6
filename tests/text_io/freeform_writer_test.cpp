#include "text_io/freeform_writer.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../support/refused_allocations.hpp"
#include "../support/time_bound.hpp"
#include "system/failure.hpp"
#include "text_io/decimal_digits.hpp"
#include "text_io/output_stream.hpp"

namespace vox {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string field(double x) {
  char buf[kRealField];
  EXPECT_EQ(format_real_field(buf, x), buf + kRealField);
  return std::string(buf, kRealField);
}

std::string reference_field(double x) {
  char buf[kRealField];
  format_real_field_reference(buf, x);
  return std::string(buf, kRealField);
}

std::string hex(double x) {
  char buf[40];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, x, std::chars_format::hex).ptr);
}

struct FieldCase {
  std::string expected;
  double value;
};

// Fields shown whole between quotes (24 columns). Beyond the worked examples
// of the format, the expected texts were worked out with exact decimal
// arithmetic on the binary values (Python's Decimal, ties to even).
TEST(RealField, Examples) {
  const std::vector<FieldCase> cases = {
      {"   1.00000000000000     ", 1.0},
      {"  -1.50000000000000     ", -1.5},
      {"  0.100000000000000     ", 0.1},
      {"  0.100000000000000     ", 0.09999999999999999},
      {"   12.0000000000000     ", 12.0},
      {"   123456.789000000     ", 123456.789},
      {"  0.666666666666667     ", 2.0 / 3.0},
      {"   999999999999999.     ", 999999999999999.0},
      {"  1.000000000000000E+015", 1.0E15},
      {"  2.500000000000000E-003", 2.5E-3},
      {" -5.000000000000000E-002", -0.05},
      {"  9.999999999999999E-021", 1.0E-20},
      {"  0.000000000000000E+000", 0.0},
      {"  0.000000000000000E+000", -0.0},
      {"  1.234567890123456E+015", 1234567890123456.5},
      {"  1.234567890123458E+015", 1234567890123457.5},
      {" Infinity               ", kInf},
      {" -Infinity              ", -kInf},
      {" NaN                    ", kNaN},
      {" NaN                    ", -kNaN},
      // Ties at 15 digits, and a 15-digit value that carries to 1e15 and so
      // switches to 16 digits in scientific notation.
      {"   123456789012346.     ", 123456789012345.5},
      {"   123456789012344.     ", 123456789012344.5},
      {"   999999999999998.     ", 999999999999998.5},
      {"  9.999999999999995E+014", 999999999999999.5},
      {"   100000000000000.     ", 99999999999999.98},
      {"  1.234567890123455E+015", 1234567890123455.0},
      // Just below 0.1 without reaching it at 15 digits.
      {"  9.999999999999989E-002", 0.0999999999999999},
      {"  0.500000000000000     ", 0.5},
      {"   100.000000000000     ", 100.0},
      {" -0.123000000000000     ", -0.123},
      {" -0.666666666666667     ", -2.0 / 3.0},
      {"  9.999999999999999E+022", 1e23},
      {"  1.234567890123457E+019", 12345678901234567890.0},
      {"  1.000000000000000E-300", 1e-300},
      {" -1.000000000000000E+300", -1e300},
      {"  1.797693134862316E+308", std::numeric_limits<double>::max()},
      {"  2.225073858507201E-308", std::numeric_limits<double>::min()},
      {"  4.940656458412465E-324", std::numeric_limits<double>::denorm_min()},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(c.expected, field(c.value)) << hex(c.value);
    EXPECT_EQ(c.expected, reference_field(c.value)) << hex(c.value);
  }
}

// The doubles whose scaled 16-digit value lies closest to a halfway point,
// as scripts/halfway_search.py lists them: the distance from the halfway
// point, in units of 2^-64 of the 16-digit integer part, follows each case.
// The fast path's error stays below 2 such units; its margin of 4 sends the
// first five of them to the exact fallback. Expected fields from exact
// decimal arithmetic.
TEST(RealField, ClosestToHalfway) {
  const std::vector<FieldCase> cases = {
      {"  9.037255902774040E+161", 0x1.011f2d73116f4p+538},  // -2.8
      {"  9.037255902774040E+162", 0x1.4166f8cfd5cb1p+541},  // -2.8
      {"  9.037255902774040E+159", 0x1.491daad0ba280p+531},  // -2.8
      {"  9.037255902774040E+160", 0x1.9b651584e8b20p+534},  // -2.8
      {"  6.898586531774201E+180", 0x1.a999ddec72acap+600},  // +4.0
      {"  1.885738092688192E+291", 0x1.83010aba78a54p+967},  // +5.2
      {"  2.494457616412292E+134", 0x1.5f6de9d5d6b5bp+446},  // +6.9
      {"  2.797426386032885E+227", 0x1.79e0d5979f4f3p+755},  // +7.7
      {"  3.091205247120813E-104", 0x1.1b96458445d07p-344},  // -8.5
      {"  3.323852318636665E-197", 0x1.3e07d2c0cb1e9p-653},  // -9.2
      {"  5.923066542554762E-140", 0x1.69239f38fb691p-463},  // +10.0
      {"  4.255154749093492E-262", 0x1.acc46749dccfep-869},  // -11.7
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(c.expected, field(c.value)) << hex(c.value);
    EXPECT_EQ(c.expected, reference_field(c.value)) << hex(c.value);
    EXPECT_EQ(" -" + c.expected.substr(2), field(-c.value)) << hex(c.value);
  }
}

// ---------------------------------------------------------------------------
// The fast digit generation against the std::to_chars reference.

class Sweep {
 public:
  void check(double x) {
    ++count_;
    if (std::isfinite(x) && x != 0.0) {
      FieldDecimal d;
      if (!field_decimal_fast(x, d)) ++fallbacks_;
    }
    const std::string fast = field(x);
    const std::string ref = reference_field(x);
    if (fast != ref && ++mismatches_ <= 10) {
      ADD_FAILURE() << hex(x) << ": |" << fast << "| reference |" << ref << "|";
    }
  }
  // x and its neighbours up to `ulps` steps away on both sides.
  void check_around(double x, int ulps) {
    check(x);
    double up = x, down = x;
    for (int i = 0; i < ulps; ++i) {
      up = std::nextafter(up, kInf);
      down = std::nextafter(down, -kInf);
      check(up);
      check(down);
    }
  }
  long count() const { return count_; }
  long fallbacks() const { return fallbacks_; }
  long mismatches() const { return mismatches_; }

 private:
  long count_ = 0, fallbacks_ = 0, mismatches_ = 0;
};

// The double nearest to a decimal text.
double parse(const std::string& text) {
  double x = 0;
  std::from_chars(text.data(), text.data() + text.size(), x);
  return x;
}

void run_sweep(long scale) {
  std::mt19937_64 rng(20261214);
  Sweep sweep;

  // Typical grid values: every binade from 1e-6 to 1e6, both signs, full
  // mantissas. None of them lies close enough to a halfway point to need the
  // exact fallback.
  std::uniform_real_distribution<double> decades(-6.0, 6.0);
  for (long i = 0; i < scale; ++i) {
    const double x = std::pow(10.0, decades(rng)) * (1.0 + 1e-3 * decades(rng));
    sweep.check((rng() & 1) ? x : -x);
  }
  EXPECT_EQ(sweep.fallbacks(), 0) << "the fast path gave up on typical values";

  // Random bit patterns: every exponent, subnormals, infinities and NaNs.
  for (long i = 0; i < scale; ++i) sweep.check(std::bit_cast<double>(rng()));
  for (long i = 0; i < scale / 20; ++i) {
    sweep.check(std::bit_cast<double>(rng() & 0x800fffffffffffffu));  // subnormal
  }

  // Powers of ten and the doubles around them, in particular around 0.1 and
  // 1e15 where the notation changes, and the values just below a power of
  // ten that round up to it at 15 or at 16 digits.
  for (int e = -323; e <= 308; ++e) {
    const std::string p = "1e" + std::to_string(e);
    sweep.check_around(parse(p), 8);
    sweep.check_around(parse("9.999999999999995e" + std::to_string(e - 1)), 4);
    sweep.check_around(parse("9.9999999999999995e" + std::to_string(e - 1)), 4);
  }

  // Integers (exact up to 2^53, then every representable one above), and
  // halfway points: n + 1/2, n + 1/4 ... are exact binary values whose
  // decimal digits end in 5, so at the right length they are exact ties at
  // 15 or 16 digits; scaled by powers of two they give further exact values
  // with long digit strings ending in 5.
  for (long i = 0; i < scale / 10; ++i) {
    const int bits = static_cast<int>(rng() % 64);
    const double n = static_cast<double>(rng() >> bits);
    sweep.check(n);
    const int frac_bits = 1 + static_cast<int>(rng() % 8);
    const double m = static_cast<double>((rng() >> (11 + frac_bits)) | 1);
    const double half = std::ldexp(m, -frac_bits);  // exact: m < 2^(53 - frac_bits)
    sweep.check(half);
    sweep.check(-std::ldexp(half, static_cast<int>(rng() % 200) - 100));
  }
  // Values near the halfway points of decimal numbers: the double nearest to
  // d.ddddddddddddd5e-14 (15 digits) and d.dddddddddddddd5e-15 (16 digits),
  // at several scales, and its neighbours.
  std::uniform_int_distribution<std::uint64_t> digits15(100000000000000u, 999999999999999u);
  for (long i = 0; i < scale / 40; ++i) {
    const std::uint64_t d = digits15(rng);
    const int e = static_cast<int>(rng() % 61) - 30;
    sweep.check_around(parse(std::to_string(d) + "5e" + std::to_string(e - 15)), 2);
    sweep.check_around(parse(std::to_string(d) + "05e" + std::to_string(e - 16)), 2);
  }

  EXPECT_EQ(sweep.mismatches(), 0);
  EXPECT_LT(sweep.fallbacks(), sweep.count() / 20) << "the exact fallback is taken far too often";
}

TEST(RealField, FastPathMatchesReference) { run_sweep(1000000); }

// A longer sweep of the same kind: --gtest_also_run_disabled_tests.
TEST(RealField, DISABLED_FastPathMatchesReferenceLong) { run_sweep(50000000); }

// ---------------------------------------------------------------------------
// Records written to a file.

class FreeformWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("voxmill_freeform_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Everything the writes leave in a fresh file.
  std::string written(const std::function<void(OutputStream&)>& writes) {
    const std::string path = (dir_ / "out.txt").string();
    {
      OutputStream out(100, path);
      writes(out);
      out.close();
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string texts(std::initializer_list<std::string_view> items) {
    return written([&](OutputStream& out) { write_texts(out, items); });
  }

  std::filesystem::path dir_;
};

std::string blank_then(const std::string& s) { return " " + s + "\n"; }

TEST_F(FreeformWriter, TextRecords) {
  const std::string a79(79, 'a');
  const std::string b80 = std::string(79, 'b') + "Z";
  const std::string c158 = std::string(79, 'c') + std::string(79, 'C');
  const std::string label = "Species         = ";  // 18 characters
  const std::string list65(65, 's'), list61(61, 't'), list80 = std::string(79, 'u') + "U";

  EXPECT_EQ(" \n", texts({}));
  EXPECT_EQ(" \n", texts({""}));
  EXPECT_EQ(" abcdef\n", texts({"abc", "def"}));
  EXPECT_EQ(" abc\n", texts({"", "abc"}));
  EXPECT_EQ(blank_then(a79), texts({a79}));
  EXPECT_EQ(blank_then(std::string(79, 'b')) + " Z\n", texts({b80}));
  EXPECT_EQ(blank_then(std::string(79, 'c')) + blank_then(std::string(79, 'C')), texts({c158}));
  // A second text that does not fit starts a new record after one blank.
  EXPECT_EQ(blank_then(label) + blank_then(list65), texts({label, list65}));
  EXPECT_EQ(blank_then(label + list61), texts({label, list61}));
  EXPECT_EQ(blank_then(label) + blank_then(std::string(79, 'u')) + " U\n", texts({label, list80}));
  // A full record takes nothing more, not even a single character.
  EXPECT_EQ(blank_then(a79) + " x\n", texts({a79, "x"}));
  EXPECT_EQ(blank_then(label), texts({label, ""}));
}

TEST_F(FreeformWriter, RealRecords) {
  const double five[] = {1, 2, 3, 4, 0};
  EXPECT_EQ(
      "   1.00000000000000        2.00000000000000        3.00000000000000     \n"
      "   4.00000000000000       0.000000000000000E+000\n",
      written([&](OutputStream& out) { write_reals(out, five, 5, ThreadSettings{}); }));

  const double seven[] = {1, -1, 0.5, -0.05, 1e15, -0.0, 12};
  EXPECT_EQ(
      "   1.00000000000000       -1.00000000000000       0.500000000000000     \n"
      " -5.000000000000000E-002  1.000000000000000E+015  0.000000000000000E+000\n"
      "   12.0000000000000     \n",
      written([&](OutputStream& out) { write_reals(out, seven, 7, ThreadSettings{}); }));

  EXPECT_EQ(" \n",
            written([&](OutputStream& out) { write_reals(out, five, 0, ThreadSettings{}); }));
  EXPECT_EQ(" \n", written([&](OutputStream& out) {
              write_reals_divided(out, five, 0, 2.0, ThreadSettings{});
            }));

  // Each record starts on a new line.
  EXPECT_EQ(
      "   1.00000000000000     \n"
      "   1.00000000000000        2.00000000000000     \n",
      written([&](OutputStream& out) {
        write_reals(out, five, 1, ThreadSettings{});
        write_reals(out, five, 2, ThreadSettings{});
      }));
}

TEST_F(FreeformWriter, DividedRecords) {
  // One IEEE division per value: 58 / 7 and 49 / 11 differ in their 15th
  // digit from the products with the rounded reciprocals (8.28571428571428
  // and 4.45454545454546).
  const double sevenths[] = {58, -7, 0};
  const double elevenths[] = {49};
  const double by_zero[] = {1, -1, 0, 2};
  EXPECT_EQ(
      "   8.28571428571429       -1.00000000000000       0.000000000000000E+000\n"
      "   4.45454545454545     \n"
      " Infinity                -Infinity               NaN                    \n"
      " -Infinity              \n",
      written([&](OutputStream& out) {
        write_reals_divided(out, sevenths, 3, 7.0, ThreadSettings{});
        write_reals_divided(out, elevenths, 1, 11.0, ThreadSettings{});
        write_reals_divided(out, by_zero, 3, 0.0, ThreadSettings{});
        write_reals_divided(out, by_zero + 3, 1, -0.0, ThreadSettings{});
      }));
}

// The lines of the integers 1 to count as one record: each "k." followed
// by zeros to 15 digits, three to a line.
std::string integer_lines(int count) {
  std::string lines;
  for (int k = 1; k <= count; ++k) {
    const std::string digits = std::to_string(k);
    const std::string text = digits + "." + std::string(15 - digits.size(), '0');
    lines += std::string(19 - text.size(), ' ') + text + "     ";
    if (k % 3 == 0 || k == count) lines += "\n";
  }
  return lines;
}

// A record of many lines, written in several batches.
TEST_F(FreeformWriter, LongRecord) {
  std::vector<double> values;
  for (int k = 1; k <= 3001; ++k) values.push_back(k);
  EXPECT_EQ(integer_lines(3001), written([&](OutputStream& out) {
              write_reals(out, values.data(), values.size(), ThreadSettings{});
            }));
}

// A record long enough to be formatted on several threads, passing through
// the ring of output chunks several times for every count, its last line holding one field: the
// same bytes whatever the count, between the lines written before and after it.
constexpr int kThreadedCount = 221185;  // 73,729 lines, 5.4 MB

ThreadSettings output_threads(unsigned workers) {
  ThreadSettings threads;
  threads.output_workers = workers;
  return threads;
}

TEST_F(FreeformWriter, LongRecordOnSeveralThreads) {
  std::vector<double> values, thirds;
  for (int k = 1; k <= kThreadedCount; ++k) {
    values.push_back(k);
    thirds.push_back(3.0 * k);
  }
  const std::string expected = " head\n" + integer_lines(kThreadedCount) + " tail\n";
  for (unsigned workers : {1u, 2u, 3u, 8u}) {
    const std::string plain = written([&](OutputStream& out) {
      write_texts(out, {"head"});
      write_reals(out, values.data(), values.size(), output_threads(workers));
      write_texts(out, {"tail"});
    });
    EXPECT_TRUE(plain == expected) << workers << " workers";
    const std::string divided = written([&](OutputStream& out) {
      write_texts(out, {"head"});
      write_reals_divided(out, thirds.data(), thirds.size(), 3.0, output_threads(workers));
      write_texts(out, {"tail"});
    });
    EXPECT_TRUE(divided == expected) << workers << " workers, divided";
  }
}

// A chunk that cannot be formatted on its thread (the memory for a value
// that takes the exact formatting is refused) ends the record as on one
// thread: with the same exception and the same lines before the value in
// the file when the calling thread is refused too, with the whole record
// when only the other threads are. Chunks of four lines; the value lies in
// the first, a middle or the last chunk of the ring's second pass.
TEST_F(FreeformWriter, AChunkThatFailsEndsTheRecordAsOnOneThread) {
  constexpr std::size_t kChunkLines = 4;
  constexpr double kTie = 123456789012345.5;  // halfway between two fields: the exact way
  const std::string path = (dir_ / "out.txt").string();
  for (const auto on : {RefusedAllocations::On::AllThreads, RefusedAllocations::On::OtherThreads}) {
    for (unsigned workers : {2u, 3u, 8u}) {
      const std::size_t ring = 4 * std::size_t{workers};  // chunks in the ring at once
      std::vector<double> values(4 * ring * 3 * kChunkLines + 2);
      for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i + 1);
      for (std::size_t chunk : {std::size_t{0}, ring / 2, ring - 1}) {
        SCOPED_TRACE(testing::Message() << workers << " workers, chunk " << chunk);
        std::vector<double> record = values;
        record[(ring + chunk) * 3 * kChunkLines + 5] = kTie;
        // How the record ended, and the file it left.
        const auto outcome = [&](const ThreadSettings& threads) {
          std::string ending = "written";
          within_seconds(60, [&] {
            try {
              OutputStream out(100, path);
              write_texts(out, {"head"});
              RefusedAllocations refused(16, on);
              write_reals(out, record.data(), record.size(), threads);
            } catch (const std::bad_alloc&) {
              ending = "bad_alloc";
            }
          });
          std::ifstream in(path, std::ios::binary);
          return ending + "\n" +
                 std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        };
        // The same run on one thread and on several.
        ThreadSettings threads;
        threads.output_chunk_lines = kChunkLines;
        const std::string one = outcome(threads);
        EXPECT_TRUE(one.starts_with(on == RefusedAllocations::On::AllThreads ? "bad_alloc\n"
                                                                             : "written\n"));
        threads.output_workers = workers;
        const std::string several = outcome(threads);
        EXPECT_TRUE(several == one) << several.size() << " bytes, " << one.size() << " on one";
      }
    }
  }
}

// A write the system refuses part-way (here at the file size limit, as on a
// full disk) ends the record with failure 38 on any number of threads, and
// the file keeps what was written before the refusal.
TEST_F(FreeformWriter, RefusedWriteEndsALongRecord) {
  std::vector<double> values;
  for (int k = 1; k <= kThreadedCount; ++k) values.push_back(k);
  const std::string lines = integer_lines(kThreadedCount);
  constexpr rlim_t kLimit = 3000000;
  const std::string path = (dir_ / "out.txt").string();

  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = kLimit;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  for (unsigned workers : {1u, 2u, 3u, 8u}) {
    for (std::size_t chunk_lines : {std::size_t{2048}, std::size_t{5}}) {
      ThreadSettings threads = output_threads(workers);
      threads.output_chunk_lines = chunk_lines;
      within_seconds(60, [&] {
        try {
          OutputStream out(100, path);
          write_reals(out, values.data(), values.size(), threads);
          out.close();
          ADD_FAILURE() << "no failure with " << workers << " workers";
        } catch (const IoFailure& f) {
          EXPECT_EQ(f.number, kWriteError);
          EXPECT_EQ(f.stream, 100);
          EXPECT_EQ(f.sys_errno, EFBIG);
        }
      });
      std::ifstream in(path, std::ios::binary);
      const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_TRUE(kept == lines.substr(0, kLimit))
          << workers << " workers, chunks of " << chunk_lines << " lines: " << kept.size()
          << " bytes";
    }
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);
}

}  // namespace
}  // namespace vox
