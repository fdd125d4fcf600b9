#pragma once
// The iteration's march steps, shared by the march itself (Iteration.cpp) and
// by the error's sweeps (ErrorEstimate.cpp), which advance the last part of
// the march, the chain away from the lidar once the chain towards it has
// ended, between their own bins. That chain is one step waiting on the one
// before it; the sweeps' work fills the time the processor would otherwise
// spend waiting. Every step is the same operations wherever it runs, so the
// result is the same bit for bit.
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <cmath>

namespace orvproc {

// Largest two-way transmission above the reference, relative to it, that the
// iteration accepts (an optical depth of -0.01).
constexpr double kMaxTransmissionGain = 1.0202013400267558;

// Solves b = a exp(-q b) (going towards the lidar) or b = a exp(q b) (going
// away from it, the smaller root) by Newton's method, which approaches the
// root from one side without overshooting. False when there
// is no root (the far side's transmission cannot explain the signal).
// Inlined into the march, whose chain of dependent steps it lies on.
// The start and the steps of SolveBin, for sq = q or -q. For a > 0 one
// fixed-point step, a exp(sq a), still lies below the root, so Newton's
// method keeps its one-sided approach from there.
ORV_ALWAYS_INLINE double BinStart(double a, double sq) { return a > 0.0 ? a * ExpStep(sq * a) : 0.0; }

// One Newton step from b: 1 when it has converged, 0 when it goes on, -1
// when there is no root.
ORV_ALWAYS_INLINE int BinStep(double a, double sq, double& b) {
    const double e = a * ExpStep(sq * b);
    const double gv = b - e, gp = 1.0 - sq * e;
    if (!(gp > 0.0) || !Finite(e))
        return -1;
    const double nb = b - gv / gp;
    // Quadratic convergence with a tiny curvature (q b is far below 1
    // wherever this is used): after a step below 1e-8 the error left is
    // below rounding.
    const bool converged = std::fabs(nb - b) <= 1e-8 * std::fabs(nb) || nb == b;
    b = nb;
    return converged ? 1 : 0;
}

// After the steps, the test of a solution that has not converged in them.
ORV_ALWAYS_INLINE bool BinLeft(double a, double sq, double b) {
    return std::fabs(b - a * ExpStep(sq * b)) <= 1e-12 * std::fabs(b);
}

constexpr int kBinSteps = 60;

// Below this |u| = |sq a| the root comes straight from its series.
constexpr double kSeriesRootLimit = 1e-3;

// The root of b = a exp(u b / a) with u = sq a, b = -W(-u) / sq, from the
// series of the Lambert function: b = a sum_n (n + 1)^(n - 1) / n! u^n.
// Its terms fall by about e |u| each, so for |u| < 1e-3 the terms beyond
// u^6 add less than 52 |u|^7 < 1e-19 of b: the series is the root to
// rounding, with one chain of multiply-adds instead of Newton's steps, each
// an exponential and a division. Where the march uses it, u is the optical
// depth a bin's aerosol adds (q = dz (1 - g) S, a = backscatter estimate),
// 1e-4 or less in the usual case.
ORV_ALWAYS_INLINE double SeriesRoot(double a, double u) {
    constexpr double c2 = 3.0 / 2.0, c3 = 16.0 / 6.0, c4 = 125.0 / 24.0, c5 = 1296.0 / 120.0,
                     c6 = 16807.0 / 720.0;
    return a * (1.0 + u * (1.0 + u * (c2 + u * (c3 + u * (c4 + u * (c5 + u * c6))))));
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool SolveBin(double a, double q, bool away, double& b) {
    const double sq = away ? q : -q;
    const double u = sq * a;
    if (a > 0.0 && std::fabs(u) < kSeriesRootLimit) {
        b = SeriesRoot(a, u);
        return true;
    }
    b = BinStart(a, sq);
    for (int it = 0; it < kBinSteps; ++it) {
        const int st = BinStep(a, sq, b);
        if (st != 0)
            return st > 0;
    }
    return BinLeft(a, sq, b);
}

// Two bins solved as SolveBin solves each, towards the lidar (T) and away
// from it (A), their steps taken in turn: the two are independent, and the
// processor works on both at once.
ORV_ALWAYS_INLINE void SolveBinPair(double aT, double qT, double aA, double qA, double& bT,
                                    double& bA, bool& okT, bool& okA) {
    const double sqT = -qT, sqA = qA;
    const double uT = sqT * aT, uA = sqA * aA;
    if (aT > 0.0 && aA > 0.0 && std::fabs(uT) < kSeriesRootLimit && std::fabs(uA) < kSeriesRootLimit) {
        bT = SeriesRoot(aT, uT);
        bA = SeriesRoot(aA, uA);
        okT = okA = true;
        return;
    }
    bT = BinStart(aT, sqT);
    bA = BinStart(aA, sqA);
    int sT = 0, sA = 0;
    for (int it = 0; it < kBinSteps && (sT == 0 || sA == 0); ++it) {
        if (sT == 0)
            sT = BinStep(aT, sqT, bT);
        if (sA == 0)
            sA = BinStep(aA, sqA, bA);
    }
    okT = sT != 0 ? sT > 0 : BinLeft(aT, sqT, bT);
    okA = sA != 0 ? sA > 0 : BinLeft(aA, sqA, bA);
}

// Per bin, what the march's steps take from the lidar ratio s and the
// molecular backscatter bm, worked out once for all its marches:
// m = (S_m - tf s) bm, the part of the extinction not carried by the
// solution, ts = tf s, its factor of the backscatter, and q = dz tf s.
struct MarchBins {
    const double* m;
    const double* ts;
    const double* q;
};

// One step of the march away from the lidar at bin j, for system constant c:
// the bin's backscatter (into b[j]) and the two-way transmission down to it
// (t[j]), from the last bin's transmission tA and extinction extA, which it
// advances. False: no solution at j.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool MarchAwayStep(const double* x, const MarchBins& mb, double dz, double c, int j,
                          double& tA, double& extA, double* b, double* t) {
    const double a = x[j] / (c * tA) * ExpStep(dz * (extA + mb.m[j]));
    double bj;
    const bool solved = SolveBin(a, mb.q[j], true, bj);
    b[j] = bj;
    if (!solved)
        return false;
    const double ej = mb.m[j] + mb.ts[j] * bj;
    tA = tA * ExpStep(-dz * (extA + ej));
    t[j] = tA;
    extA = ej;
    // A transmission that grows beyond the reference means a negative
    // optical depth: the lidar ratio cannot explain the signal there (the
    // closed form meets its singularity instead).
    return tA <= kMaxTransmissionGain;
}

// The rest of a march's chain away from the lidar: bins j ... hi - 1, from
// the state the march left.
struct MarchTail {
    const double* x = nullptr;
    MarchBins mb{};
    double* b = nullptr;
    double* t = nullptr;
    double dz = 0, c = 0;
    double tA = 0, extA = 0; // the last bin's transmission and extinction
    int j = 0, hi = 0;       // next bin, first bin not to solve
    int end = -1;            // first bin not solved, once done; -1 before

    bool Done() const { return end >= 0; }
    // Solves the next bin, if any is left.
    ORV_ALWAYS_INLINE void Step() {
        if (Done())
            return;
        if (j >= hi) {
            end = hi;
            return;
        }
        double ta = tA, ea = extA; // in registers for the step
        const bool ok = MarchAwayStep(x, mb, dz, c, j, ta, ea, b, t);
        tA = ta;
        extA = ea;
        if (!ok)
            end = j;
        else
            ++j;
    }
    // Solves every bin left; returns the first bin not solved.
    int Finish() {
        double ta = tA, ea = extA;
        int jj = j;
        if (!Done()) {
            end = hi;
            for (; jj < hi; ++jj)
                if (!MarchAwayStep(x, mb, dz, c, jj, ta, ea, b, t)) {
                    end = jj;
                    break;
                }
        }
        tA = ta;
        extA = ea;
        j = jj;
        return end;
    }
};

} // namespace orvproc
