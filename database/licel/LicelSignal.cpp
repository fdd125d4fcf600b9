/*
 * Turns a summed profile into the signal of one shot and averages its background window.
 * DatasetSignal picks the conversion once per dataset, by its kind. A window from BackgroundWindow
 * goes to WindowMean, which clips it to the signal once more.
 */
#include "database/licel/LicelSignal.h"

#include <algorithm>
#include <cmath>

double PhotonCountsPerShot(int64_t sum, int shots)
{
    return shots > 0 ? static_cast<double>(sum) / shots : 0.0;
}

double AnalogMillivolts(int64_t sum, double inputRangeVolts, int adcBits, int shots)
{
    if (shots <= 0 || adcBits < 1 || adcBits > 31)
        return 0.0;
    const double rangeMv = 1000.0 * inputRangeVolts;
    // A sum of 204800 over 100 shots with 12 bits and 0.5 V gives 204800 x 500 / (4096 x 100) =
    // 250 mV.
    return static_cast<double>(sum) * rangeMv / (std::ldexp(1.0, adcBits) * shots);
}

std::vector<float> DatasetSignal(const LICEL_DATASET& d)
{
    std::vector<float> out(d.raw.size());
    if (d.photonCounting) {
        for (size_t i = 0; i < d.raw.size(); ++i)
            out[i] = static_cast<float>(PhotonCountsPerShot(d.raw[i], d.shots));
    } else {
        for (size_t i = 0; i < d.raw.size(); ++i)
            out[i] = static_cast<float>(AnalogMillivolts(d.raw[i], d.inputRange, d.adcBits, d.shots));
    }
    return out;
}

BIN_WINDOW BackgroundWindow(int n, int bins)
{
    // The default window {0, -1} is empty, so WindowMean returns 0 for it.
    if (n <= 0)
        return {};
    const int count = bins > 0 ? std::min(bins, n) : std::max(1, n / 10);
    return {n - count, n - 1};
}

double WindowMean(std::span<const float> signal, BIN_WINDOW w)
{
    const int first = std::max(w.first, 0);
    const int last = std::min(w.last, static_cast<int>(signal.size()) - 1);
    if (last < first)
        return 0.0;
    double sum = 0;
    for (int i = first; i <= last; ++i)
        sum += signal[size_t(i)];
    return sum / (last - first + 1);
}
