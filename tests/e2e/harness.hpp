#pragma once
// End-to-end test harness: runs the built program as a child process in a
// fresh directory and captures what it prints and how it ends.
//
// The program comes from VOXMILL_BIN (default: the voxmill built with these
// tests), started through the runner named by VOXMILL_RUNNER when set (for
// instance "qemu-i386" for the i386 build; split on blanks). VOXMILL_BITS
// (32 or 64, default 64) names the word size the banner must show.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// clang names its sanitizers through __has_feature, GCC through macros.
#if defined(__has_feature)
#define VOXMILL_HAS_FEATURE(name) __has_feature(name)
#else
#define VOXMILL_HAS_FEATURE(name) 0
#endif

namespace e2e {

// Whether this test program was built with AddressSanitizer: the program
// under test then is too (both come from the same build), and its shadow
// memory adds to its peak resident size.
#if defined(__SANITIZE_ADDRESS__) || VOXMILL_HAS_FEATURE(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// Whether the program under test was built with ThreadSanitizer, which
// keeps shadow memory for every byte the program allocates, touched or not.
#if defined(__SANITIZE_THREAD__) || VOXMILL_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitized = true;
#else
inline constexpr bool kThreadSanitized = false;
#endif

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes. Its path is canonical, so it is the
// path the program finds as its current directory.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The absolute path of an entry of the directory.
  std::filesystem::path file(std::string_view name) const;

  // Creates or replaces a file with exactly these bytes.
  void write(std::string_view name, std::string_view contents) const;
  // The whole contents of a file; throws when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // Copies tests/fixtures/<fixture> into the directory, as `as` when given.
  void copy_fixture(std::string_view fixture, std::string_view as = {}) const;
  // Names of the entries of the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::filesystem::path path_;
};

struct RunOptions {
  // Environment changes for the child: a value sets the variable, nullopt
  // removes it. Everything else is inherited.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  // Words put in front of the whole command, before the runner (for example
  // setpriv and its options).
  std::vector<std::string> wrapper;
  // Runs this program in place of the one under test (same runner).
  std::optional<std::filesystem::path> program;
  // Standard output of the child: a pipe that the harness reads into
  // RunResult::out (the default); closed from the start; or a pipe whose
  // reader is gone before the child starts, so that every write to it fails
  // (and raises SIGPIPE, whose default action ends a process).
  enum class Stdout { Read, Closed, ReaderGone };
  Stdout stdout_mode = Stdout::Read;
  std::chrono::seconds timeout{180};
};

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status when the child exited
  bool signaled = false;
  int signal = 0;                    // the signal that ended the child
  bool timed_out = false;            // killed by the harness after the timeout
  std::vector<std::string> command;  // the command line that was run

  bool exited_with(int code) const { return !signaled && !timed_out && status == code; }
};

// How the run ended, the command and its standard error; for failure messages.
std::ostream& operator<<(std::ostream& os, const RunResult& r);

// Runs the program under test with `args` in `dir` (its current directory).
// Standard input is /dev/null; SIGPIPE and SIGXFSZ have their default
// actions. Throws std::runtime_error when the child cannot be started at all.
RunResult run_voxmill(const std::vector<std::string>& args, const TempDir& dir,
                      const RunOptions& options = {});

// Whether an executable file of this name stands in a directory of PATH.
bool on_path(std::string_view program);

// Copies the program under test into `bin_dir` as `name`; the copy and the
// directory become readable and executable by every user. Returns the copy.
std::filesystem::path copy_program(const TempDir& bin_dir, std::string_view name);

// Prepares a run that permissions apply to, in `dir` given the mode
// `dir_mode`. Root passes every permission check, so when the tests run as
// root, `options` are set up to run the program as the unprivileged user and
// group 65534, without supplementary groups (through setpriv), from a copy in
// `bin_dir` that this user may execute; `dir` is then owned by root and the
// "others" bits of `dir_mode` are what the program meets. As any other user
// the program runs as that user, the owner of `dir`. Returns false, changing
// nothing, when running as root and setpriv is not on the path: the test
// then skips.
bool prepare_unprivileged_run(RunOptions& options, const TempDir& bin_dir, const TempDir& dir,
                              std::filesystem::perms dir_mode);

// The program under test (absolute) and the runner words.
std::filesystem::path program_path();
std::vector<std::string> runner_prefix();
// 32 or 64, from VOXMILL_BITS.
int expected_bits();

std::filesystem::path fixture_path(std::string_view name);
std::string read_fixture(std::string_view name);

// Expected console text. A free-form record of one short text is a blank,
// the text and a line feed; a record without items is a blank and a line
// feed.
std::string record(std::string_view text);
std::string blank_record();
// Joins records: records({"a", "", "b"}) == record("a") + blank_record() + record("b").
std::string records(std::initializer_list<std::string_view> texts);
// The nine banner records, with the version line for expected_bits().
std::string banner();

// The CPU-time line holds a measured value. Expected consoles (and the golden
// files) hold this line in its place.
inline constexpr char kCpuPlaceholder[] = " CPU time (s): <seconds>\n";
// The console with its CPU-time line, `(1X,A14,F8.3)` with a value of 0 or
// more, replaced by kCpuPlaceholder; anything else is left for the
// comparison to show.
std::string mask_cpu_time(const std::string& out);

// Compares two whole texts line by line; on a difference it shows a diff of
// the lines (quoted, so blanks at either end are visible) and where the
// first difference is. Use through EXPECT_SAME_TEXT / ASSERT_SAME_TEXT.
testing::AssertionResult SameText(const char* expected_expr, const char* actual_expr,
                                  std::string_view expected, std::string_view actual);

// Passes when the run exited normally with `code`; otherwise names how it
// ended and shows its standard error.
testing::AssertionResult ExitedWith(const RunResult& r, int code);

}  // namespace e2e

#define EXPECT_SAME_TEXT(expected, actual) EXPECT_PRED_FORMAT2(::e2e::SameText, expected, actual)
#define ASSERT_SAME_TEXT(expected, actual) ASSERT_PRED_FORMAT2(::e2e::SameText, expected, actual)
