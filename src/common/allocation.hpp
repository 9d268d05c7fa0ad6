#pragma once
// Storage whose size an input file decides: the density grids, the planar
// profile and the atoms' Cartesian positions.
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace vox {

// Uninitialised storage for the product of `counts` doubles. The byte size
// is formed in 64 bits, every step checked for overflow (a zero count makes
// it 0 whatever the others are), and must fit in a size_t: 64 bits in the
// x86-64 build, 32 in the i386 build. The memory is obtained without
// throwing. When the size does not fit or the memory cannot be had, the run
// ends with "Failed to allocate data!" (AllocationFailure). Zero doubles
// still give a valid block.
std::unique_ptr<double[]> allocate_doubles(std::initializer_list<std::uint64_t> counts);

}  // namespace vox
