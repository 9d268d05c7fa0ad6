#pragma once
// Helpers shared by the density-input unit tests: a scratch directory that
// becomes the current directory, console capture, and catching the ways a
// run ends.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "system/arithmetic_mode.hpp"
#include "system/failure.hpp"
#include "text_io/output_stream.hpp"

namespace vox::testing_support {

namespace fs = std::filesystem;

inline fs::path fixture(std::string_view name) { return fs::path(VOXMILL_FIXTURES) / name; }

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory that is the current directory while the object lives
// (POTCAR is always looked up there), removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "voxmill-input-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = fs::canonical(tmpl);
    old_ = fs::current_path();
    fs::current_path(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

  // Writes `contents` as the file `name`; returns its absolute path.
  std::string write(std::string_view name, std::string_view contents) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return file(name);
  }
  // Copies a fixture in under `name`; returns its absolute path.
  std::string copy_fixture(std::string_view fixture_name, std::string_view name) const {
    fs::copy_file(fixture(fixture_name), path_ / name, fs::copy_options::overwrite_existing);
    return file(name);
  }

 private:
  fs::path path_;
  fs::path old_;
};

// Lines joined, each followed by a line feed.
inline std::string lines(std::initializer_list<std::string_view> ls) {
  std::string out;
  for (std::string_view l : ls) {
    out += l;
    out += '\n';
  }
  return out;
}

// How a call ended: normally, by a stop with an error message
// (InputRefusal) or by a fatal failure.
struct Outcome {
  std::string console;  // what the call wrote on its console
  bool stopped = false;
  std::string stop_message;
  bool failed = false;
  IoFailure failure{0, 0, "", 0};
};

// Runs `f` as the program runs it, in the program's arithmetic mode, with a
// console of its own that writes into a temporary file, and records what it
// printed and how it ended.
inline Outcome capture(const std::function<void(OutputStream&)>& f) {
  Outcome o;
  std::FILE* tmp = std::tmpfile();
  {
    OutputStream console = OutputStream::console(::fileno(tmp));
    const ArithmeticMode arithmetic;
    try {
      f(console);
    } catch (const InputRefusal& refusal) {
      o.stopped = true;
      o.stop_message = refusal.message;
    } catch (const IoFailure& failure) {
      o.failed = true;
      o.failure = failure;
    }
  }
  std::rewind(tmp);
  int c;
  while ((c = std::fgetc(tmp)) != EOF) o.console += static_cast<char>(c);
  std::fclose(tmp);
  return o;
}

inline ::testing::AssertionResult EndedNormally(const Outcome& o) {
  if (o.stopped) return ::testing::AssertionFailure() << "stopped: " << o.stop_message;
  if (o.failed)
    return ::testing::AssertionFailure() << "failed: " << o.failure.number << " on stream "
                                         << o.failure.stream << ", " << o.failure.file;
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult FailedWith(const Outcome& o, int number, int stream,
                                             std::string_view file) {
  if (!o.failed) {
    return ::testing::AssertionFailure()
           << (o.stopped ? "stopped: " + o.stop_message : std::string("ended normally"))
           << ", expected failure " << number;
  }
  if (o.failure.number != number || o.failure.stream != stream || o.failure.file != file ||
      o.failure.sys_errno != 0) {
    return ::testing::AssertionFailure()
           << "failure " << o.failure.number << " on stream " << o.failure.stream << ", file "
           << o.failure.file << ", errno " << o.failure.sys_errno << "; expected " << number
           << " on stream " << stream << ", file " << file;
  }
  return ::testing::AssertionSuccess();
}

// The call stopped the run with this message for the "ERROR: " record.
inline ::testing::AssertionResult StoppedWith(const Outcome& o, std::string_view message) {
  if (o.stopped && o.stop_message == message) return ::testing::AssertionSuccess();
  if (o.failed) return ::testing::AssertionFailure() << "failed with " << o.failure.number;
  if (o.stopped) return ::testing::AssertionFailure() << "stopped: " << o.stop_message;
  return ::testing::AssertionFailure() << "ended normally";
}

}  // namespace vox::testing_support
