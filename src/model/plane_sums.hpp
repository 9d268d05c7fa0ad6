#pragma once
// Sums over one plane of a grid: `n` consecutive values, the points of
// constant third index.
//
// The order of the additions decides the bits of every average the program
// prints or writes, so it is fixed here: four interleaved partial sums s0
// to s3 take values 4m to 4m + 3 for every whole group of four, the 0 to 3
// values left at the end go into s0, and the plane's sum is
// (s0 + s1) + (s2 + s3).
#include <cstddef>

#include "system/parallelism.hpp"

namespace vox {

// The sum of values[0 .. n).
double plane_sum(const double* values, std::size_t n);

// The same sum over the element-wise sums a[i] + b[i], or differences
// a[i] - b[i], each formed as the sum goes (no grid holds them).
double plane_sum_of_sums(const double* a, const double* b, std::size_t n);
double plane_sum_of_differences(const double* a, const double* b, std::size_t n);

// Calls each_plane(k) for every plane k = 0 .. planes - 1 of `plane_points`
// points each: on the threads of `threads` when the planes hold enough
// points to pay for them (calls for different planes may then run at once,
// in any order), otherwise in order on the calling thread. A call that
// throws ends it as the calls in order would: the exception of the lowest
// plane that threw, after every plane below it.
void for_each_plane(std::size_t planes, std::size_t plane_points, const ThreadSettings& threads,
                    FunctionRef<void(std::size_t)> each_plane);

}  // namespace vox
