// The standard error of the backscatter: the signal noise propagated through
// the closed form, and the terms of the reference, the lidar ratio and the
// multiple-scattering factor, added in quadrature.
//
// The lidar-ratio term is half the difference of the solutions at S + teta
// and S - teta, the g term the change of the solution when g moves by fi.
// These three extra solutions are the closed form again, with the same
// recurrences as the solution written. All four are solved in one pass in
// each direction from the reference, as the four lanes of a short vector
// (one AVX register where the processor has it): the extra solutions cost
// little more than the solution itself, and of them only the two
// differences are kept per bin.
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvproc {

namespace {

// The extra solutions asked for.
struct Extra {
    bool haveS = false, haveG = false;
    bool smallSteps = false; // every exponent step of every lane inside the series' range
    double teta = 0.0, tetaDown = 0.0, dg = 0.0;
    double sScale = 0.0, gScale = 0.0;
};

// The four lanes' constants and the solution's arrays for one sweep.
struct Sweep {
    const double* x;
    const double* bm;
    double* s;
    double* e;
    double* d;
    double* bt;
    double* laneBt;
    double* laneD;
    V4 shift, tfv, b0v;
    double dz, sm, thr;
};

// One sweep from the reference: towards the lidar (bins r - 1 ... 0) or
// away from it (r + 1 ... n - 1, stopping where lane 0's denominator
// reaches zero). Returns the first bin not solved.
template <bool kAway, bool kChecked>
ORV_ALWAYS_INLINE int SweepLanes(const Problem& pb, double k, const Sweep& w, const V4& mRef,
                                 const V4& yRef) {
    const int n = pb.n, r = pb.r;
    V4 mPrev = mRef, yPrev = yRef;
    // Locals, so that the stores below cannot be taken to change them.
    const double* const x = w.x;
    const double* const bm = w.bm;
    double* const s = w.s;
    double* const e = w.e;
    double* const d = w.d;
    double* const bt = w.bt;
    double* const laneBt = w.laneBt;
    double* const laneD = w.laneD;
    const V4 shift = w.shift, tfv = w.tfv, b0v = w.b0v;
    const double dz = w.dz, sm = w.sm, thr = w.thr;
    const int stepJ = kAway ? 1 : -1;
    // Two passes (faster than one fused pass here): the molecular
    // corrections and the integrands, parked in laneBt and laneD; then the
    // denominators and the backscatters, written over them.
    V4 ev = {1.0, 1.0, 1.0, 1.0};
    for (int j = r + stepJ; kAway ? j < n : j >= 0; j += stepJ) {
        const double s0 = LidarRatioAt(pb, j, k, 0.0);
        const V4 sv = s0 + shift;
        const V4 mi = (tfv * sv - sm) * bm[j];
        V4 step = kAway ? -dz * (mPrev + mi) : dz * (mi + mPrev);
        ExpStep4<kChecked>(step);
        ev = ev * step;
        const V4 yj = tfv * sv * x[j] * ev;
        s[j] = s0;
        e[j] = ev[0];
        std::memcpy(laneBt + 4 * j, &ev, sizeof ev);
        std::memcpy(laneD + 4 * j, &yj, sizeof yj);
        mPrev = mi;
    }
    V4 i2 = {0.0, 0.0, 0.0, 0.0};
    for (int j = r + stepJ; kAway ? j < n : j >= 0; j += stepJ) {
        V4 ej, yj;
        std::memcpy(&ej, laneBt + 4 * j, sizeof ej);
        std::memcpy(&yj, laneD + 4 * j, sizeof yj);
        i2 += dz * (yj + yPrev);
        const V4 dv = kAway ? b0v - i2 : b0v + i2;
        d[j] = dv[0];
        if (kAway && !(dv[0] > thr))
            return j;
        const V4 btv = x[j] * ej / dv;
        bt[j] = btv[0];
        std::memcpy(laneBt + 4 * j, &btv, sizeof btv);
        std::memcpy(laneD + 4 * j, &dv, sizeof dv);
        yPrev = yj;
    }
    return kAway ? n : 0;
}

// The closed form as SolveFernald (full), bit for bit in lane 0, with the
// extra solutions in lanes 1 (S + teta), 2 (S - tetaDown) and 3 (g + dg);
// lanes that are off repeat lane 0. laneBt and laneD receive the four
// backscatters and denominators of every bin below so.end, four to a bin
// (stored unaligned);
// b0v the four reference terms.
ORV_LANE_CLONES
void SolveLanes(const Problem& pb, double k, double bref, double g, const Extra& xs, Solution& so,
                std::vector<double>& fLane, double* laneBt, double* laneD, V4& b0v) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, sm = pb.sm;
    so.bt.resize(size_t(n));
    so.e.resize(size_t(n));
    so.d.resize(size_t(n));
    so.s.resize(size_t(n));
    so.ok = false;
    so.end = 0;
    const double tf = 1.0 - g;
    double* const s = so.s.data();
    double* const e = so.e.data();
    double* const d = so.d.data();
    double* const bt = so.bt.data();
    const double* const x = pb.x.data();
    const double* const bm = pb.bm.data();

    for (int j = pb.w0; j <= pb.w1; ++j)
        s[j] = LidarRatioAt(pb, j, k, 0.0);
    so.btRef = bm[r] + bref;
    if (!(so.btRef > 0.0))
        return;
    const double ratio = bref / bm[r];
    const double b0 = WindowSignal(pb, s, 0.0, tf, ratio, so.f) / so.btRef;
    so.b0 = b0;
    if (!(b0 > 0.0) || !Finite(b0))
        return;
    const double tfG = 1.0 - (g + xs.dg);
    const double b0P = xs.haveS ? WindowSignal(pb, s, xs.teta, tf, ratio, fLane) / so.btRef : b0;
    const double b0N = xs.haveS ? WindowSignal(pb, s, -xs.tetaDown, tf, ratio, fLane) / so.btRef : b0;
    const double b0G = xs.haveG ? WindowSignal(pb, s, 0.0, tfG, ratio, fLane) / so.btRef : b0;
    const V4 shift = {0.0, xs.haveS ? xs.teta : 0.0, xs.haveS ? -xs.tetaDown : 0.0, 0.0};
    const V4 tfv = {tf, tf, tf, xs.haveG ? tfG : tf};
    b0v = V4{b0, b0P, b0N, b0G};
    const double thr = 1e-12 * b0;

    const V4 sRef = s[r] + shift;
    const V4 mRef = (tfv * sRef - sm) * bm[r];
    const V4 yRef = tfv * sRef * x[r];
    e[r] = 1.0;
    d[r] = b0;
    bt[r] = x[r] / b0;
    const V4 btRef = x[r] / b0v;
    std::memcpy(laneBt + 4 * r, &btRef, sizeof btRef);
    std::memcpy(laneD + 4 * r, &b0v, sizeof b0v);
    const Sweep w{x, bm, s, e, d, bt, laneBt, laneD, shift, tfv, b0v, dz, sm, thr};
    // Backward from the reference (the denominators only grow), then
    // forward (they shrink and may reach zero).
    int j;
    if (xs.smallSteps) {
        SweepLanes<false, false>(pb, k, w, mRef, yRef);
        so.ok = true;
        j = SweepLanes<true, false>(pb, k, w, mRef, yRef);
    } else {
        SweepLanes<false, true>(pb, k, w, mRef, yRef);
        so.ok = true;
        j = SweepLanes<true, true>(pb, k, w, mRef, yRef);
    }
    so.end = j;
    for (++j; j < n; ++j)
        s[j] = LidarRatioAt(pb, j, k, 0.0);
}

// The per-bin parts of the signal-noise term over bins lo ... hi - 1, four
// bins at a time: ownT = (own^2) varX, q2 = q^2, ref2 = ref^2 and
// cm2 = cm^2 varX, with q = bt / d, own = e / d (1 -+ bt tf S dz) (minus
// towards the lidar, plus away from it), ref = q refScale and
// cm = 2 tf S E dz. The same operations bin by bin as one bin at a time.
template <bool kAway>
inline void SignalParts(int lo, int hi, double tf, double dz, double refScale, const double* s,
                        const double* e, const double* d, const double* bt, const double* varX,
                        double* ownT, double* q2, double* ref2, double* cm2) {
    auto one = [&](const auto& sj, const auto& ej, const auto& dj, const auto& btj, const auto& vx,
                   auto& o, auto& q, auto& rf, auto& c) {
        // One division for the three quotients: they agree with three
        // divisions to an ulp or two, far inside what an error needs.
        const auto inv = 1.0 / dj;
        const auto qj = btj * inv;
        const auto ownj = ej * inv * (kAway ? 1.0 + btj * tf * sj * dz : 1.0 - btj * tf * sj * dz);
        const auto refj = qj * refScale;
        const auto cmj = 2.0 * tf * sj * ej * dz;
        o = ownj * ownj * vx;
        q = qj * qj;
        rf = refj * refj;
        c = cmj * cmj * vx;
    };
    int j = lo;
    for (; j + 4 <= hi; j += 4) {
        V4 sj, ej, dj, btj, vx, o, q, rf, c;
        std::memcpy(&sj, s + j, sizeof sj);
        std::memcpy(&ej, e + j, sizeof ej);
        std::memcpy(&dj, d + j, sizeof dj);
        std::memcpy(&btj, bt + j, sizeof btj);
        std::memcpy(&vx, varX + j, sizeof vx);
        one(sj, ej, dj, btj, vx, o, q, rf, c);
        std::memcpy(ownT + j, &o, sizeof o);
        std::memcpy(q2 + j, &q, sizeof q);
        std::memcpy(ref2 + j, &rf, sizeof rf);
        std::memcpy(cm2 + j, &c, sizeof c);
    }
    for (; j < hi; ++j)
        one(s[j], e[j], d[j], bt[j], varX[j], ownT[j], q2[j], ref2[j], cm2[j]);
}

// The variance of bins from, from -+ 1, ... (not to) on one side of the
// reference: the signal term with the running sum acc of the bins between a
// bin and nr (cm2 of the bin next to it on the reference side is added
// first, except next to nr), the reference term and, with kS and kG, the
// lidar-ratio and g differences of the lanes. No test inside the loop.
template <bool kAway, bool kS, bool kG>
ORV_ALWAYS_INLINE void Combine(int from, int to, int r, double& acc, double crx, double varB0,
                               const double* ownT, const double* q2, const double* ref2,
                               const double* cm2, const double* laneBt, double sScale,
                               double gScale, double* v) {
    const int step = kAway ? 1 : -1;
    for (int j = from; j != to; j += step) {
        if (j != r + step)
            acc += cm2[j - step];
        double vj = ownT[j] + q2[j] * (acc + crx + varB0) + ref2[j];
        const double* const lb = laneBt + 4 * j;
        if (kS) {
            const double ds = (lb[1] - lb[2]) * sScale;
            vj += ds * ds;
        }
        if (kG) {
            const double dgv = (lb[3] - lb[0]) * gScale;
            vj += dgv * dgv;
        }
        v[j] = vj;
    }
}

// Combine with the two differences switched on or off.
template <bool kAway>
ORV_ALWAYS_INLINE void CombineAny(bool s, bool g, int from, int to, int r, double& acc, double crx,
                                  double varB0, const double* ownT, const double* q2,
                                  const double* ref2, const double* cm2, const double* laneBt,
                                  double sScale, double gScale, double* v) {
    if (s && g)
        Combine<kAway, true, true>(from, to, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt, sScale,
                                   gScale, v);
    else if (s)
        Combine<kAway, true, false>(from, to, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt, sScale,
                                    gScale, v);
    else if (g)
        Combine<kAway, false, true>(from, to, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt, sScale,
                                    gScale, v);
    else
        Combine<kAway, false, false>(from, to, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt,
                                     sScale, gScale, v);
}

// Standard error of the total backscatter at every bin below so.end, in
// var: the root of the variance of the signal noise propagated linearly
// through the closed form (uncorrelated bins), the reference term and the
// two difference terms.
ORV_LANE_CLONES
void ErrorVariance(const Problem& pb, const Solution& so, double g, double refScale,
                   const Extra& xs, const double* laneBt, const double* laneD, const V4& b0v,
                   double* parts, std::vector<double>& var) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, tf = 1.0 - g;
    const double nw = double(pb.w1 - pb.w0 + 1);
    const double* const s = so.s.data();
    const double* const e = so.e.data();
    const double* const d = so.d.data();
    const double* const bt = so.bt.data();
    const double* const varX = pb.varX.data();
    var.resize(size_t(n));
    double* const v = var.data();
    double* const ownT = parts;
    double* const q2 = parts + n;
    double* const ref2 = parts + 2 * n;
    double* const cm2 = parts + 3 * n;
    SignalParts<false>(0, r, tf, dz, refScale, s, e, d, bt, varX, ownT, q2, ref2, cm2);
    SignalParts<true>(r + 1, so.end, tf, dz, refScale, s, e, d, bt, varX, ownT, q2, ref2, cm2);
    // A lane's solution exists while its denominator stays above zero
    // (checked away from the reference only; towards the lidar it grows).
    const bool sExists = xs.haveS && b0v[1] > 0.0 && Finite(b0v[1]) && b0v[2] > 0.0 && Finite(b0v[2]);
    const bool gExists = xs.haveG && b0v[3] > 0.0 && Finite(b0v[3]);
    // Away from the reference the differences end where a lane's
    // denominator reaches zero (the first such bin has none).
    const double thrP = 1e-12 * b0v[1], thrN = 1e-12 * b0v[2], thrG = 1e-12 * b0v[3];
    int sEnd = sExists ? so.end : r + 1, gEnd = gExists ? so.end : r + 1;
    for (int j = r + 1; j < sEnd; ++j) {
        const double* const ld = laneD + 4 * j;
        if (!(ld[1] > thrP && ld[2] > thrN))
            sEnd = j;
    }
    for (int j = r + 1; j < gEnd; ++j)
        if (!(laneD[4 * j + 3] > thrG))
            gEnd = j;
    const double sScale = xs.sScale, gScale = xs.gScale;
    // Reference: B0 = mean(f x) / btRef; its part from bins other than nr.
    double varB0 = 0.0;
    for (int i = pb.w0; i <= pb.w1; ++i)
        if (i != r) {
            const double cf = so.f[size_t(i)] / (nw * so.btRef);
            varB0 += cf * cf * varX[i];
        }
    const double cRef = so.f[size_t(r)] / (nw * so.btRef); // dB0/dx(nr)
    {
        const double own = 1.0 / so.b0 - bt[r] / so.b0 * cRef;
        const double q = bt[r] / so.b0;
        const double ref = bt[r] * refScale / d[r];
        double vr = own * own * varX[r] + q * q * varB0 + ref * ref;
        const double* const lb = laneBt + 4 * r;
        if (sExists) {
            const double ds = (lb[1] - lb[2]) * sScale;
            vr += ds * ds;
        }
        if (gExists) {
            const double dgv = (lb[3] - lb[0]) * gScale;
            vr += dgv * dgv;
        }
        v[r] = vr;
    }
    double acc = 0.0; // sum over the bins strictly between j and r
    double cr = cRef + tf * s[r] * dz;
    double crx = cr * cr * varX[r];
    CombineAny<false>(sExists, gExists, r - 1, -1, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt,
                      sScale, gScale, v);
    acc = 0.0;
    cr = cRef - tf * s[r] * dz;
    crx = cr * cr * varX[r];
    // Segments between r + 1, the two ends and so.end, each with the
    // differences that reach over it.
    const int cut1 = std::min(sEnd, gEnd), cut2 = std::max(sEnd, gEnd);
    Combine<true, true, true>(r + 1, cut1, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt, sScale,
                              gScale, v);
    CombineAny<true>(sEnd > cut1, gEnd > cut1, cut1, cut2, r, acc, crx, varB0, ownT, q2, ref2, cm2,
                     laneBt, sScale, gScale, v);
    CombineAny<true>(false, false, cut2, so.end, r, acc, crx, varB0, ownT, q2, ref2, cm2, laneBt,
                     sScale, gScale, v);
    // The standard error, two bins at a time where SSE2 is there (the same
    // correctly rounded root as one at a time).
    int j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= so.end; j += 2)
        _mm_storeu_pd(v + j, _mm_sqrt_pd(_mm_loadu_pd(v + j)));
