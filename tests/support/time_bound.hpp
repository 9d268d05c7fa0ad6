#pragma once
// Work that must end: a test of threaded code that deadlocks fails at once
// instead of holding the suite until CI's time runs out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <thread>
#include <utility>

namespace vox {

// Runs fn() on a thread of its own and returns (or rethrows) what it does;
// when it has not ended within `seconds`, the test program ends with a
// failure.
template <class F>
void within_seconds(int seconds, F&& fn) {
  std::promise<std::exception_ptr> ended;
  std::future<std::exception_ptr> outcome = ended.get_future();
  std::thread runner([&] {
    try {
      fn();
      ended.set_value(nullptr);
    } catch (...) {
      ended.set_value(std::current_exception());
    }
  });
  if (outcome.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "FAILED: %s.%s did not end within %d s (a deadlock?)\n",
                 ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name(),
                 ::testing::UnitTest::GetInstance()->current_test_info()->name(), seconds);
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
  if (std::exception_ptr failure = outcome.get()) std::rethrow_exception(failure);
}

}  // namespace vox
