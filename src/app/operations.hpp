#pragma once
// The operations of the program, one per option word.
#include <string>

#include "app/run_context.hpp"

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

struct FileNames {
  std::string FNAME;   // the main or full-system file
  std::string FNAME1;  // first part file of a difference
  std::string FNAME2;  // second part file of a difference
};

// Runs the operation of `mode` (any mode but Help) to the release of its
// last grid.
void run_mode(RunContext& run, RunMode mode, const FileNames& names);

}  // namespace vox