#endif
    for (; j < so.end; ++j)
        v[j] = std::sqrt(v[j]);
}

} // namespace

void SolveWithError(const Problem& pb, double k, double bref, double teta, double fi, double dbr,
                    Solution& so, std::vector<double>& var) {
    Workspace& ws = Scratch();
    Extra xs;
    if (teta > 0.0) {
        // The lower side of the difference never takes a lidar ratio to zero.
        const double sMin = k * pb.sBaseMin;
        xs.haveS = true;
        xs.teta = teta;
        xs.tetaDown = std::min(teta, 0.999 * sMin);
        xs.sScale = teta / (teta + xs.tetaDown);
    }
    if (fi > 0.0) {
        double dg = fi;
        if (pb.g + dg >= 1.0)
            dg = -std::min(dg, pb.g);
        xs.haveG = dg != 0.0;
        xs.dg = dg;
        xs.gScale = dg != 0.0 ? fi / dg : 0.0;
    }
    // A bound on every lane's exponent step dz (|m_j| + |m_j+1|), with
    // |m| <= (tf S + S_m) bm and tf <= 1: inside the series' range the
    // sweeps need not check the steps one by one.
    const double stepBound =
        2.0 * pb.dz * (k * pb.sBaseMax + std::max(xs.teta, xs.tetaDown) + pb.sm) * pb.bmMax;
    xs.smallSteps = stepBound < 3.9e-3 && k > 0.0;
    ws.lanes.resize(8 * size_t(pb.n));
    double* const laneBt = ws.lanes.data();
    double* const laneD = laneBt + 4 * pb.n;
    V4 b0v = {0.0, 0.0, 0.0, 0.0};
    SolveLanes(pb, k, bref, pb.g, xs, so, ws.fLane, laneBt, laneD, b0v);
    if (so.ok) {
        ws.parts.resize(4 * size_t(pb.n));
        ErrorVariance(pb, so, pb.g, so.b0 * dbr / so.btRef, xs, laneBt, laneD, b0v,
                      ws.parts.data(), var);
    }
}

