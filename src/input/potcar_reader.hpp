#pragma once
// Species names of a VASP 4.x-layout file, taken from POTCAR.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vox {

// One name per "TITEL" entry of the file `fname` (always "POTCAR"): the
// fourth word of every four-word read whose first word is TITEL. A missing
// file ends the run; a read failure inside the file ends the scan quietly.
void specpot(std::string_view fname, std::int32_t& NSPEC, std::vector<std::string>& SPECS);

}  // namespace vox
