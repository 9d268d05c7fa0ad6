/*
 * Gives the end-to-end tests a scratch directory per test, reads the program path, runner words,
 * word size and fixture location from the environment or build settings, and runs the program as a
 * child process. run_voxmill builds the command from wrapper, runner, program and arguments,
 * starts it with posix_spawnp on pipes, reads both pipes with drain until end of file or the
 * deadline, then reaps the child and records how it ended. The expected-text helpers build console
 * records and the banner, and SameText turns a mismatch into a located, quoted line diff from
 * split_lines and diff_lines.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>

// The process environment, which child_environment copies as the base of every child's
// environment.
extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Only an unset variable yields the fallback; a variable set to the empty string gives an empty
// string.
std::string env_or(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string(fallback);
}

// Only spaces and tabs separate words, runs of them count as one, and blanks at either end give no
// word, so "  qemu-i386\t-L x " becomes {"qemu-i386", "-L", "x"} and empty text gives no words.
std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The error number comes as an argument so that a caller can save errno before other calls that
// may change it, as the second pipe2 failure does.
[[noreturn]] void throw_errno(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// Makes every directory below `root` writable and searchable again, so that
// a test that took permissions away cannot stop the removal.
void restore_owner_access(const fs::path& root) {
  // All errors are ignored, and owner bits are only added, never taken away.
  std::error_code ec;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  // Access to a directory is restored when the iterator reaches it, before the next increment
  // descends into it, so every level below becomes readable in turn.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Symlinked directories are skipped so that permissions outside the tree are never changed;
    // files need no change because removal depends only on their directory's permissions.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

// The environment of the child: ours, with the requested changes.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : options.env) {
    std::string prefix = name + "=";
    // The prefix includes '=', so changing PATH leaves PATHEXT alone, and every duplicate entry of
    // the name goes; a nullopt value then leaves the variable removed.
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (value) env.push_back(prefix + *value);
  }
  return env;
}

// The pointers point into `words`, which must outlive the result and not be resized; the trailing
// null ends the array as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (auto& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes (a descriptor of -1 stands for none) until the child
// closes them or the deadline passes. Returns false on timeout.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline) {
  // poll ignores entries with a negative descriptor, so a -1 passed in behaves as a pipe that is
  // already closed.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = (out_fd >= 0 ? 1 : 0) + (err_fd >= 0 ? 1 : 0);
  char buffer[65536];
  while (open_count > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Returns false once the deadline passes, even while the child is still writing.
    if (left.count() <= 0) return false;
    // Each wait is capped at one second so that the deadline is checked again at least that often.
    int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw_errno("poll", errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // One read per ready pipe per round; a hang-up also wakes poll, and read then returns 0 once
      // the buffer is empty.
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

// Bytes of 0x80 and above pass through unchanged; other control bytes and DEL become two hex
// digits, so byte 0x01 gives \x01 from c >> 4 == 0 and c & 15 == 1.
std::string quote_line(std::string_view line) {
  std::string q = "\"";
  for (char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        q += "\\\"";
        break;
      case '\\':
        q += "\\\\";
        break;
      case '\t':
        q += "\\t";
        break;
      case '\r':
        q += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static const char* hex = "0123456789abcdef";
          q += "\\x";
          q += hex[c >> 4];
          q += hex[c & 15];
        } else {
          q += static_cast<char>(c);
        }
    }
  }
  q += '"';
  return q;
}

struct Lines {
  std::vector<std::string_view> lines;
  bool final_newline = true;  // false when the text ends inside a line
};

// "a\nb" gives {"a", "b"} with final_newline false, "a\n" gives {"a"} with it true, and empty text
// gives no lines; the views point into `text`.
Lines split_lines(std::string_view text) {
  Lines result;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      result.lines.push_back(text.substr(start));
      result.final_newline = false;
      break;
    }
    result.lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

enum class Op { kKeep, kRemove, kAdd };
struct Edit {
  Op op;
  std::size_t expected_line;  // index into expected (kKeep, kRemove)
  std::size_t actual_line;    // index into actual (kKeep, kAdd)
};

// Line diff by longest common subsequence; for texts too large for the
// table, a line-by-line pairing.
std::vector<Edit> diff_lines(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<Edit> edits;
  if (static_cast<double>(n + 1) * static_cast<double>(m + 1) > 4.0e6) {
    std::size_t i = 0;
    for (; i < std::min(n, m); ++i) {
      if (a[i] == b[i]) {
        edits.push_back({Op::kKeep, i, i});
      } else {
        edits.push_back({Op::kRemove, i, i});
        edits.push_back({Op::kAdd, i, i});
      }
    }
    for (std::size_t k = i; k < n; ++k) edits.push_back({Op::kRemove, k, m});
    for (std::size_t k = i; k < m; ++k) edits.push_back({Op::kAdd, n, k});
    return edits;
  }
  // lcs[i][j]: length of the common subsequence of a[i..] and b[j..].
  std::vector<std::uint32_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return lcs[i * (m + 1) + j]; };
  // The `i-- > 0` form counts an unsigned index down to 0, filling the table from the ends of both
  // texts.
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::size_t i = 0, j = 0;
  // A removal is preferred whenever skipping a[i] keeps the common subsequence as long, so in a
  // changed block removals come before additions; for a = {x, y} and b = {y}, at(1,0) = 1 >=
  // at(0,1) = 0, so x is removed and then y kept.
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      edits.push_back({Op::kKeep, i++, j++});
    } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
      edits.push_back({Op::kRemove, i++, j});
    } else {
      edits.push_back({Op::kAdd, i, j++});
    }
  }
  return edits;
}

}  // namespace

// --- TempDir ---------------------------------------------------------------

TempDir::TempDir() {
  // mkdtemp replaces the Xs in place, so `pattern` then names the directory it created.
  std::string pattern = (fs::temp_directory_path() / "voxmill-e2e-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw_errno("mkdtemp " + pattern, errno);
  // canonical resolves any symlink in the temporary directory's path, so the stored path matches
  // what the child finds as its current directory.
  path_ = fs::canonical(pattern);
}

// Access is restored before removal, and errors are swallowed so the destructor never throws.
TempDir::~TempDir() {
  restore_owner_access(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::file(std::string_view name) const { return path_ / fs::path(name); }

// The stream is closed before the check so that a failure while flushing is reported too.
void TempDir::write(std::string_view name, std::string_view contents) const {
  std::ofstream f(file(name), std::ios::binary | std::ios::trunc);
  f.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  f.close();
  if (!f) throw std::runtime_error("cannot write " + file(name).string());
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream f(file(name), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + file(name).string());
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ec;
  // symlink_status makes a dangling symlink count as an existing entry.
  return fs::exists(fs::symlink_status(file(name), ec));
}

// An empty `as` keeps only the fixture's file name, dropping its folders.
void TempDir::copy_fixture(std::string_view fixture, std::string_view as) const {
  write(as.empty() ? fs::path(fixture).filename().string() : std::string(as),
        read_fixture(fixture));
}

// Sorted so that the golden test can compare the listing with a sorted list of expected names.
std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// --- Configuration ---------------------------------------------------------

fs::path program_path() {
#ifdef VOXMILL_DEFAULT_BIN
  std::string fallback = VOXMILL_DEFAULT_BIN;
#else
  std::string fallback;
#endif
  // VOXMILL_BIN overrides the build default; when both are missing or empty, this throws.
  std::string bin = env_or("VOXMILL_BIN", fallback);
  if (bin.empty()) throw std::runtime_error("VOXMILL_BIN is not set");
  // The child runs in another directory: a relative name must not follow it.
  return fs::absolute(bin);
}

std::vector<std::string> runner_prefix() { return split_blanks(env_or("VOXMILL_RUNNER", "")); }

// Any other value, even "64" with a blank, throws rather than falling back.
int expected_bits() {
  std::string bits = env_or("VOXMILL_BITS", "64");
  if (bits == "32") return 32;
  if (bits == "64") return 64;
  throw std::runtime_error("VOXMILL_BITS must be 32 or 64, not \"" + bits + "\"");
}

fs::path fixture_path(std::string_view name) {
#ifdef VOXMILL_FIXTURES
  return fs::path(VOXMILL_FIXTURES) / fs::path(name);
#else
  // This relative fallback is resolved against the test process's current directory.
  return fs::path("tests/fixtures") / fs::path(name);
#endif
}

std::string read_fixture(std::string_view name) {
  std::ifstream f(fixture_path(name), std::ios::binary);
  if (!f) throw std::runtime_error("cannot read fixture " + fixture_path(name).string());
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// --- Wrapping programs and an unprivileged user ----------------------------

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view dirs = path;
  while (!dirs.empty()) {
    std::size_t colon = dirs.find(':');
    // An empty PATH entry makes the candidate the bare name, which access checks against the
    // current directory.
    fs::path candidate = fs::path(dirs.substr(0, colon)) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
  }
  return false;
}

fs::path copy_program(const TempDir& bin_dir, std::string_view name) {
  fs::path target = bin_dir.file(name);
  // copy_file fails with an exception when the target already exists, so each name can be copied
  // once per directory.
  fs::copy_file(program_path(), target);
  fs::permissions(target, fs::perms(0755));
  // mkdtemp creates its directory for the owner only, so the directory must also open up before
  // another user can reach the copy.
  fs::permissions(bin_dir.path(), fs::perms(0755));
  return target;
}

bool prepare_unprivileged_run(RunOptions& options, const TempDir& bin_dir, const TempDir& dir,
                              fs::perms dir_mode) {
  // Only root gets the wrapper and the copied program; the directory mode is set in either case.
  if (::geteuid() == 0) {
    if (!on_path("setpriv")) return false;
    options.wrapper = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    options.program = copy_program(bin_dir, "voxmill");
  }
  fs::permissions(dir.path(), dir_mode);
  return true;
}

// --- Running ---------------------------------------------------------------

RunResult run_voxmill(const std::vector<std::string>& args, const TempDir& dir,
                      const RunOptions& options) {
  // Order is wrapper, runner, program, arguments, e.g. as root with VOXMILL_RUNNER="qemu-i386":
  // setpriv --reuid=65534 --regid=65534 --clear-groups qemu-i386 <bin>/voxmill -c CHGCAR.
  RunResult result;
  result.command = options.wrapper;
  for (auto& w : runner_prefix()) result.command.push_back(std::move(w));
  result.command.push_back(options.program ? fs::absolute(*options.program).string()
                                           : program_path().string());
  result.command.insert(result.command.end(), args.begin(), args.end());

  // A copy, because `pointers` needs writable strings while result.command must stay as reported.
  std::vector<std::string> argv_words = result.command;
  std::vector<std::string> env_words = child_environment(options);
  std::vector<char*> argv = pointers(argv_words);
  std::vector<char*> envp = pointers(env_words);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies on descriptors 1 and
  // 2 drop that flag, so only they survive exec, and drain sees end of file when the child closes
  // them.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw_errno("pipe", errno);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    throw_errno("pipe", e);
  }

  // Standard output that the harness does not read: its read end goes
  // before the child starts.
  int out_read = out_pipe[0];
  // For ReaderGone the read end closes here, before the spawn, so the child's first write already
  // finds no reader.
  if (options.stdout_mode != RunOptions::Stdout::Read) {
    ::close(out_pipe[0]);
    out_read = -1;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.stdout_mode == RunOptions::Stdout::Closed) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  }
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // An empty mask and default actions for SIGPIPE and SIGXFSZ make the child behave the same
  // whatever this process blocks or ignores.
  sigset_t no_signals, default_signals;
  sigemptyset(&no_signals);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  sigaddset(&default_signals, SIGXFSZ);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  // posix_spawnp searches PATH when argv[0] has no slash, as for "setpriv"; it returns an error
  // number rather than setting errno.
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  auto close_reads = [&] {
    if (out_read >= 0) ::close(out_read);
    ::close(err_pipe[0]);
  };
  // The write ends are already closed, so only the read ends remain to release before throwing.
  if (rc != 0) {
    close_reads();
    throw_errno("cannot start " + result.command.front(), rc);
  }

  bool finished = false;
  // If drain throws, the child is killed and reaped before the exception goes on, leaving no
  // running or unreaped process.
  try {
    finished = drain(out_read, err_pipe[0], result.out, result.err,
                     std::chrono::steady_clock::now() + options.timeout);
  } catch (...) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    close_reads();
    throw;
  }
  close_reads();
  // After a timeout the child is killed here and reaped by the loop below; `signaled` then stays
  // false because the harness sent the signal.
  if (!finished) {
    ::kill(pid, SIGKILL);
    result.timed_out = true;
  }

  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid", errno);
  }
  // `status` keeps -1 when the child ended by a signal.
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signaled = !result.timed_out;
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

// Command words and each line of standard error are quoted, so blanks and control bytes show.
std::ostream& operator<<(std::ostream& os, const RunResult& r) {
  os << "command:";
  for (const auto& w : r.command) os << ' ' << quote_line(w);
  os << "\nended: ";
  if (r.timed_out) {
    os << "killed after the timeout";
  } else if (r.signaled) {
    os << "killed by signal " << r.signal << " (" << ::strsignal(r.signal) << ")";
  } else {
    os << "exit status " << r.status;
  }
  os << "\nstandard error:";
  if (r.err.empty()) {
    os << " (empty)";
  } else {
    for (auto line : split_lines(r.err).lines) os << "\n  " << quote_line(line);
  }
  return os << '\n';
}

testing::AssertionResult ExitedWith(const RunResult& r, int code) {
  if (r.exited_with(code)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "expected exit status " << code << "\n" << r;
}

// --- Expected text ---------------------------------------------------------

std::string record(std::string_view text) {
  // record("a") is " a\n", and record("") equals blank_record(), so an empty text in records gives
  // a blank record.
  std::string line = " ";
  line += text;
  line += '\n';
  return line;
}

std::string blank_record() { return " \n"; }

std::string records(std::initializer_list<std::string_view> texts) {
  std::string out;
  for (auto t : texts) out += record(t);
  return out;
}

// The version text follows VOXMILL_BITS; every other line is fixed.
std::string banner() {
  return records({
      "",
      "V O X M I L L",
      expected_bits() == 32 ? "Version 2.0 32-bit GNU/Linux" : "Version 2.0 64-bit GNU/Linux",
      "Release: 2026-12-14 12:00 UTC",
      "",
      "Post-processing of VASP charge-density files",
      "Written by the voxmill developers",
      "Bugs report to: voxmill-bugs@voxmill.invalid",
      "",
  });
}

std::string mask_cpu_time(const std::string& out) {
  // The value field matches F8.3 with a value of 0 or more, such as "   0.125" or "1234.567"; a
  // minus sign or a wider number does not match and stays visible, and only the first such line is
  // replaced, keeping its line feeds.
  static const std::regex kCpuLine(R"(\n CPU time \(s\): [ 0-9]{3}[0-9]\.[0-9]{3}\n)");
  return std::regex_replace(out, kCpuLine, std::string("\n") + kCpuPlaceholder,
                            std::regex_constants::format_first_only);
}

// --- Comparing texts -------------------------------------------------------

testing::AssertionResult SameText(const char* expected_expr, const char* actual_expr,
                                  std::string_view expected, std::string_view actual) {
  if (expected == actual) return testing::AssertionSuccess();

  Lines a = split_lines(expected), b = split_lines(actual);
  std::ostringstream msg;
  msg << actual_expr << " differs from " << expected_expr << " (" << expected.size()
      << " bytes expected, " << actual.size() << " bytes actual)\n";

  std::size_t first = 0;
  while (first < expected.size() && first < actual.size() && expected[first] == actual[first]) {
    ++first;
  }
  std::string_view before = expected.substr(0, first);
  std::size_t line = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  std::size_t column = first - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
  msg << "first difference at line " << line + 1 << ", column " << column << "\n";

  std::vector<Edit> edits = diff_lines(a.lines, b.lines);
  // Context counts edits rather than lines: each change marks the three edits before and after it
  // for display.
  constexpr std::size_t kContext = 3;
  std::vector<bool> show(edits.size(), false);
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (edits[k].op == Op::kKeep) continue;
    std::size_t lo = k >= kContext ? k - kContext : 0;
    std::size_t hi = std::min(edits.size(), k + kContext + 1);
    for (std::size_t s = lo; s < hi; ++s) show[s] = true;
  }
  msg << "diff (- expected, + actual; line numbers of expected / actual):\n";
  // A run of hidden edits prints one "...", including a run at the end.
  bool gap = false;
  for (std::size_t k = 0; k < edits.size(); ++k) {
    if (!show[k]) {
      gap = true;
      continue;
    }
    if (gap) msg << "  ...\n";
    gap = false;
    const Edit& e = edits[k];
    switch (e.op) {
      case Op::kKeep:
        msg << "  " << e.expected_line + 1 << '/' << e.actual_line + 1 << "   "
            << quote_line(a.lines[e.expected_line]) << '\n';
        break;
      case Op::kRemove:
        msg << "  " << e.expected_line + 1 << "/-  - " << quote_line(a.lines[e.expected_line])
            << '\n';
        break;
      case Op::kAdd:
        msg << "  -/" << e.actual_line + 1 << "  + " << quote_line(b.lines[e.actual_line]) << '\n';
        break;
    }
  }
  if (gap) msg << "  ...\n";
  // Missing final line feeds are reported only when the two texts differ in this respect.
  if (a.final_newline != b.final_newline) {
    msg << (a.final_newline ? "actual" : "expected") << " text does not end with a line feed\n";
  }
  return testing::AssertionFailure() << msg.str();
}

}  // namespace e2e
