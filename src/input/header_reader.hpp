#pragma once
// The header reader of a density file (CHGCAR or PARCHG).
#include <string>
#include <string_view>
#include <vector>

#include "model/cell_header.hpp"
#include "system/parallelism.hpp"

namespace vox {

class OutputStream;
struct PotcarWords;

// Reads the header of the density file `fname` into `h`, counts its grid
// blocks and prints the progress, layout and calculation-type lines on
// `con`. The species of the NEW layout come from the 80 columns of the
// species-name line, those of the OLD layout from POTCAR, scanned with the
// run's scratch words. A missing file (or POTCAR, for the OLD layout) ends
// the run, and so does a species line or POTCAR that names a different
// number of species than the count line holds atom counts. The blocks are
// counted on the threads of `threads`.
void iheader(OutputStream& con, PotcarWords& words, std::string_view fname, CellHeader& h,
             const ThreadSettings& threads);

// Splits a species-name line (at most 80 columns) into names: every maximal
// run of characters outside the separator set " ,.!?:;-=+*~#%&()<>" is one
// name. Sets NSPEC and SPECS(1..NSPEC) (texts of 80).
void specchg(std::string_view line, std::int32_t& NSPEC, std::vector<std::string>& SPECS);

// Counts the lines of the stream, from its current position to the end,
// whose first 80 columns contain `pattern` (which has no trailing blanks),
// on the threads of `threads`.
class InputStream;
std::int32_t count_grid_lines(InputStream& in, std::string_view pattern,
                              const ThreadSettings& threads);

// The grid dimensions rendered with (3I5), trailing blanks dropped: the
// marker of every grid line.
std::string grid_marker(const std::int32_t NGRID[3]);

}  // namespace vox
