#pragma once
// The comparison of one call's outputs with another's (the optimised library
// with the reference implementation): arrays agree to 1e-12 relative where a
// value exceeds 1e-9 of its profile's peak and to 1e-12 of the peak
// elsewhere; block values to 1e-12 relative; flags exactly.
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvtest {

constexpr double kSameRel = 1e-12;
constexpr double kSameFloor = 1e-9; // share of the peak below which the peak sets the tolerance

::testing::AssertionResult SameProfile(const char* what, const std::vector<double>& lib,
                                       const std::vector<double>& ref);
::testing::AssertionResult SameValue(const char* what, double lib, double ref);

// Every output array and every output of the block of lib against ref.
void ExpectSameOutputs(const Call& lib, const Call& ref);

} // namespace orvtest
