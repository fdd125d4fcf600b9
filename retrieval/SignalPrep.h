#pragma once
// Preparation of one record's signal and the reading of its parameter block:
// the pure parts of the main window's ReadRecordParameters and
// PrepareSignal. The window gathers the record's raw fields and cells and
// the air density, these functions do the arithmetic.
#include "retrieval/Param.h"
#include "retrieval/RawSmoothing.h"

#include <functional>
#include <span>
#include <string>

// z: range of bin `bin`, m (bins are absolute: bin 0 is the first gate).
inline double BinRange(int bin, double step) { return static_cast<double>(bin) * step; }

// h: height above sea level, m, of a point at range z (m) on a beam at
// zenith angle zenith (degrees) from a station at altitude (m):
//   h = z cos(zenith pi / 180) + altitude
double BinHeight(double range, double zenith, double altitude);

// The raw fields of the record being read, already converted from their
// database types (singles widened to double, integers sign-extended).
struct RAW_RECORD_FIELDS {
    double step = 0, lambda = 0, zenith = 0, altitude = 0;
    int32_t flashes = 0;
    double bckgr = 0;                 // "BckGr"
    int32_t n1 = 0, n2 = 0;
    std::string joined;               // "Joined" text
};

// 1 exactly when the text is "Joined" (letter case counts), else 0.
int32_t JoinedFlag(const std::string& text);

// Copies text into the 32-byte registration number, NUL-terminated; a text
// of 32 characters or more keeps its first 31.
void CopyRegNumber(char (&dst)[32], const std::string& text);

// Fills block p of the selected record: the cells (read by caption through
// cell, converted by their leading digits), the raw fields, the background
// (BckGr minus the "Base" cell), the settings tail copied from defaults and
// the registration number. FilterWidth, MolLidarRatio and the library's
// output fields keep what p held.
void FillRecordParams(_PARAM& p, const _PARAM& defaults, const RAW_RECORD_FIELDS& raw,
                      const std::function<std::string(const char* caption)>& cell);

// The smoothing window of a block.
RAW_SMOOTHING SmoothingOf(const _PARAM& p);

// The prepared series of one record. data: the raw counts of bins N1 ... N2,
// already smoothed; values/divisors: N2 - N1 + 1 elements each.
//   value[i]   = data[i] - Background
//   divisor[i] = beta_m(h_i) = alpha_m(h_i) / S_m,   alpha_m = s(lambda) R_air rho(h_i)
// with h_i the height of bin N1 + i and rho the air density (kg m^-3) that
// density returns for a height in metres. Elements of data beyond its end
// count as zero. Also stores S_m into p.MolLidarRatio.
void ComputePreparedSeries(_PARAM& p, std::span<const float> data, std::span<double> values,
                           std::span<double> divisors, const std::function<double(double)>& density);
// The same with the densities of the bins given (densities[i] for bin
// N1 + i, e.g. from CDensityCache); bins beyond its end get density 0.
void ComputePreparedSeries(_PARAM& p, std::span<const float> data, std::span<double> values,
                           std::span<double> divisors, std::span<const double> densities);
