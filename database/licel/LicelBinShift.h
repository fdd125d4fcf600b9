#pragma once
// Bin shift (trigger delay) of a Licel dataset: the recorder starts some
// channels a little earlier than the laser pulse leaves (analog and
// photon-counting channels of one detector differ by a few bins), and the
// dataset line gives that shift in bins with decimals. The program ranges
// bin i at i x Step, so bin 0 must be range 0 again:
//   whole shift k:           s'_i = s_{i+k},                   i = 0 ... n-1-k
//   with a fraction f (0<f<1):
//                            s'_i = (1-f) s_{i+k} + f s_{i+k+1}, i = 0 ... n-2-k
// (linear interpolation between neighbouring bins). Source: G. D'Amico et
// al., "EARLINET Single Calculus Chain - technical - Part 1: Pre-processing
// of raw lidar data", Atmos. Meas. Tech. 9, 491-507 (2016), section on the
// trigger delay correction.
#include <string>
#include <vector>

// Applies shift (bins, >= 0) to the profile in place. The fraction is
// interpolated only when applyFraction; otherwise only the whole bins are
// dropped. Returns false with a message for a negative shift or one that
// leaves fewer than two bins (the profile is unchanged then); note tells
// what was applied.
bool ApplyBinShift(std::vector<float>& signal, double shift, bool applyFraction, std::string& note,
                   std::string& error);
