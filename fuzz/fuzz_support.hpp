#pragma once
// What the fuzz targets share: the process set-up (console to /dev/null, a
// scratch directory as the current directory) and small file helpers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// Sends standard output to /dev/null (the program's console lines would
// drown the fuzzer's own reports on standard error) and creates a scratch
// directory for this process, in memory where /dev/shm exists; it is removed
// when the process exits normally. Unless the command line names one, crash
// reproducers are saved in the directory the fuzzer was started in, since
// the inputs run in the scratch directory.
void init_process(int* argc, char*** argv);

// Makes the scratch directory the current directory while it lives (the
// program reads POTCAR and writes its files in the current directory); the
// fuzzer's own corpus and artifact paths are relative to the directory it
// was started in, to which the destructor returns.
class InScratch {
 public:
  InScratch();
  ~InScratch();
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;
};

// Creates or replaces `name` in the current directory with exactly `bytes`.
void write_file(const std::string& name, std::string_view bytes);

// The whole contents of `name`; aborts when it cannot be read.
std::string read_file(const std::string& name);

// The text with a carriage return before every line feed.
std::string crlf_line_ends(std::string_view text);

// Removes `name` if it exists.
void remove_file(const std::string& name);

// Reports a broken property with the input's size and aborts, so that
// libFuzzer saves the input as a crash.
[[noreturn]] void broken(const char* what, std::string_view detail = {});

// Reports that two traces of the same reads differ, showing both from a
// little before the first difference, and aborts.
[[noreturn]] void traces_differ(const char* what, std::string_view a, std::string_view b);

}  // namespace fuzz
