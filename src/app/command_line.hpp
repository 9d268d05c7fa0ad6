#pragma once
// The main program: banner, command-line examination and the frame of an
// operation.
#include <string>
#include <vector>

namespace vox {

enum class RunMode {
  Help,
  PlaneAverage,
  SplitUpDown,
  ChargeDensity,
  SpinDensity,
  ChargeDifference,
  SpinDifference,
};

// Runs the program on the arguments after the program name and returns the
// exit status. Every ending of the run, a failure included, comes back here.
int run_program(const std::vector<std::string>& args);

// User plus system CPU seconds of the process; 0 when the system refuses.
double cpu_seconds();

}  // namespace vox
