#pragma once
// The program: banner, examination of the command line and the frame of the
// one operation a run performs.
#include <string>
#include <vector>

namespace vox {

class OutputStream;

// Runs the program on the arguments after the program name, printing its
// console lines on `console` and its failure reports on `error`, and returns
// the exit status. Every ending of the run, a failure included, comes back
// here; an exception that none of the program's endings covers ends it with
// a one-line report on `error` and status 1. The run computes in the program's arithmetic mode (ArithmeticMode),
// which is restored when it returns.
int run_program(const std::vector<std::string>& args, OutputStream& console, OutputStream& error);

}  // namespace vox
