// The iterative solution of the lidar equation on the two-way transmission
// (version 1): bin by bin from the reference towards both ends, with the
// system constant an outer fixed point when the reference is a window.
#include "proclib/ProcLibInternal.h"
#include "proclib/March.h"

#include <algorithm>
#include <cmath>

namespace orvproc {

namespace {

constexpr int kMaxIterations = 200;
constexpr double kIterationGoal = 1e-15;  // relative change of the system constant that ends it
constexpr double kIterationAccept = 1e-9; // worst change still called converged
// One march over bins lo ... hi - 1; returns the first bin not solved above
// the reference (hi when all are), -1 when a bin below it has no solution.
int MarchIteration(const Problem& pb, const std::vector<double>& s, double g, double c,
                   std::vector<double>& bt, std::vector<double>& t2, int lo, int hi) {
    March m;
    m.Start(pb, s, g, c, bt, t2, lo, hi);
    while (m.Step()) {
    }
    return m.Result();
}

} // namespace

// The iterative solution. With a reference window the system constant is
// itself a fixed point: the mean over the window of X / (beta_t T^2), with
// beta_t following the molecular profile from the reference value.
bool SolveIteration(const Problem& pb, const std::vector<double>& s, double bref, double g,
                    double c0, std::vector<double>& bt, int& end) {
    const int r = pb.r;
    const double btRef = pb.bm[r] + bref;
    std::vector<double>& t2 = Scratch().t2;
    double c = pb.w0 == pb.w1 ? pb.x[r] / btRef : c0;
    // The outer fixed point c = h(c) is sped up with secant steps on h(c) - c.
    double cPrev = 0.0, dPrev = 0.0;
    if (pb.w0 == pb.w1) {
        // No window: one march with the constant of the reference bin.
        end = MarchIteration(pb, s, g, c, bt, t2, 0, pb.n);
        return end > pb.w1;
    }
    // The constant depends only on the window's transmissions, so the outer
    // iteration marches over the window alone; the whole profile is solved
    // once, with the constant found.
    for (int it = 0; it < kMaxIterations; ++it) {
        if (!(c > 0.0) || !Finite(c))
            return false;
        const int wEnd = MarchIteration(pb, s, g, c, bt, t2, pb.w0, pb.w1 + 1);
        if (wEnd < 0 || wEnd <= pb.w1)
            return false;
        double next = 0.0;
        for (int j = pb.w0; j <= pb.w1; ++j)
            next += pb.x[j] / (btRef * pb.bm[j] / pb.bm[r] * t2[j]);
        next /= double(pb.w1 - pb.w0 + 1);
        const double d = next - c;
        const double change = std::fabs(d) / c;
        if (change <= kIterationGoal)
            break;
        if (it + 1 == kMaxIterations) {
            if (!(change <= kIterationAccept))
                return false;
            break; // the last constant, close enough
        }
        double step = next;
        if (it > 0 && d != dPrev) {
            const double secant = c - d * (c - cPrev) / (d - dPrev);
            if (secant > 0.0 && Finite(secant))
                step = secant;
        }
        cPrev = c;
        dPrev = d;
        c = step;
    }
    end = MarchIteration(pb, s, g, c, bt, t2, 0, pb.n);
    return end > pb.w1;
}

} // namespace orvproc
