/*
 * Moves a profile toward bin 0 in place by dropping whole bins and, on request, interpolating the
 * remaining fraction; a refused shift leaves the profile as it was.
 */
#include "database/licel/LicelBinShift.h"

#include "base/StrFormat.h"

#include <cmath>

bool ApplyBinShift(std::vector<float>& s, double shift, bool applyFraction, std::string& note, std::string& error)
{
    // The negated comparison also refuses NaN, which a plain shift < 0 would let through.
    if (!(shift >= 0) || !std::isfinite(shift)) {
        error = StrFormat("a bin shift of %g bins is negative: the dataset would start after range 0", shift);
        return false;
    }
    const double whole = std::floor(shift);
    const double f = shift - whole;
    const bool interpolate = applyFraction && f > 0;
    const size_t n = s.size();
    // Two bins must remain after the k dropped ones, and interpolation costs one more at the end.
    // A shift of 2.25 with interpolation needs 5 bins.
    const size_t need = size_t(whole) + (interpolate ? 1 : 0) + 2;
    if (whole >= double(n) || need > n) {
        error = StrFormat("a bin shift of %g bins leaves fewer than two of its %zu bins", shift, n);
        return false;
    }
    const size_t k = size_t(whole);
    if (interpolate) {
        const size_t m = n - k - 1;
        // Ten bins shifted by 2.25 give m = 7: bin 0 becomes 0.75 s[2] + 0.25 s[3], and bin 6
        // reads s[9], the last one. Going upward is needed in place, since each step reads only
        // bins at or after the one it writes.
        for (size_t i = 0; i < m; ++i)
            s[i] = static_cast<float>((1.0 - f) * s[i + k] + f * s[i + k + 1]);
        s.resize(m);
        note = StrFormat("bin shift %g: first %zu bins dropped, fraction %g interpolated, last bin dropped", shift,
                         k, f);
    } else {
        if (k > 0)
            s.erase(s.begin(), s.begin() + long(k));
        if (k == 0 && f == 0)
            note = "bin shift 0 (none)";
        else if (f > 0)
            note = StrFormat("bin shift %g: first %zu bins dropped, fraction %g not applied", shift, k, f);
        else
            note = StrFormat("bin shift %zu: first %zu bins dropped", k, k);
    }
    return true;
}
