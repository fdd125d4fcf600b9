// Fernald's two-component inversion in closed form with cumulative
// trapezoid sums, anchored at the reference bin: backward below it (the
// denominator only grows), forward above it (it may reach zero).
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvproc {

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

namespace {

// What one sweep of SolveFernald reads and writes.
struct FernaldSweep {
    const double* x;
    const double* bm;
    double* s;
    double* e;
    double* d;
    double* bt;
    double k, shift, tf, sm, dz, b0, mRef, yRef;
};

// ExpStep, or its series alone when the caller knows the argument is inside
// its range (kChecked false).
template <bool kChecked>
inline double StepFactor(double x) {
    if (kChecked)
        return ExpStep(x);
    return 1.0 + x * (1.0 + x * (0.5 + x * (1.0 / 6.0 + x * (1.0 / 24.0 + x * (1.0 / 120.0)))));
}

// One sweep from the reference: towards the lidar (bins r - 1 ... 0) or
// away from it (r + 1 ... last, stopping where the denominator reaches
// zero). Returns the first bin not solved away from it (last + 1 when all
// are).
template <bool kAway, bool kChecked>
int SweepFernald(const Problem& pb, const FernaldSweep& w, int last) {
    const int r = pb.r;
    // Locals, so that the stores below cannot be taken to change them.
    const double* const x = w.x;
    const double* const bm = w.bm;
    double* const s = w.s;
    double* const e = w.e;
    double* const d = w.d;
    double* const bt = w.bt;
    const double k = w.k, shift = w.shift, tf = w.tf, sm = w.sm, dz = w.dz, b0 = w.b0;
    const double thr = 1e-12 * b0;
    double mPrev = w.mRef, yPrev = w.yRef, ePrev = 1.0;
    double i2 = 0.0; // -2 I, positive below the reference
    const int step = kAway ? 1 : -1;
    for (int j = r + step; kAway ? j <= last : j >= 0; j += step) {
        const double sj = LidarRatioAt(pb, j, k, shift);
        const double mi = (tf * sj - sm) * bm[j];
        const double ej = ePrev * StepFactor<kChecked>(kAway ? -dz * (mPrev + mi) : dz * (mi + mPrev));
        const double yj = tf * sj * x[j] * ej;
        i2 += dz * (kAway ? yPrev + yj : yj + yPrev);
        const double dj = kAway ? b0 - i2 : b0 + i2;
        s[j] = sj;
        e[j] = ej;
        d[j] = dj;
        if (kAway && !(dj > thr))
            return j;
        bt[j] = x[j] * ej / dj;
        mPrev = mi;
        yPrev = yj;
        ePrev = ej;
    }
    return last + 1;
}

} // namespace

// Closed-form two-component solution anchored at the reference bin, one
// pass in each direction: the lidar ratio, the molecular correction
// E = exp(-2 M) (M signed from the reference), the integrand of the
// denominator (1 - g) S X E, the denominator and the backscatter of a bin
// all come from the bin next to it on the reference side.
void SolveFernald(const Problem& pb, double k, double shift, double bref, double g, bool full,
                  Solution& so) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, sm = pb.sm;
    // Only bins below so.end are ever read back, so the arrays need no clearing.
    so.bt.resize(size_t(n));
    so.e.resize(size_t(n));
    so.d.resize(size_t(n));
    so.s.resize(size_t(n));
    so.ok = false;
    so.end = 0;
    const int last = full ? n - 1 : r;
    const double tf = 1.0 - g; // share of the aerosol extinction the transmission sees
    double* const s = so.s.data();
    double* const e = so.e.data();
    double* const d = so.d.data();
    double* const bt = so.bt.data();
    const double* const x = pb.x.data();
    const double* const bm = pb.bm.data();

    // Reference signal: the window's signals carried to nr with a constant
    // scattering ratio bt/bm = btRef/bm(nr) and its extinction.
    for (int j = pb.w0; j <= pb.w1; ++j)
        s[j] = LidarRatioAt(pb, j, k, shift);
    so.btRef = bm[r] + bref;
    if (!(so.btRef > 0.0))
        return;
    const double xref = WindowSignal(pb, s, 0.0, tf, bref / bm[r], so.f);
    const double b0 = xref / so.btRef;
    so.b0 = b0;
    if (!(b0 > 0.0) || !Finite(b0))
        return;

    e[r] = 1.0;
    d[r] = b0;
    bt[r] = x[r] / b0;
    const double mRef = (tf * s[r] - sm) * bm[r];
    const double yRef = tf * s[r] * x[r];
    // Every exponent step is dz (m_j + m_j+1) with |m| <= (tf S + S_m) bm:
    // when that bound stays inside the series' range the sweeps use the
    // series without testing each step (and without the call to exp that
    // the test would keep in the loop).
    const double stepBound =
        2.0 * dz * (tf * (k * pb.sBaseMax + std::fabs(shift)) + sm) * pb.bmMax;
    const bool small = stepBound < 3.9e-3;
    const FernaldSweep w{x, bm, s, e, d, bt, k, shift, tf, sm, dz, b0, mRef, yRef};
    // Backward from the reference (the denominator only grows), then forward
    // above it (it shrinks and may reach zero).
    if (small)
        SweepFernald<false, false>(pb, w, 0);
    else
        SweepFernald<false, true>(pb, w, 0);
    so.ok = true;
    so.end = last + 1;
    int j = small ? SweepFernald<true, false>(pb, w, last) : SweepFernald<true, true>(pb, w, last);
    if (j <= last)
        so.end = j;
    // The lidar ratios of the bins past a singularity are still reported.
    for (++j; j <= last; ++j)
        s[j] = LidarRatioAt(pb, j, k, shift);
}

namespace {

// The parts of TauToReference's backward sweep that do not depend on the
// sweep, four bins at a time: over bins 0 ... r the lidar ratio s, the
// molecular-correction integrand m = (tf s - S_m) bm and t = tf s X, and
// over 0 ... r - 1 the step factor F_j = ExpStep(dz (m_j + m_j+1)). The
// same operations bin by bin as SolveFernald's.
ORV_LANE_CLONES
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
    for (j = 0; j + 4 <= r; j += 4) {
        V4 m0, m1;
        std::memcpy(&m0, m + j, sizeof m0);
        std::memcpy(&m1, m + j + 1, sizeof m1);
        V4 a = dz * (m0 + m1);
        ExpStep4<true>(a);
        std::memcpy(f + j, &a, sizeof a);
    }
    for (; j < r; ++j)
        f[j] = ExpStep(dz * (m[j] + m[j + 1]));
}

} // namespace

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
