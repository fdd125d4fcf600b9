#pragma once
// Time averaging of Licel datasets: which datasets make one record, and
// the record's signal.
//
// The datasets of one record are combined into the mean signal per shot,
// each weighted by its number of shots n_j:
//   s_i = sum_j n_j s_ij / sum_j n_j
// (photon counting: counts per shot over all shots; analog: mV per shot),
// with sum_j n_j the record's shots. Summing profiles in time before the
// inversion is the usual way to lift a weak signal above its noise: the
// Poisson error of the summed counts falls as 1 / sqrt(sum_j n_j).
// Source: G. D'Amico, A. Amodeo, I. Mattis, V. Freudenthaler and
// G. Pappalardo, "EARLINET Single Calculus Chain - technical - Part 1:
// Pre-processing of raw lidar data", Atmos. Meas. Tech. 9, 491-507 (2016),
// section on time averaging.
#include <span>
#include <string>
#include <vector>

struct AVERAGE_RULE {
    enum Kind { None, Count, Window };
    Kind kind = None;
    int count = 0;     // Count: datasets per record
    int minutes = 0;   // Window: the clock window, minutes (divides 60, or whole hours dividing 24)
};

// Parses "N" (a count of 1 ... 100000), "Mmin" (M divides 60) or "Hh"
// (H divides 24). False and a message otherwise.
bool ParseAverageRule(const std::string& text, AVERAGE_RULE& rule, std::string& error);

// The clock window of a start time (a date value, days): windows are
// aligned to the hour, so the window of hh:mm is
//   floor(day) * (1440 / minutes) + floor((60 hh + mm) / minutes).
long long AverageWindowIndex(double date, int minutes);

// The median of the spacings between consecutive start times (date values,
// sorted here), in days; 0 for fewer than two times.
double MedianSpacing(std::vector<double> starts);

// A running shot-weighted sum of profiles per shot.
struct SHOT_WEIGHTED_SUM {
    std::vector<double> sum;   // sum_j n_j s_ij
    long long shots = 0;       // sum_j n_j
    int datasets = 0;
};

// Adds a profile of `shots` shots; a profile of another length than the
// sum so far is refused (false).
bool AddProfile(SHOT_WEIGHTED_SUM& acc, std::span<const float> perShot, int shots);

// The mean per shot: sum_i / shots (all zero when no shots).
std::vector<float> MeanPerShot(const SHOT_WEIGHTED_SUM& acc);
