#pragma once
// An independent forward model of the elastic lidar equation for the tests of
// the processing libraries. It shares no code with the inversion: it builds
// the signal of a known atmosphere bin by bin,
//   X(z) = C (beta_a + beta_m) exp(-2 tau(z)),  P = X / z^2,
// with tau the trapezoid sum of (S beta_a + S_m beta_m) from the station.
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace orvtest {

// Molecular backscatter at sea level and molecular lidar ratio of standard
// air at the three usual wavelengths.
struct Molecular {
    double beta0 = 0; // m^-1 sr^-1
    double lidarRatio = 0;
    static Molecular At(int lambdaNm);
};

struct Atmosphere {
    Molecular mol;
    double scaleHeight = 8000.0;                 // molecular density scale height, m
    std::function<double(double z)> aerosol;     // aerosol backscatter at range z, m^-1 sr^-1
    std::function<double(int bin)> lidarRatio;   // aerosol lidar ratio of a bin, sr
    double zenithDeg = 0.0;                      // the beam's zenith angle
};

// A synthetic record of bins 0 ... nBins - 1 (bin b at range b * step).
struct Synthetic {
    double step = 0;
    std::vector<double> signal;    // P, bin 0 holds 0 (range 0)
    std::vector<double> molecular; // beta_m
    std::vector<double> aerosol;   // true beta_a
    std::vector<double> ratio;     // true S
    std::vector<double> tau;       // true aerosol optical depth along the beam from range 0
    double MolLidarRatio = 0;
    // Vertical aerosol optical depth from the station to bin b.
    double VerticalTau(int b, double zenithDeg) const;
};

Synthetic MakeSignal(const Atmosphere& atm, double step, int nBins, double constant = 1e12);

// Adds Gaussian noise of variance (P + background) / shots to every bin,
// the variance the libraries assume for the raw values.
void AddCountingNoise(std::vector<double>& signal, double background, int shots, std::mt19937_64& rng);

} // namespace orvtest
