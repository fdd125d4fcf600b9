// Fernald's two-component inversion in closed form with cumulative
// trapezoid sums, anchored at the reference bin: backward below it (the
// denominator only grows), forward above it (it may reach zero).
#include "proclib/ProcLibInternal.h"

#include <algorithm>
#include <cmath>

namespace orvproc {

// Closed-form two-component solution anchored at the reference bin.
// full = false solves only from Left up to nr (all that the optical depth of
// the calibration needs).
void SolveFernald(const Problem& pb, double k, double shift, double bref, double g, bool full,
                  Solution& so) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz;
    // Only bins below so.end are ever read back, so the arrays need no clearing.
    so.bt.resize(n);
    so.e.resize(n);
    so.d.resize(n);
    so.s.resize(n);
    so.y.resize(n);
    so.ok = false;
    so.end = 0;
    const int last = full ? n - 1 : r;
    const int top = std::max(last, pb.w1);
    for (int j = 0; j <= top; ++j)
        so.s[j] = LidarRatioAt(pb, j, k, shift);
    const double tf = 1.0 - g; // share of the aerosol extinction the transmission sees

    // Molecular correction E = exp(-2 M), M signed from the reference, and
    // the integrand of the denominator.
    auto mIntegrand = [&](int j) { return (tf * so.s[j] - pb.sm) * pb.bm[j]; };
    so.e[r] = 1.0;
    so.y[r] = tf * so.s[r] * pb.x[r];
    double mPrev = mIntegrand(r);
    for (int j = r - 1; j >= 0; --j) {
        const double mi = mIntegrand(j);
        so.e[j] = so.e[j + 1] * ExpStep(dz * (mi + mPrev));
        so.y[j] = tf * so.s[j] * pb.x[j] * so.e[j];
        mPrev = mi;
    }
    mPrev = mIntegrand(r);
    for (int j = r + 1; j <= last; ++j) {
        const double mi = mIntegrand(j);
        so.e[j] = so.e[j - 1] * ExpStep(-dz * (mPrev + mi));
        so.y[j] = tf * so.s[j] * pb.x[j] * so.e[j];
        mPrev = mi;
    }

    // Reference signal: the window's signals carried to nr with a constant
    // scattering ratio bt/bm = btRef/bm(nr) and its extinction.
    so.btRef = pb.bm[r] + bref;
    if (!(so.btRef > 0.0))
        return;
    const double ratio = bref / pb.bm[r];
    auto wIntegrand = [&](int j) { return (pb.sm + tf * so.s[j] * ratio) * pb.bm[j]; };
    so.f.resize(n); // read only inside the window
    so.f[r] = 1.0;
    double c = 0.0;
    for (int j = r - 1; j >= pb.w0; --j) {
        c -= 0.5 * dz * (wIntegrand(j) + wIntegrand(j + 1));
        so.f[j] = std::exp(2.0 * c) * pb.bm[r] / pb.bm[j];
    }
    c = 0.0;
    for (int j = r + 1; j <= pb.w1; ++j) {
        c += 0.5 * dz * (wIntegrand(j - 1) + wIntegrand(j));
        so.f[j] = std::exp(2.0 * c) * pb.bm[r] / pb.bm[j];
    }
    double xref = 0.0;
    for (int j = pb.w0; j <= pb.w1; ++j)
        xref += pb.x[j] * so.f[j];
    xref /= double(pb.w1 - pb.w0 + 1);
    so.b0 = xref / so.btRef;
    if (!(so.b0 > 0.0) || !Finite(so.b0))
        return;

    // Backward from the reference: the denominator only grows.
    double i2 = 0.0; // -2 I, positive below the reference
    so.d[r] = so.b0;
    so.bt[r] = pb.x[r] / so.b0;
    for (int j = r - 1; j >= 0; --j) {
        i2 += dz * (so.y[j] + so.y[j + 1]);
        so.d[j] = so.b0 + i2;
        so.bt[j] = pb.x[j] * so.e[j] / so.d[j];
    }
    so.ok = true;
    so.end = last + 1;
    // Forward above it: the denominator shrinks and may reach zero.
    i2 = 0.0;
    for (int j = r + 1; j <= last; ++j) {
        i2 += dz * (so.y[j - 1] + so.y[j]);
        so.d[j] = so.b0 - i2;
        if (!(so.d[j] > 1e-12 * so.b0)) {
            so.end = j;
            break;
        }
        so.bt[j] = pb.x[j] * so.e[j] / so.d[j];
    }
}

// Aerosol optical depth on the vertical from the station to nr, with the
// extinction below Left held at its value at Left.
double OpticalDepthToReference(const Problem& pb, const Solution& so) {
    auto alpha = [&](int j) { return so.s[j] * (so.bt[j] - pb.bm[j]) * pb.cosz[j]; };
    double tau = alpha(0) * pb.zLeft;
    for (int j = 0; j < pb.r; ++j)
        tau += 0.5 * pb.dz * (alpha(j) + alpha(j + 1));
    return tau;
}

} // namespace orvproc
