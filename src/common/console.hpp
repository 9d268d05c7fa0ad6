#pragma once
// Raw writes to the process's standard output and standard error. Every call
// hands its bytes to the system at once, so console lines appear in the order
// the program produces them, interleaved correctly with the failure reports.
#include <string_view>

namespace vox {

void write_to_output(std::string_view bytes);
void write_to_error(std::string_view bytes);

}  // namespace vox
