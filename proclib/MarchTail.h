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
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool SolveBin(double a, double q, bool away, double& b) {
    const double sq = away ? q : -q;
    // For a > 0 one fixed-point step, a exp(sq a), still lies below the
    // root, so Newton's method keeps its one-sided approach from there.
    b = a > 0.0 ? a * ExpStep(sq * a) : 0.0;
    for (int it = 0; it < 60; ++it) {
        const double e = a * ExpStep(sq * b);
        const double gv = b - e, gp = 1.0 - sq * e;
        if (!(gp > 0.0) || !Finite(e))
            return false;
        const double nb = b - gv / gp;
        // Quadratic convergence with a tiny curvature (q b is far below 1
        // wherever this is used): after a step below 1e-8 the error left is
        // below rounding.
        if (std::fabs(nb - b) <= 1e-8 * std::fabs(nb) || nb == b) {
            b = nb;
            return true;
        }
        b = nb;
    }
    return std::fabs(b - a * ExpStep(sq * b)) <= 1e-12 * std::fabs(b);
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
