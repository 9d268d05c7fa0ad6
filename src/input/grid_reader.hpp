#pragma once
// The grid reader of a density file: the charge grid and the magnetization
// grid from the file's grid blocks.
#include <cstdint>
#include <string_view>

#include "model/density_grid.hpp"
#include "system/parallelism.hpp"

namespace vox {

// Reads block 1 into CHG and, by NBLOCK, zeros (1 block), block 2 (2 blocks)
// or the magnitude of blocks 2 to 4 (any other count) into SPN. Both grids
// are allocated by the caller with the extents NGRID. The blocks are read on
// the threads of `threads`.
void idata(std::string_view fname, const std::int32_t NGRID[3], std::int32_t NBLOCK,
           DensityGrid& CHG, DensityGrid& SPN, const ThreadSettings& threads);

}  // namespace vox
