// The standard error of the backscatter: the signal noise propagated through
// the closed form, and the terms of the reference, the lidar ratio and the
// multiple-scattering factor.
#include "proclib/ProcLibInternal.h"

#include <algorithm>
#include <cmath>

namespace orvproc {

namespace {

// Variance of the total backscatter from the signal noise, propagated
// linearly through the closed form (uncorrelated bins).
void SignalVariance(const Problem& pb, const Solution& so, double g, std::vector<double>& var) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, tf = 1.0 - g;
    const double nw = double(pb.w1 - pb.w0 + 1);
    var.assign(n, 0.0);
    // Reference: B0 = mean(f x) / btRef; its part from bins other than nr.
    double varB0 = 0.0;
    for (int i = pb.w0; i <= pb.w1; ++i)
        if (i != r) {
            const double cf = so.f[i] / (nw * so.btRef);
            varB0 += cf * cf * pb.varX[i];
        }
    const double cRef = so.f[r] / (nw * so.btRef); // dB0/dx(nr)
    {
        const double own = 1.0 / so.b0 - so.bt[r] / so.b0 * cRef;
        const double q = so.bt[r] / so.b0;
        var[r] = own * own * pb.varX[r] + q * q * varB0;
    }
    double acc = 0.0; // sum over the bins strictly between j and r
    for (int j = r - 1; j >= 0; --j) {
        if (j + 1 < r) {
            const double cm = 2.0 * tf * so.s[j + 1] * so.e[j + 1] * dz;
            acc += cm * cm * pb.varX[j + 1];
        }
        const double q = so.bt[j] / so.d[j];
        const double own = so.e[j] / so.d[j] * (1.0 - so.bt[j] * tf * so.s[j] * dz);
        const double cr = cRef + tf * so.s[r] * dz;
        var[j] = own * own * pb.varX[j] + q * q * (acc + cr * cr * pb.varX[r] + varB0);
    }
    acc = 0.0;
    for (int j = r + 1; j < so.end; ++j) {
        if (j - 1 > r) {
            const double cm = 2.0 * tf * so.s[j - 1] * so.e[j - 1] * dz;
            acc += cm * cm * pb.varX[j - 1];
        }
        const double q = so.bt[j] / so.d[j];
        const double own = so.e[j] / so.d[j] * (1.0 + so.bt[j] * tf * so.s[j] * dz);
        const double cr = cRef - tf * so.s[r] * dz;
        var[j] = own * own * pb.varX[j] + q * q * (acc + cr * cr * pb.varX[r] + varB0);
    }
}

} // namespace

// Writes the backscatter bt (bins below end), its standard error from the
// closed-form solution so (search factor k, reference bref, lidar-ratio
// uncertainty teta), the lidar ratios and Integral, and sets RetrievalFault.
void WriteResults(const Args& a, const Problem& pb, const Solution& so,
                  const std::vector<double>& bt, int end, double k, double bref, double teta,
                  bool withError) {
    _PARAM* p = a.prm;
    const int n = pb.n;
    Workspace& ws = Scratch();
    std::vector<double>& var = ws.var;
    if (withError)
        SignalVariance(pb, so, pb.g, var);
    Solution &sp = ws.plus, &sn = ws.minus, &sg = ws.ms;
    const bool haveS = withError && teta > 0.0;
    // The lower side of the difference never takes a lidar ratio to zero.
    const double sMin = k * *std::min_element(pb.sBase.begin(), pb.sBase.end());
    const double tetaDown = std::min(teta, 0.999 * sMin);
    if (haveS) {
        SolveFernald(pb, k, teta, bref, pb.g, true, sp);
        SolveFernald(pb, k, -tetaDown, bref, pb.g, true, sn);
    }
    const bool haveG = withError && p->fi > 0.0;
    double dg = p->fi;
    if (haveG) {
        if (pb.g + dg >= 1.0)
            dg = -std::min(dg, pb.g);
        SolveFernald(pb, k, 0.0, bref, pb.g + dg, true, sg);
    }
    const double tetaSpan = haveS ? teta + tetaDown : 1.0;

    bool fault = end < n;
    double integral = 0.0, prev = 0.0;
    const double refScale = so.b0 * p->dbr / so.btRef; // reference term = bt * refScale / d
    const double sScale = teta / tetaSpan, gScale = dg != 0.0 ? p->fi / dg : 0.0;
    const int sEnd = haveS && sp.ok && sn.ok ? std::min(sp.end, sn.end) : 0;
    const int gEnd = haveG && sg.ok && dg != 0.0 ? sg.end : 0;
    double* const outB = a.bsc;
    double* const outE = a.err;
    double* const outS = a.lidarRatio;
    for (int j = 0; j < n; ++j) {
        double ba = 0.0, e = 0.0;
        if (j < end) {
            ba = bt[j] - pb.bm[j];
            // Error terms come from the closed form; the iteration may reach
            // bins beyond its forward singularity, which get none.
            double v = 0.0;
            if (withError && j < so.end) {
                const double ref = so.bt[j] * refScale / so.d[j];
                v = var[j] + ref * ref;
            }
            if (j < sEnd) {
                const double ds = (sp.bt[j] - sn.bt[j]) * sScale;
                v += ds * ds;
            }
            if (j < gEnd) {
                const double dgv = (sg.bt[j] - so.bt[j]) * gScale;
                v += dgv * dgv;
            }
            e = std::sqrt(v);
            if (!Finite(ba) || !Finite(e)) {
                ba = 0.0;
                e = 0.0;
                fault = true;
            }
        }
        outB[j] = ba;
        outE[j] = e;
        if (outS)
            outS[j] = so.s[j];
        const double cur = ba * pb.cosz[j];
        if (j > 0)
            integral += 0.5 * pb.dz * (prev + cur);
        prev = cur;
    }
    p->Integral = integral;
    p->RetrievalFault = fault ? 1 : 0;
}

} // namespace orvproc
