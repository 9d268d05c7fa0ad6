/*
 * Sets up each fuzz target's process once and gives the targets their file and failure helpers.
 * init_process sends standard output to /dev/null, makes a scratch directory that is removed at
 * exit, and remembers the starting directory. It also adds an artifact prefix to the arguments
 * when none was given. InScratch enters the scratch directory and returns to the starting one, so
 * it needs init_process to have run first. The file helpers abort on any system failure, as do
 * broken and traces_differ after reporting.
 */
#include "fuzz_support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace fuzz {

namespace {

std::string g_scratch;
// Kept as a descriptor so the InScratch destructor can return with fchdir while the working
// directory is the scratch one.
int g_start_dir = -1;
// g_argv and g_artifact_flag must live as long as the process, because the fuzzer keeps using the
// pointers inserted into argv.
std::vector<char*> g_argv;
std::string g_artifact_flag;

void remove_scratch() {
  if (g_scratch.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(g_scratch, ec);
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "fuzz set-up: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

}  // namespace

void init_process(int* argc, char*** argv) {
  int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) die("/dev/null as standard output");
  ::close(null_fd);

  std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  pattern += "/voxmill-fuzz-XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the directory's name.
  if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  g_scratch = pattern;
  std::atexit(remove_scratch);
  g_start_dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_start_dir < 0) die("open the start directory");

  bool has_prefix = false;
  for (int i = 1; i < *argc; ++i) {
    if (std::string_view((*argv)[i]).starts_with("-artifact_prefix=")) has_prefix = true;
  }
  if (!has_prefix) {
    // The current path is taken before any chdir into scratch, so artifacts land in the starting
    // directory rather than in the scratch one that is removed at exit.
    g_artifact_flag = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
    g_argv.assign(*argv, *argv + *argc);
    // Inserted just after argv[0]; the trailing null keeps argv terminated but is not counted in
    // argc.
    g_argv.insert(g_argv.begin() + 1, g_artifact_flag.data());
    g_argv.push_back(nullptr);
    *argv = g_argv.data();
    *argc += 1;
  }
}

InScratch::InScratch() {
  if (::chdir(g_scratch.c_str()) != 0) die("chdir to the scratch directory");
}

InScratch::~InScratch() {
  if (::fchdir(g_start_dir) != 0) die("chdir back");
}

void write_file(const std::string& name, std::string_view bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) die("open for writing");
  // write may take only part of the bytes, so the loop resumes with the rest and retries on EINTR.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      die("write");
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string read_file(const std::string& name) {
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open for reading");
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      die("read");
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string crlf_line_ends(std::string_view text) {
  std::string out;
  for (char c : text) {
    // "a\nb" becomes "a\r\nb"; any carriage returns already in the text are copied unchanged.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

void remove_file(const std::string& name) {
  // A file that is already missing is not an error.
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) die("unlink");
}

void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "broken property: %s", what);
  if (!detail.empty())
    std::fprintf(stderr, " [%.*s]", static_cast<int>(detail.size()), detail.data());
  std::fprintf(stderr, "\n");
  std::abort();
}

void traces_differ(const char* what, std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  // Shows from at most 200 bytes before the first difference, up to 600 bytes of each; with i =
  // 250, printing starts at byte 50.
  const std::size_t from = i > 200 ? i - 200 : 0;
  std::fprintf(stderr, "first difference at byte %zu\n--- first:\n%.*s\n--- second:\n%.*s\n", i,
               static_cast<int>(std::min<std::size_t>(a.size() - from, 600)), a.data() + from,
               static_cast<int>(std::min<std::size_t>(b.size() - from, 600)), b.data() + from);
  broken(what);
}

}  // namespace fuzz

// Every target starts the same way: the process set-up above, once.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::init_process(argc, argv);
  return 0;
}
