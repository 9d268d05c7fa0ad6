#include "app/program.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "app/operations.hpp"
#include "app/run_context.hpp"
#include "app/usage.hpp"
#include "system/arithmetic_mode.hpp"
#include "system/failure.hpp"
#include "system/text.hpp"
#include "text_io/fixed_format.hpp"
#include "text_io/freeform_writer.hpp"
#include "text_io/output_stream.hpp"

namespace vox {

namespace {

// The allocation-failure line, line feed included, and its text.
constexpr char kAllocationLine[] = "Failed to allocate data!\n";
constexpr std::string_view kAllocationMessage(kAllocationLine, sizeof kAllocationLine - 2);

// Descriptors 0 to 2 open for the run: one that the process was started
// without is opened on /dev/null, so that no file the run opens takes its
// number (console lines would land in it).
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free descriptor: this one, as those below it
    // are open by now.
    if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) < 0) return;
  }
}

// A signal ignored while it lives; the disposition found before is restored
// when it goes. The program ignores two:
// - SIGPIPE: a write to a console whose reader has gone then fails and is
//   dropped like any failed console write, and the run completes its files;
//   a write to an output file that is a pipe whose reader has gone ends the
//   run with the write failure.
// - SIGXFSZ: a write beyond the process's file-size limit then fails with
//   EFBIG instead of killing the process, and the run ends with the write
//   failure like any refused write, the bytes before the limit kept in the
//   file.
class SignalIgnored {
 public:
  explicit SignalIgnored(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    restore_ = ::sigaction(signal_, &ignore, &saved_) == 0;
  }
  ~SignalIgnored() {
    if (restore_) ::sigaction(signal_, &saved_, nullptr);
  }
  SignalIgnored(const SignalIgnored&) = delete;
  SignalIgnored& operator=(const SignalIgnored&) = delete;

 private:
  int signal_;
  struct sigaction saved_ {};
  bool restore_ = false;
};

void banner(OutputStream& con) {
  write_texts(con, {});
  write_texts(con, {"V O X M I L L"});
  write_texts(
      con, {sizeof(void*) == 8 ? "Version 2.0 64-bit GNU/Linux" : "Version 2.0 32-bit GNU/Linux"});
  write_texts(con, {"Release: 2026-12-14 12:00 UTC"});
  write_texts(con, {});
  write_texts(con, {"Post-processing of VASP charge-density files"});
  write_texts(con, {"Written by the voxmill developers"});
  write_texts(con, {"Bugs report to: voxmill-bugs@voxmill.invalid"});
  write_texts(con, {});
}

std::optional<RunMode> option_mode(std::string_view word) {
  if (word == "-h") return RunMode::Help;
  if (word == "-i") return RunMode::PlaneAverage;
  if (word == "-x") return RunMode::SplitUpDown;
  if (word == "-c") return RunMode::ChargeDensity;
  if (word == "-s") return RunMode::SpinDensity;
  if (word == "-dc") return RunMode::ChargeDifference;
  if (word == "-ds") return RunMode::SpinDifference;
  return std::nullopt;
}

std::string_view title(RunMode mode) {
  switch (mode) {
    case RunMode::PlaneAverage:
      return "Get charge density on a plane";
    case RunMode::SplitUpDown:
      return "Split charge density";
    case RunMode::ChargeDensity:
      return "Get charge density";
    case RunMode::SpinDensity:
      return "Get spin density";
    case RunMode::ChargeDifference:
      return "Get charge density difference";
    case RunMode::SpinDifference:
      return "Get spin density difference";
    case RunMode::Help:
      break;
  }
  return "";
}

// User plus system CPU seconds of the process; 0 when the system refuses.
double cpu_seconds() {
  struct rusage ru;
  if (::getrusage(RUSAGE_SELF, &ru) != 0) return 0.0;
  double whole = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec);
  double micro = static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  return whole + micro / 1000000.0;
}

