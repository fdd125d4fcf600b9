/*
 * Turns a prescribed atmosphere into the lidar signal it would produce, and adds counting noise on
 * request. MakeSignal first tabulates backscatter and extinction for each bin, then integrates the
 * extinction outwards and attenuates the signal with the running sum. The true profiles are
 * returned with the signal, so that a test can compare a retrieval with them.
 */
#include "tests/proclib/ForwardModel.h"

#include <cmath>

namespace orvtest {

Molecular Molecular::At(int lambdaNm) {
    // Standard air (1013.25 hPa, 288.15 K), Rayleigh scattering with the
    // King factor of air.
    switch (lambdaNm) {
    case 355: return {8.254e-6, 8.504};
    case 532: return {1.549e-6, 8.497};
    // Any wavelength other than 355 and 532 gets this entry.
    default: return {9.374e-8, 8.492};
    }
}

Synthetic MakeSignal(const Atmosphere& atm, double step, int nBins, double constant) {
    Synthetic s;
    s.step = step;
    s.MolLidarRatio = atm.mol.lidarRatio;
    s.signal.assign(nBins, 0.0);
    s.molecular.resize(nBins);
    s.aerosol.resize(nBins);
    s.ratio.resize(nBins);
    s.tau.assign(nBins, 0.0);
    const double cz = std::cos(atm.zenithDeg * M_PI / 180.0);
    std::vector<double> extinction(nBins);
    for (int b = 0; b < nBins; ++b) {
        const double z = b * step;
        // Range times the cosine of the zenith angle is the height that sets the air density.
        s.molecular[b] = atm.mol.beta0 * std::exp(-z * cz / atm.scaleHeight);
        s.aerosol[b] = atm.aerosol(z);
        s.ratio[b] = atm.lidarRatio(b);
        extinction[b] = s.ratio[b] * s.aerosol[b] + atm.mol.lidarRatio * s.molecular[b];
    }
    double total = 0.0; // aerosol + molecular optical depth along the beam
    // Bin 0 is left out because its range of zero would divide the signal; it keeps the assigned
    // 0.
    for (int b = 1; b < nBins; ++b) {
        total += 0.5 * step * (extinction[b - 1] + extinction[b]);
        s.tau[b] = s.tau[b - 1] +
                   0.5 * step * (s.ratio[b - 1] * s.aerosol[b - 1] + s.ratio[b] * s.aerosol[b]);
        const double z = b * step;
        const double x = constant * (s.aerosol[b] + s.molecular[b]) * std::exp(-2.0 * total);
        s.signal[b] = x / (z * z);
    }
    return s;
}

double Synthetic::VerticalTau(int b, double zenithDeg) const {
    return tau[b] * std::cos(zenithDeg * M_PI / 180.0);
}

void AddCountingNoise(std::vector<double>& signal, double background, int shots, std::mt19937_64& rng) {
    std::normal_distribution<double> unit(0.0, 1.0);
    for (double& v : signal) {
        // A negative sum counts as zero variance, which keeps sqrt real.
        const double var = std::max(v + background, 0.0) / shots;
        v += std::sqrt(var) * unit(rng);
    }
}

} // namespace orvtest
