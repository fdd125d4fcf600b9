/*
 * Collects dark measurements per channel and subtracts their mean from signal profiles.
 * AddDarkDataset runs for each dark dataset, then FinishDarkSet turns the sums into means, and
 * only then does a channel's mean hold anything for SubtractDark. Channels are keyed by
 * descriptor, and the first dark dataset of a channel fixes the settings that later ones must
 * match.
 */
#include "database/licel/LicelDarkCurrent.h"

#include "base/StrFormat.h"

bool SameChannelSettings(const LICEL_DATASET& a, const LICEL_DATASET& b)
{
    // The real values are compared exactly, so widths or wavelengths that differ in the last digit
    // count as different channels. inputRange is the discriminator level for photon counting, so
    // that must agree too. Shots, laser, high voltage and bin shift are not compared.
    return a.photonCounting == b.photonCounting && a.bins == b.bins && a.binWidth == b.binWidth &&
           a.wavelength == b.wavelength && a.polarisation == b.polarisation && a.adcBits == b.adcBits &&
           a.inputRange == b.inputRange && a.descriptor == b.descriptor;
}

bool AddDarkDataset(LICEL_DARK_SET& set, const LICEL_DATASET& d, std::span<const float> perShot, std::string& error)
{
    auto it = set.byDescriptor.find(d.descriptor);
    if (it == set.byDescriptor.end()) {
        LICEL_DARK_SET::Channel c;
        c.settings = d;
        // Only the settings are needed for later comparisons, so the raw counts are not kept in
        // the set.
        c.settings.raw.clear();
        it = set.byDescriptor.emplace(d.descriptor, std::move(c)).first;
    } else if (!SameChannelSettings(it->second.settings, d)) {
        const LICEL_DATASET& s = it->second.settings;
        error = StrFormat("dark dataset %s (%s, %d bins of %g m, %d-bit, range %g) differs from the first dark "
                          "dataset of that channel (%s, %d bins of %g m, %d-bit, range %g)",
                          d.descriptor.c_str(), d.Label().c_str(), d.bins, d.binWidth, d.adcBits, d.inputRange,
                          s.Label().c_str(), s.bins, s.binWidth, s.adcBits, s.inputRange);
        return false;
    }
    // Equal settings include equal bin counts, so profiles of d.bins values add up bin by bin,
    // each weighted by its shots.
    AddProfile(it->second.sum, perShot, d.shots);
    return true;
}

void FinishDarkSet(LICEL_DARK_SET& set)
{
    // The sums are kept, so more datasets can be added afterwards, but the means follow only after
    // another call.
    for (auto& [name, c] : set.byDescriptor)
        c.mean = MeanPerShot(c.sum);
}

void SubtractDark(std::span<float> signal, std::span<const float> dark)
{
    const size_t n = std::min(signal.size(), dark.size());
    // Results below zero are kept, not clipped.
    for (size_t i = 0; i < n; ++i)
        signal[i] = static_cast<float>(double(signal[i]) - double(dark[i]));
}
