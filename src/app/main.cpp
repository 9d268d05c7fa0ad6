// voxmill: post-processing of VASP charge-density files.
#include <unistd.h>
#include <string>
#include <vector>

#include "app/program.hpp"
#include "text_io/output_stream.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vox::OutputStream console = vox::OutputStream::console(STDOUT_FILENO);
  vox::OutputStream error = vox::OutputStream::console(STDERR_FILENO);
  return vox::run_program(args, console, error);
}
