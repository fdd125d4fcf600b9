#pragma once
// The comparison of one call's outputs with another's (the optimised library
// with the reference implementation): arrays agree to 1e-12 relative where a
// value exceeds 1e-9 of its profile's peak and to 1e-12 of the peak
// elsewhere; block values to 1e-12 relative; flags exactly. The
// iteration solves each bin's total backscatter (aerosol plus molecular)
// from an equation in that total, so its backscatter is held to 1e-10 of
// the reference's total backscatter, bin by bin: where the aerosol part is
// small, 1e-12 of it lies below one unit in the last place of the total.
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvtest {

constexpr double kSameRel = 1e-12;
constexpr double kSameFloor = 1e-9; // share of the peak below which the peak sets the tolerance
constexpr double kSameTotalRel = 1e-10; // the iteration's backscatter, of the total backscatter

// With total, a bin also agrees when it lies within kSameTotalRel of
// |ref| + total[b] (total the molecular backscatter, the same bins).
::testing::AssertionResult SameProfile(const char* what, const std::vector<double>& lib,
                                       const std::vector<double>& ref,
                                       const std::vector<double>* molecular = nullptr);
::testing::AssertionResult SameValue(const char* what, double lib, double ref);

// Every output array and every output of the block of lib against ref.
// iteration: lib is the iteration, whose backscatter is held to the total
// (the molecular backscatter is ref's input array).
void ExpectSameOutputs(const Call& lib, const Call& ref, bool iteration = false);

} // namespace orvtest
