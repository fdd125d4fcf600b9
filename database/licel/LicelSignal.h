#pragma once
// Conversions of a Licel dataset's summed profile into the raw signal that
// the preparation and the processing libraries read from a raw database.
//
// A Licel recorder sums its bins over all shots of a measurement. The raw
// database keeps, per bin, the signal of one shot with the number of shots
// in "Flashes": the libraries take Data x Flashes as the number of counts
// and its square root as the Poisson error.
#include "database/licel/LicelFile.h"

#include <cstdint>
#include <span>
#include <vector>

// Photon counting: mean counts per shot,
//   n = S / N
// with S the bin's sum over N shots. S = n N is then the number of
// photons counted, whose Poisson error the libraries compute.
// (Recorder maker's raw data format description: photon-counting data are
// the counts summed over the shots.)
double PhotonCountsPerShot(int64_t sum, int shots);

// Analog: mean signal per shot in mV,
//   U = S R / (2^b N)
// with S the bin's sum of ADC codes over N shots, R the input range in mV
// (the header gives volts: R = 1000 x range) and b the ADC bits, so that
// one code is R / 2^b. (Recorder maker's raw data format description: the
// data become physical units with the number of shots, the ADC bits and
// the input range.) These values are not Poisson counts: an error computed
// from them as counts is only indicative.
double AnalogMillivolts(int64_t sum, double inputRangeVolts, int adcBits, int shots);

// The dataset's profile converted bin by bin with the function of its kind.
// The dataset must be active (shots >= 1; analog: bits >= 1, range > 0).
std::vector<float> DatasetSignal(const LICEL_DATASET& d);

// The bins [first, last] of the far-range background window of a profile of
// n bins: the last `bins` bins, or the last tenth (at least one bin) when
// bins <= 0; clipped to the profile.
struct BIN_WINDOW {
    int first = 0, last = -1;
};
BIN_WINDOW BackgroundWindow(int n, int bins);

// The mean of signal over the window (0 for an empty window):
//   B = sum_{i=first}^{last} s_i / (last - first + 1)
// The far range of a lidar profile holds (almost) no backscattered light,
// so its mean is the background of skylight and detector offset that the
// preparation subtracts.
double WindowMean(std::span<const float> signal, BIN_WINDOW w);
