/*
 * Fits the analog profile as a straight line in the photon counts, over the bins whose count rate
 * lies strictly between two thresholds, and then builds one profile from the counts at low rates
 * and the inverted line elsewhere. FitGlue comes first: GlueProfiles divides by the slope and does
 * not look at ok itself. Neither keeps state, and both stop at the end of the shorter profile.
 */
#include "database/licel/LicelGluing.h"

#include "base/StrFormat.h"

#include <algorithm>
#include <cmath>

GLUE_FIT FitGlue(std::span<const float> analog, std::span<const float> counts, double binTime,
                 const GLUE_OPTIONS& o)
{
    GLUE_FIT fit;
    const size_t n = std::min(analog.size(), counts.size());
    // Two passes: the means first, then the sums of squares about them,
    // which stay exact in double where raw sums of squares would cancel.
    double sx = 0, sy = 0;
    int m = 0;
    for (size_t i = 0; i < n; ++i) {
        const double rate = counts[i] / binTime;
        if (rate > o.minRate && rate < o.maxRate && std::isfinite(analog[i])) {
            sx += counts[i];
            sy += analog[i];
            ++m;
            if (fit.firstBin < 0)
                fit.firstBin = int(i);
            fit.lastBin = int(i);
        }
    }
    fit.bins = m;
    if (m < o.minBins) {
        fit.why = StrFormat("only %d bins lie between %g and %g MHz (at least %d needed)", m, o.minRate / 1e6,
                            o.maxRate / 1e6, o.minBins);
        return fit;
    }
    const double mx = sx / m, my = sy / m;
    double sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double rate = counts[i] / binTime;
        // Has to be the same test as in the first pass, or the means would belong to other bins.
        if (rate > o.minRate && rate < o.maxRate && std::isfinite(analog[i])) {
            const double dx = counts[i] - mx, dy = analog[i] - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
    }
    // Equal counts would divide the slope by zero, equal analog values the correlation.
    if (!(sxx > 0) || !(syy > 0)) {
        fit.why = "the signals do not vary over the fitted bins";
        return fit;
    }
    fit.slope = sxy / sxx;
    fit.offset = my - fit.slope * mx;
    fit.correlation = sxy / std::sqrt(sxx * syy);
    // Rounding can take this sum of squared residuals just below zero on a near-perfect line, and
    // the errors would become NaN.
    const double rss = std::max(0.0, syy - fit.slope * sxy);
    const double s2 = rss / std::max(1, m - 2);
    fit.slopeError = std::sqrt(s2 / sxx);
    fit.offsetError = std::sqrt(s2 * (1.0 / m + mx * mx / sxx));
    if (!(fit.slope > 0)) {
        fit.why = StrFormat("the fitted slope %g mV per count is not positive", fit.slope);
        return fit;
    }
    if (fit.correlation < o.minCorrelation) {
        fit.why = StrFormat("the fit's correlation %.4f is below %.2f", fit.correlation, o.minCorrelation);
        return fit;
    }
    fit.ok = true;
    return fit;
}

std::vector<float> GlueProfiles(std::span<const float> analog, std::span<const float> counts, double binTime,
                                const GLUE_FIT& fit, const GLUE_OPTIONS& o)
{
    const size_t n = std::min(analog.size(), counts.size());
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double rate = counts[i] / binTime;
        // With slope 2 and offset 1, 5 mV become (5 - 1) / 2 = 2 counts.
        out[i] = rate < o.maxRate ? counts[i] : static_cast<float>((analog[i] - fit.offset) / fit.slope);
    }
    return out;
}
