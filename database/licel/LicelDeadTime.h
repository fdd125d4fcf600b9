#pragma once
// Dead-time correction of photon-counting profiles.
//
// A counter that stays blind for a time tau after each pulse it counts
// (the non-paralysable model) registers a rate m when the true rate is
//   n = m / (1 - m tau).
// With M the mean counts per shot in a bin of duration dt = 2 Step / c (the
// time light takes to go to the far end of the bin and back: 50 ns at
// 7.5 m) the rate is m = M / dt, so the true counts per shot in the bin are
//   N = M / (1 - M tau / dt).
// Sources: G. F. Knoll, Radiation Detection and Measurement, 4th ed.,
// Wiley 2010, ch. 4 (dead-time models); D. P. Donovan, J. A. Whiteway and
// A. I. Carswell, "Correction for nonlinear photon-counting effects in
// lidar systems", Appl. Opt. 32, 6742-6753 (1993).
//
// The model is trusted only while the counter loses less than half of the
// pulses: x = M tau / dt < 0.5, i.e. a correction factor 1 / (1 - x) below
// 2, a corrected rate below 1 / tau. Bins at or past that limit are
// reported; their values are still the model's (for x < 1) or left as
// measured (x >= 1, where the model has no finite answer), never clipped.
#include <span>
#include <string>

// Speed of light in vacuum, m/s.
inline constexpr double kLightSpeed = 299792458.0;
// The fraction of lost pulses from which a bin is beyond correction.
inline constexpr double kDeadTimeMaxLoss = 0.5;

// The time of one bin of width binWidth metres: dt = 2 binWidth / c, s.
double BinTimeSeconds(double binWidth);

// The bins beyond correction: first and last (-1 when none), and how many.
struct DEAD_TIME_REPORT {
    int firstBeyond = -1, lastBeyond = -1;
    int beyond = 0;
};

// Corrects counts per shot in place with the dead time tau (s) and the bin
// time dt (s). tau <= 0 changes nothing.
DEAD_TIME_REPORT CorrectDeadTime(std::span<float> countsPerShot, double tau, double binTime);

// Parses a duration with its unit: "3.7ns", "3.7 ns", "0.0037us" (also
// "µs"), "3700ps", "3.7e-9s". The value must be above 0 and below 1 ms.
// False and a message otherwise.
bool ParseDuration(const std::string& text, double& seconds, std::string& error);
