#pragma once
// The ways a run ends. Nothing deep in the program calls exit or prints the
// ending: every ending is thrown, and the program catches it once, reports
// it and returns its status.
#include <new>
#include <string>
#include <string_view>

namespace vox {

// Numbers of the fatal input/output failures; each is also the exit status.
enum FailureNumber : int {
  kPermissionDenied = 9,
  kEndOfFile = 24,
  kFileNotFound = 29,
  kOpenFailure = 30,
  kWriteError = 38,
  kReadError = 39,
  kFileNameError = 43,
  kSyntaxError = 59,
  kConversionError = 64,
  kRecordOverflow = 66,
};

// Stream numbers named in failure reports.
enum StreamNumber : int {
  kDensityStream = 10,
  kPotcarStream = 20,
  kPlaneStream = 30,
  kViewerStream = 100,
};

// Exit statuses of the endings that are not input/output failures.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;     // missing input, failed allocation, bad input
inline constexpr int kExitUsageError = 2;  // an argument-error block

// The run ends with status 1 after the console record "ERROR: " + message
// and a blank record: a missing input file, or input that the program
// refuses before it touches any output.
struct InputRefusal {
  std::string message;
};

// The run ends with status 1 after "Failed to allocate data!" on standard
// error, as for any memory the program cannot have.
struct AllocationFailure : std::bad_alloc {};

// A fatal input/output failure. `sys_errno` is the operating system's error
// number when the system refused the operation, 0 when the program itself
// found the fault (end of file, a malformed number, an overflowing record).
struct IoFailure {
  int number;
  int stream;
  std::string file;  // absolute path, or the name of a text held in memory
  int sys_errno;
};

// Ends the run with an InputRefusal.
[[noreturn]] void stop_with_error(std::string message);

// Ends the run with an AllocationFailure.
[[noreturn]] void fail_allocation();

// The failure number for a file the system refused to open for reading: 29
// a missing file, 9 a refused access, 43 a path the system rejects, 30
// anything else.
int open_failure_number(int sys_errno);

// The failure number for a file the system refused to open for writing: 9 a
// refused access (to the file or its directory, or a read-only file
// system), 43 a path the system rejects, 30 anything else, a directory of
// that name or a missing directory on the way among them (29 is for inputs
// only).
int write_open_failure_number(int sys_errno);

// Ends the run with a fatal failure report.
[[noreturn]] void fail(int number, int stream, std::string file, int sys_errno = 0);

// The lines of a failure report, each ending in a line feed: the system's
// description first when the system refused, then the "severe" line.
std::string failure_report(const IoFailure& failure);

// The one-line report, ending in a line feed, of a failure that none of the
// endings above covers (a fault of the program itself).
std::string unexpected_failure_report(std::string_view what);

}  // namespace vox
