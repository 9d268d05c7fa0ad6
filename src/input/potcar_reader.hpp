#pragma once
// Species names of a VASP 4.x-layout file, taken from POTCAR.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/text.hpp"

namespace vox {

class ScratchPages;

class InputStream;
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
             std::vector<std::string>& SPECS, ScratchPages* scratch = nullptr);

// Ends the run, before anything else is read or written, when the NSPEC
// species that `source` names ("POTCAR", or "the species line") are not as
// many as the atom counts on the count line of the density file, the line at
// which `in` stands; the message calls that file `file` ("the density
// file", or "the file" where the longer words would break the console line
// at 80 columns). Read as they are, the counts would be taken short (the
// atoms of the species left over are lost) or from the lines after the count
// line. The counts are the values a free-form read of integers takes from
// that line: one per value or null value, r for a repeat count r*, none
// after a slash.
void check_species_counts(const InputStream& in, std::int32_t NSPEC, std::string_view source,
                          std::string_view file);

}  // namespace vox
