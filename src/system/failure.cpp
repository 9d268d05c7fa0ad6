/*
 * Turns failure codes into the exceptions that end a run and into the text that reports them. The
 * fail functions only throw. The two report functions only build strings, each line starting with
 * the "voxmill: " prefix and ending in a line feed.
 */
#include "system/failure.hpp"

#include <cerrno>
#include <cstring>

namespace vox {

namespace {

constexpr std::string_view kReportPrefix = "voxmill: ";

// Any number outside the enum, such as 0, falls to the generic default text.
std::string_view failure_message(int number) {
  switch (number) {
    case kPermissionDenied:
      return "permission to access file denied";
    case kEndOfFile:
      return "end-of-file during read";
    case kFileNotFound:
      return "file not found";
    case kOpenFailure:
      return "open failure";
    case kWriteError:
      return "error during write";
    case kReadError:
      return "error during read";
    case kFileNameError:
      return "file name specification error";
    case kSyntaxError:
      return "syntax error in free-form input";
    case kConversionError:
      return "input conversion error";
    case kRecordOverflow:
      return "output statement overflows record";
    default:
      return "input/output failure";
  }
}

}  // namespace

int write_open_failure_number(int sys_errno) {
  switch (sys_errno) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENAMETOOLONG:
    case ENOTDIR:
    case ELOOP:
      return kFileNameError;
    default:
      return kOpenFailure;  // a directory where a file belongs among them
  }
}

// Only reads can report 29; every other errno goes through the write mapping, so EACCES still
// gives 9.
int open_failure_number(int sys_errno) {
  return sys_errno == ENOENT ? kFileNotFound : write_open_failure_number(sys_errno);
}

void stop_with_error(std::string message) { throw InputRefusal{std::move(message)}; }

void fail_allocation() { throw AllocationFailure{}; }

void fail(int number, int stream, std::string file, int sys_errno) {
  throw IoFailure{number, stream, std::move(file), sys_errno};
}

std::string failure_report(const IoFailure& f) {
  std::string out;
  // A zero errno means the program found the fault itself, so no system line is written.
  if (f.sys_errno != 0) {
    out += kReportPrefix;
    out += std::strerror(f.sys_errno);
    out += '\n';
  }
  out += kReportPrefix;
  out += "severe (";
  out += std::to_string(f.number);
  out += "): ";
  out += failure_message(f.number);
  // For {30, 100, "/a/x.vasp", EISDIR} the second line reads "voxmill: severe (30): open failure,
  // unit 100, file /a/x.vasp"; an overflow names the in-memory text and no unit.
  if (f.number == kRecordOverflow) {
    out += ", internal text ";
  } else {
    out += ", unit ";
    out += std::to_string(f.stream);
    out += ", file ";
  }
  out += f.file;
  out += '\n';
  return out;
}

std::string unexpected_failure_report(std::string_view what) {
  std::string out(kReportPrefix);
  out += "unexpected failure: ";
  out += what;
  out += '\n';
  return out;
}

}  // namespace vox
