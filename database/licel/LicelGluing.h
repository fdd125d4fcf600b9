#pragma once
// Gluing of the analog and photon-counting profiles of one detector into
// one profile in counts per shot: photon counting where it is linear (its
// dead-time-corrected rate below an upper threshold), the analog signal,
// scaled to counts, where the counter saturates (the near range).
//
// Over the bins where both are trustworthy (lower threshold < rate < upper
// threshold, rate = N / dt with N the corrected counts per shot and dt the
// bin time) the analog signal is a linear function of the counts:
//   A_i = a N_i + b,
// fitted by least squares (a the mV per count, b the analog offset). With
// the residual variance s^2 = sum (A_i - a N_i - b)^2 / (n - 2),
//   se(a) = s / sqrt(Sxx),  se(b) = s sqrt(1/n + mean(N)^2 / Sxx),
// and the correlation r = Sxy / sqrt(Sxx Syy). The glued profile is
//   G_i = N_i              where N_i / dt < upper threshold,
//   G_i = (A_i - b) / a    elsewhere.
// Sources: R. K. Newsom, D. D. Turner, B. Mielke, M. Clayton, R. Ferrare
// and C. Sivaraman, "Simultaneous analog and photon counting detection for
// Raman lidar", Appl. Opt. 48, 3903-3914 (2009); D. N. Whiteman et al.,
// "Raman lidar measurements during the International H2O Project. Part I:
// Instrumentation and analysis techniques", J. Atmos. Oceanic Technol. 23,
// 157-169 (2006).
#include <span>
#include <string>
#include <vector>

struct GLUE_OPTIONS {
    double minRate = 0.5e6;        // Hz: the fit's lower threshold
    double maxRate = 10e6;         // Hz: photon counting is used below this rate
    int minBins = 50;              // a fit over fewer bins is refused
    double minCorrelation = 0.95;  // and one with a lower correlation
};

struct GLUE_FIT {
    bool ok = false;
    int bins = 0;                  // bins in the fit
    int firstBin = -1, lastBin = -1;
    double slope = 0, offset = 0;  // a, b of A = a N + b
    double slopeError = 0, offsetError = 0;
    double correlation = 0;
    std::string why;               // when !ok
};

// Fits the analog profile (mV per shot) against the photon-counting one
// (corrected counts per shot) over their common bins.
GLUE_FIT FitGlue(std::span<const float> analog, std::span<const float> counts, double binTime,
                 const GLUE_OPTIONS& o);

// The glued profile over the common bins (see above); the fit must be ok.
std::vector<float> GlueProfiles(std::span<const float> analog, std::span<const float> counts, double binTime,
                                const GLUE_FIT& fit, const GLUE_OPTIONS& o);
