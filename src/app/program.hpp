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
// a one-line report on `error` and status 1.
//
// For the run, and restored when it returns: the arithmetic mode
// (ArithmeticMode), SIGPIPE ignored, so that a console whose reader has gone
// only loses its lines, and SIGXFSZ ignored, so that a write beyond the
// file-size limit ends the run as a refused write (failure 38).
// Descriptors 0 to 2 are opened on /dev/null where the process was started
// without them, so that no output file becomes standard output.
int run_program(const std::vector<std::string>& args, OutputStream& console, OutputStream& error);

// The program on the process's command line (`argc` and `argv` as main
// receives them), on standard output and standard error; returns the exit
// status. Memory that cannot be had for the arguments or the two streams
// ends the run as any refused allocation does: "Failed to allocate data!"
// on standard error, status 1.
int program_main(int argc, const char* const* argv);

}  // namespace vox
