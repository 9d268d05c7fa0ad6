// voxmill: post-processing of VASP charge-density files.
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "app/command_line.hpp"

int main(int argc, char** argv) {
  // Results below the normal range of doubles become zero, in every build.
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON);
  std::vector<std::string> args(argv + 1, argv + argc);
  return vox::run_program(args);
}
