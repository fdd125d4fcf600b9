// Fernald's two-component inversion in closed form with cumulative
// trapezoid sums, anchored at the reference bin: backward below it (the
// denominator only grows), forward above it (it may reach zero).
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace orvproc {

ORV_HOT_ALIGN
double WindowSignal(const Problem& pb, const double* s, double shift, double tf, double ratio,
                    std::vector<double>& f) {
    const int r = pb.r;
    const double dz = pb.dz;
    auto wIntegrand = [&](int j) { return (pb.sm + tf * (s[j] + shift) * ratio) * pb.bm[j]; };
    f.resize(size_t(pb.n)); // read only inside the window
    f[r] = 1.0;
    double c = 0.0;
    for (int j = r - 1; j >= pb.w0; --j) {
        c -= 0.5 * dz * (wIntegrand(j) + wIntegrand(j + 1));
        f[j] = std::exp(2.0 * c) * pb.bm[r] / pb.bm[j];
    }
    c = 0.0;
    for (int j = r + 1; j <= pb.w1; ++j) {
        c += 0.5 * dz * (wIntegrand(j - 1) + wIntegrand(j));
        f[j] = std::exp(2.0 * c) * pb.bm[r] / pb.bm[j];
    }
    double xref = 0.0;
    for (int j = pb.w0; j <= pb.w1; ++j)
        xref += pb.x[j] * f[j];
    return xref / double(pb.w1 - pb.w0 + 1);
}

// Closed-form two-component solution anchored at the reference bin, a few
// simple passes in each direction: the lidar ratios, the molecular
// correction E = exp(-2 M) (M signed from the reference) with the integrand
// of the denominator (1 - g) S X E, then the denominator and the
// backscatter. (Measured: one fused pass per direction, with the same
// operations, ran about 30 % slower on the machines here.)
ORV_HOT_ALIGN
void SolveFernald(const Problem& pb, double k, double shift, double bref, double g, bool full,
                  Solution& so) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz;
    // Only bins below so.end are ever read back, so the arrays need no clearing.
    so.bt.resize(size_t(n));
    so.e.resize(size_t(n));
    so.d.resize(size_t(n));
    so.s.resize(size_t(n));
    so.y.resize(size_t(n));
    so.ok = false;
    so.end = 0;
    const int last = full ? n - 1 : r;
    const int top = std::max(last, pb.w1);
    for (int j = 0; j <= top; ++j)
        so.s[j] = LidarRatioAt(pb, j, k, shift);
    const double tf = 1.0 - g; // share of the aerosol extinction the transmission sees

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
    so.b0 = WindowSignal(pb, so.s.data(), 0.0, tf, bref / pb.bm[r], so.f) / so.btRef;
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

namespace {

// The parts of TauToReference's backward sweep that do not depend on the
// sweep, four bins at a time: over bins 0 ... r the lidar ratio s, the
// molecular-correction integrand m = (tf s - S_m) bm and t = tf s X, and
// over 0 ... r - 1 the step factor F_j = ExpStep(dz (m_j + m_j+1)). The
// same operations bin by bin as SolveFernald's.
ORV_LANE_CLONES ORV_HOT_ALIGN
void TauParts(const Problem& pb, double k, double tf, double* s, double* m, double* t, double* f) {
    const int r = pb.r;
    const double sm = pb.sm, dz = pb.dz;
    const double* const sBase = pb.sBase.data();
    const double* const x = pb.x.data();
    const double* const bm = pb.bm.data();
    int j = 0;
    for (; j + 4 <= r + 1; j += 4) {
        V4 sb, bv, xv;
        std::memcpy(&sb, sBase + j, sizeof sb);
        std::memcpy(&bv, bm + j, sizeof bv);
        std::memcpy(&xv, x + j, sizeof xv);
        const V4 sv = k * sb + 0.0; // LidarRatioAt with no shift
        const V4 mv = (tf * sv - sm) * bv;
        const V4 tv = tf * sv * xv;
        std::memcpy(s + j, &sv, sizeof sv);
        std::memcpy(m + j, &mv, sizeof mv);
        std::memcpy(t + j, &tv, sizeof tv);
    }
    for (; j <= r; ++j) {
        s[j] = LidarRatioAt(pb, j, k, 0.0);
        m[j] = (tf * s[j] - sm) * bm[j];
        t[j] = tf * s[j] * x[j];
    }
    // |dz (m_j + m_j+1)| <= 2 dz (tf S + S_m) bm: inside the series' range
    // no step needs its own test.
    const bool small = 2.0 * dz * (tf * k * pb.sBaseMax + sm) * pb.bmMax < 3.9e-3;
    auto factors = [&](auto checked) ORV_LAMBDA_INLINE {
        for (j = 0; j + 4 <= r; j += 4) {
            V4 m0, m1;
            std::memcpy(&m0, m + j, sizeof m0);
            std::memcpy(&m1, m + j + 1, sizeof m1);
            V4 a = dz * (m0 + m1);
            ExpStep4<decltype(checked)::value>(a);
            std::memcpy(f + j, &a, sizeof a);
        }
    };
    if (small)
        factors(std::false_type{});
    else
        factors(std::true_type{});
    for (; j < r; ++j)
        f[j] = ExpStep(dz * (m[j] + m[j + 1]));
}

} // namespace

ORV_HOT_ALIGN
double TauToReference(const Problem& pb, double k, double bref, double g, Solution& scratch) {
    const int r = pb.r;
    const double dz = pb.dz, tf = 1.0 - g;
    const double* const x = pb.x.data();
    const double* const bm = pb.bm.data();
    const double* const cosz = pb.cosz.data();
    scratch.s.resize(size_t(pb.n));
    scratch.bt.resize(size_t(pb.n));
    double* const sw = scratch.s.data();     // lidar ratios
    double* const alpha = scratch.bt.data(); // vertical aerosol extinction per bin
    for (int j = pb.w0; j <= pb.w1; ++j)
        sw[j] = LidarRatioAt(pb, j, k, 0.0);
    const double btRef = bm[r] + bref;
    if (!(btRef > 0.0))
        return NAN;
    const double b0 = WindowSignal(pb, sw, 0.0, tf, bref / bm[r], scratch.f) / btRef;
    if (!(b0 > 0.0) || !Finite(b0))
        return NAN;
    // The backward sweep of SolveFernald, keeping only the extinction; what
    // does not depend on the sweep is worked out first.
    scratch.e.resize(size_t(pb.n));
    scratch.d.resize(size_t(pb.n));
    double* const m = scratch.f.data(); // the window is done with it
    double* const fac = scratch.e.data();
    double* const t = scratch.d.data();
    TauParts(pb, k, tf, sw, m, t, fac);
    double yPrev = t[r], ePrev = 1.0, i2 = 0.0;
    alpha[r] = sw[r] * (x[r] / b0 - bm[r]) * cosz[r];
    for (int j = r - 1; j >= 0; --j) {
        const double ej = ePrev * fac[j];
        const double yj = t[j] * ej;
        i2 += dz * (yj + yPrev);
        const double btj = x[j] * ej / (b0 + i2);
        alpha[j] = sw[j] * (btj - bm[j]) * cosz[j];
        yPrev = yj;
        ePrev = ej;
    }
    // Summed from the station up, the extinction below Left held at its
    // value at Left.
    double tau = alpha[0] * pb.zLeft;
    for (int j = 0; j < r; ++j)
        tau += 0.5 * dz * (alpha[j] + alpha[j + 1]);
    return tau;
}

} // namespace orvproc
