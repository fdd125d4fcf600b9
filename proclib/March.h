#pragma once
// One march of the iterative solution (version 1) for system constant c:
// from the reference bin (two-way transmission 1 there) towards both ends,
// each bin's backscatter and the two-way transmission down to it are
// iterated until they agree with the lidar equation, the transmission being
// the trapezoid sum of the extinction. Inline, one bin of each direction a
// step, so that the closed form's sweeps can be interleaved with its chains
// of dependent steps (ErrorEstimate.cpp). Internal to the processing
// libraries' sources.
#include "proclib/ProcLibInternal.h"

#include <algorithm>
#include <cmath>
#include <vector>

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
#define ORV_MARCH_INLINE inline __attribute__((always_inline))
#else
#define ORV_MARCH_INLINE inline
#endif
ORV_MARCH_INLINE bool SolveBin(double a, double q, bool away, double& b) {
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

// The march over bins lo ... hi - 1 (zeroed first). The two directions are
// independent chains of dependent steps (each bin needs the one before it);
// taken in turn, the processor works on both at once. Each chain carries its
// last bin's transmission and extinction. Each step does what it would do
// alone, so the result is the same bit for bit.
struct March {
    const double* x = nullptr;
    const double* bm = nullptr;
    const double* s = nullptr;
    double* b = nullptr;
    double* t = nullptr;
    double sm = 0, dz = 0, tf = 0, c = 0;
    int lo = 0, hi = 0, jt = 0, ja = 0;
    int aEnd = 0;          // first bin not solved away from nr (hi while all are)
    bool failed = false;   // a bin towards the lidar has no solution
    double tT = 1, tA = 1; // the chains' last transmissions
    double extT = 0, extA = 0; // and extinctions

    double Ext(int j, double bj) const { return (sm - tf * s[j]) * bm[j] + tf * s[j] * bj; }

    void Start(const Problem& pb, const std::vector<double>& sv, double g, double cc,
               std::vector<double>& bt, std::vector<double>& t2, int from, int to) {
        const int r = pb.r;
        bt.resize(size_t(pb.n));
        t2.resize(size_t(pb.n));
        std::fill(bt.begin() + from, bt.begin() + to, 0.0);
        std::fill(t2.begin() + from, t2.begin() + to, 0.0);
        x = pb.x.data();
        bm = pb.bm.data();
        s = sv.data();
        b = bt.data();
        t = t2.data();
        sm = pb.sm;
        dz = pb.dz;
        tf = 1.0 - g;
        c = cc;
        lo = from;
        hi = to;
        jt = r - 1;
        ja = r + 1;
        aEnd = hi;
        failed = false;
        b[r] = x[r] / c;
        t[r] = 1.0;
        tT = tA = 1.0;
        extT = extA = Ext(r, b[r]);
    }

    // False: no solution at j.
    ORV_MARCH_INLINE bool Towards(int j) {
        const double a = x[j] / (c * tT) * ExpStep(-dz * (extT + (sm - tf * s[j]) * bm[j]));
        double bj;
        const bool solved = SolveBin(a, dz * tf * s[j], false, bj);
        b[j] = bj;
        if (!solved)
            return false;
        const double ej = Ext(j, bj);
        tT = tT * ExpStep(dz * (extT + ej));
        t[j] = tT;
        extT = ej;
        return Finite(tT);
    }

    // False: no solution from j on.
    ORV_MARCH_INLINE bool Away(int j) {
        const double a = x[j] / (c * tA) * ExpStep(dz * (extA + (sm - tf * s[j]) * bm[j]));
        double bj;
        const bool solved = SolveBin(a, dz * tf * s[j], true, bj);
        b[j] = bj;
        if (!solved)
            return false;
        const double ej = Ext(j, bj);
        tA = tA * ExpStep(-dz * (extA + ej));
        t[j] = tA;
        extA = ej;
        // A transmission that grows beyond the reference means a negative
        // optical depth: the lidar ratio cannot explain the signal there (the
        // closed form meets its singularity instead).
        return tA <= kMaxTransmissionGain;
    }

    // One bin of each direction that is still running; false when nothing
    // is left.
    ORV_MARCH_INLINE bool Step() {
        if (failed)
            return false;
        if (jt >= lo) {
            if (!Towards(jt)) {
                failed = true;
                return false;
            }
            --jt;
        }
        if (aEnd == hi && ja < hi) {
            if (Away(ja))
                ++ja;
            else
                aEnd = ja;
        }
        return jt >= lo || (aEnd == hi && ja < hi);
    }

    // -1 when a bin towards the lidar has no solution, else the first bin
    // not solved away from nr (hi when all are).
    int Result() const { return failed ? -1 : aEnd; }
};

} // namespace orvproc
