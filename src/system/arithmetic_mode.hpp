#pragma once
// The floating-point mode every computation of the program runs in.
#include <xmmintrin.h>

namespace vox {

// While it lives, results below the normal range of doubles are flushed to
// zero (every floating-point exception stays masked, as a process starts);
// the mode found before is restored when it goes. The mode belongs to the
// thread that sets it; the pool threads that share the run's work take the
// floating-point environment of the thread that starts each job. The
// program, and every test or fuzz target that computes what the program
// computes, runs under it.
class ArithmeticMode {
 public:
  ArithmeticMode() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | _MM_FLUSH_ZERO_ON); }
  ~ArithmeticMode() { _mm_setcsr(saved_); }
  ArithmeticMode(const ArithmeticMode&) = delete;
  ArithmeticMode& operator=(const ArithmeticMode&) = delete;

 private:
  unsigned saved_;
};

}  // namespace vox
