#pragma once
// The planar-average operation (-i).
#include <string_view>

#include "app/run_context.hpp"

namespace vox {

// Reads the density file FNAME and writes its planar-average profile along
// the third lattice vector into "CHGPLANE": per plane of constant third
// index, its height and its average value divided by the cell volume.
void plane_average(RunContext& run, std::string_view FNAME);

}  // namespace vox