// Writes the backscatter bt (bins below end), its standard error err (when
// withError), the lidar ratios and Integral, and sets RetrievalFault.
void WriteResults(const Args& a, const Problem& pb, const Solution& so,
                  const std::vector<double>& bt, int end, const std::vector<double>& err,
                  bool withError) {
    _PARAM* p = a.prm;
    const int n = pb.n;
    bool fault = end < n;
    double integral = 0.0, prev = 0.0;
    // Locals, so that the stores below cannot be taken to change them.
    double* const outB = a.bsc;
    double* const outE = a.err;
    double* const outS = a.lidarRatio;
    const double* const btv = bt.data();
    const double* const bm = pb.bm.data();
    const double* const ev = err.data();
    const double* const cosz = pb.cosz.data();
    const double* const s = so.s.data();
    const double halfDz = 0.5 * pb.dz;
    // Error terms come from the closed form; the iteration may reach bins
    // beyond its forward singularity, which get none.
    const int errEnd = withError ? std::min(end, so.end) : 0;
    for (int j = 0; j < n; ++j) {
        double ba = 0.0, e = 0.0;
        if (j < end) {
            ba = btv[j] - bm[j];
            e = j < errEnd ? ev[j] : 0.0;
            if (!Finite(ba) || !Finite(e)) {
                ba = 0.0;
                e = 0.0;
                fault = true;
            }
        }
        outB[j] = ba;
        outE[j] = e;
        if (outS)
            outS[j] = s[j];
        const double cur = ba * cosz[j];
        if (j > 0)
            integral += halfDz * (prev + cur);
        prev = cur;
    }
    p->Integral = integral;
    p->RetrievalFault = fault ? 1 : 0;
}

} // namespace orvproc