// The command line examined: the block printed for an unusable one, or the
// mode to run. Returns the exit status when the run ends here.
std::optional<int> examine(OutputStream& con, const std::vector<std::string>& args, RunMode& mode) {
  if (args.empty()) {
    noarg(con);
    return kExitUsageError;
  }
  std::optional<RunMode> m = option_mode(trim_right(args[0]));
  if (!m) {
    incorarg(con);
    return kExitUsageError;
  }
  const std::size_t count = args.size();
  if (*m == RunMode::Help) {
    if (count > 1) {
      manarg(con);
      return kExitUsageError;
    }
    help(con);
    return kExitSuccess;
  }
  // The option and its files: one file, or the full system and two parts.
  const bool difference = *m == RunMode::ChargeDifference || *m == RunMode::SpinDifference;
  const std::size_t wanted = difference ? 4 : 2;
  if (count < wanted) {
    nofile(con);
    return kExitUsageError;
  }
  if (count > wanted) {
    manarg(con);
    return kExitUsageError;
  }
  mode = *m;
  return std::nullopt;
}

int run_operation(RunContext& run, RunMode mode, const std::vector<std::string>& args) {
  OutputStream& con = run.console;
  const double TSTART = cpu_seconds();
  write_texts(con, {title(mode)});
  FileNames names;
  names.FNAME = args[1];
  if (mode == RunMode::ChargeDifference || mode == RunMode::SpinDifference) {
    names.FNAME1 = args[2];
    names.FNAME2 = args[3];
  }
  run_mode(run, mode, names);
  const double TEND = cpu_seconds();
  write_texts(con, {});
  write_line(con, "(1X,A14,F8.3)", {"CPU time (s): ", TEND - TSTART});
  write_texts(con, {"D O N E! S U C C E S S F U L L Y"});
  write_texts(con, {});
  return kExitSuccess;
}

}  // namespace

int run_program(const std::vector<std::string>& args, OutputStream& console, OutputStream& error) {
  open_standard_descriptors();
  const SignalIgnored broken_pipes(SIGPIPE);
  const SignalIgnored file_size_limit(SIGXFSZ);
  const ArithmeticMode arithmetic;
  try {
    RunContext run{console, {}, ThreadSettings::for_this_process(), {}};
    run.threads.scratch = &run.scratch;
    banner(console);
    RunMode mode = RunMode::Help;
    if (std::optional<int> status = examine(console, args, mode)) return *status;
    return run_operation(run, mode, args);
  } catch (const InputRefusal& refusal) {
    write_texts(console, {"ERROR: " + refusal.message});
    write_texts(console, {});
    return kExitFailure;
  } catch (const IoFailure& failure) {
    error.lines(failure_report(failure));
    return failure.number;
  } catch (const std::bad_alloc&) {
    // A size allocate_doubles refused, or storage outside it (the header's
    // lists, the streams' buffers) that could not be had.
    error.line(kAllocationMessage);
    return kExitFailure;
  } catch (const std::length_error&) {
    // A container that cannot grow to the size the input asks for.
    error.line(kAllocationMessage);
    return kExitFailure;
  } catch (const std::exception& e) {
    error.lines(unexpected_failure_report(e.what()));
    return kExitFailure;
  } catch (...) {
    error.lines(unexpected_failure_report("unknown exception"));
    return kExitFailure;
  }
}

int program_main(int argc, const char* const* argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    OutputStream console = OutputStream::console(STDOUT_FILENO);
    OutputStream error = OutputStream::console(STDERR_FILENO);
    return run_program(args, console, error);
  } catch (const std::bad_alloc&) {
    // Memory refused while the arguments or the two streams were built, or
    // while run_program made the report of another failure: the line goes
    // out with no stream, the same bytes as error.line(kAllocationMessage).
    write_to_console(STDERR_FILENO, {kAllocationLine, sizeof kAllocationLine - 1});
    return kExitFailure;
  }
}

}  // namespace vox
