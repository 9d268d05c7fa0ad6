#pragma once
// Species names of a VASP 4.x-layout file, taken from POTCAR.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.hpp"

namespace vox {

class OutputStream;

// The reader's scratch words, texts of 80. A read that supplies no value for
// a word leaves it as it was, so they keep their contents from read to read
// and from one scan of POTCAR to the next: the run owns them and hands them
// to every scan.
struct PotcarWords {
  std::string KWORD = std::string(kText80, ' ');
  std::string TMP = std::string(kText80, ' ');
  std::string SPECNAME = std::string(kText80, ' ');
};

// One name per "TITEL" entry of the file `fname` (always "POTCAR"): the
// fourth word of every four-word read whose first word is TITEL. Prints the
// existence line on `con`. A missing file ends the run; a read failure
// inside the file ends the scan quietly.
void specpot(OutputStream& con, PotcarWords& words, std::string_view fname, std::int32_t& NSPEC,
             std::vector<std::string>& SPECS);

}  // namespace vox
