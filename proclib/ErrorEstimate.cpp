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
#include "proclib/MarchTail.h"
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace orvproc {

namespace {

// Every fourth bin of a sweep's first pass takes a step of the iteration's
// march (more often, the march's steps crowd out the sweep's; less often,
// too few of them overlap).
constexpr int kTailMask = 3;

// The extra solutions asked for.
struct Extra {
    bool haveS = false, haveG = false;
    bool smallSteps = false; // every exponent step of every lane inside the series' range
    double teta = 0.0, tetaDown = 0.0, dg = 0.0;
    double sScale = 0.0, gScale = 0.0;
};

// The four lanes' constants, the solution's arrays and the error's
// constants for one sweep.
struct Sweep {
    const double* x;
    const double* bm;
    double* s;
    double* e;
    double* d;
    double* bt;
    double* laneE; // per bin the four molecular corrections, then the four backscatters
    V4 shift, tfv, b0v;
    double dz, sm, thr;
    // The scales of the two differences, their existence and the
    // thresholds where they end.
    double thrP, thrN, thrG;
    bool sOn, gOn;
    MarchTail* tail; // the iteration's steps to take between the bins, or null
};

// Where the extra solutions' differences end on one side: a bin j has the
// lidar-ratio difference when j < sEnd and the g difference when j < gEnd.
struct DiffEnds {
    int sEnd = 0, gEnd = 0;
};

// One sweep from the reference: towards the lidar (bins r - 1 ... 0) or
// away from it (r + 1 ... n - 1, stopping where lane 0's denominator
// reaches zero). Besides the solution (s, e, d, bt of lane 0) it leaves
// per bin the four lanes' backscatters in laneE, and in ends where the extra
// solutions' denominators stop being above zero (checked away from the
// reference only; towards the lidar they grow): their differences are
// taken four bins at a time with the variance. Returns the first bin not
// solved. With kTail, every fourth bin of the first pass also takes one step
// of w.tail: the sweep's bins do not wait on it, so the processor works on
// both at once (the first pass waits on its chain of exponentials; steps in
// the second pass, which has more independent work a bin, ran slower).
template <bool kAway, bool kChecked, bool kTail, bool kWide>
ORV_ALWAYS_INLINE int SweepLanes(const Problem& pb, double k, const Sweep& w, const V4& mRef,
                                 const V4& yRef, DiffEnds& ends) {
    const int n = pb.n, r = pb.r;
    V4 mPrev = mRef, yPrev = yRef;
    // Locals, so that the stores below cannot be taken to change them.
    const double* const x = w.x;
    const double* const bm = w.bm;
    double* const s = w.s;
    double* const e = w.e;
    double* const d = w.d;
    double* const bt = w.bt;
    double* const laneE = w.laneE;
    const V4 shift = w.shift, tfv = w.tfv, b0v = w.b0v;
    const double dz = w.dz, sm = w.sm, thr = w.thr;
    const double thrP = w.thrP, thrN = w.thrN, thrG = w.thrG;
    bool sOn = w.sOn, gOn = w.gOn;
    // Towards the lidar every bin below nr has the differences that exist.
    int sEnd = sOn ? (kAway ? n : r) : 0, gEnd = gOn ? (kAway ? n : r) : 0;
    // A copy, kept in registers (the stores below cannot be taken to change
    // it), written back at the end.
    MarchTail tail;
    if (kTail)
        tail = *w.tail;
    const int stepJ = kAway ? 1 : -1;
    // Two passes (faster than one fused pass here): the molecular
    // corrections, parked in laneE; then the integrands, the denominators
    // and the backscatters (the integrands are worked out there again, the
    // same operations: cheaper than parking them too).
    V4 ev = {1.0, 1.0, 1.0, 1.0};
    int jm = r + stepJ;
#if ORV_WIDE_LANES
    if constexpr (kWide && !kTail) {
        // Four bins at a time, their step factors two bins to a vector of
        // eight: the series of the four bins do not wait on each other and
        // take half the operations (one AVX-512 register holds two bins);
        // then the four products of the chain. The same operations lane by
        // lane as one bin at a time.
        V8 mLast; // the four lanes of the bin before, in the upper half
        for (int l = 0; l < 4; ++l)
            mLast[4 + l] = mPrev[l];
        const V8 shift8 = {shift[0], shift[1], shift[2], shift[3],
                           shift[0], shift[1], shift[2], shift[3]};
        const V8 tf8 = {tfv[0], tfv[1], tfv[2], tfv[3], tfv[0], tfv[1], tfv[2], tfv[3]};
        for (; kAway ? jm + 3 < n : jm >= 3; jm += 4 * stepJ) {
            const int b0 = jm, b1 = jm + stepJ, b2 = jm + 2 * stepJ, b3 = jm + 3 * stepJ;
            const double s0 = LidarRatioAt(pb, b0, k, 0.0), s1 = LidarRatioAt(pb, b1, k, 0.0);
            const double s2 = LidarRatioAt(pb, b2, k, 0.0), s3 = LidarRatioAt(pb, b3, k, 0.0);
            const V8 sv01 = V8{s0, s0, s0, s0, s1, s1, s1, s1} + shift8;
            const V8 sv23 = V8{s2, s2, s2, s2, s3, s3, s3, s3} + shift8;
            const V8 bm01 = {bm[b0], bm[b0], bm[b0], bm[b0], bm[b1], bm[b1], bm[b1], bm[b1]};
            const V8 bm23 = {bm[b2], bm[b2], bm[b2], bm[b2], bm[b3], bm[b3], bm[b3], bm[b3]};
            const V8 m01 = (tf8 * sv01 - sm) * bm01;
            const V8 m23 = (tf8 * sv23 - sm) * bm23;
            // Each bin's neighbour nearer nr: the upper half of the first
            // vector, the lower half of the second.
            const V8 p01 = __builtin_shufflevector(mLast, m01, 4, 5, 6, 7, 8, 9, 10, 11);
            const V8 p23 = __builtin_shufflevector(m01, m23, 4, 5, 6, 7, 8, 9, 10, 11);
            V8 st01 = kAway ? -dz * (p01 + m01) : dz * (m01 + p01);
            V8 st23 = kAway ? -dz * (p23 + m23) : dz * (m23 + p23);
            ExpStep8<kChecked>(st01);
            ExpStep8<kChecked>(st23);
            V4 f0, f1, f2, f3;
            std::memcpy(&f0, &st01, sizeof f0);
            std::memcpy(&f1, reinterpret_cast<const char*>(&st01) + sizeof f0, sizeof f1);
            std::memcpy(&f2, &st23, sizeof f2);
            std::memcpy(&f3, reinterpret_cast<const char*>(&st23) + sizeof f2, sizeof f3);
            ev = ev * f0;
            s[b0] = s0;
            e[b0] = ev[0];
            std::memcpy(laneE + 4 * b0, &ev, sizeof ev);
            ev = ev * f1;
            s[b1] = s1;
            e[b1] = ev[0];
            std::memcpy(laneE + 4 * b1, &ev, sizeof ev);
            ev = ev * f2;
            s[b2] = s2;
            e[b2] = ev[0];
            std::memcpy(laneE + 4 * b2, &ev, sizeof ev);
            ev = ev * f3;
            s[b3] = s3;
            e[b3] = ev[0];
            std::memcpy(laneE + 4 * b3, &ev, sizeof ev);
            mLast = m23;
        }
        for (int l = 0; l < 4; ++l)
            mPrev[l] = mLast[4 + l];
    }
#endif
#if ORV_WIDE_LANES
    // (Only in the 64-bit build that has the eight-lane variant beside it,
    // where it was measured; a 32-bit build has half the vector registers.)
    if constexpr (!kWide && !kTail) {
        // Four bins at a time in four lanes: the series of the four bins do
        // not wait on each other, then the four products of the chain. The
        // same operations as one bin at a time.
        for (; kAway ? jm + 3 < n : jm >= 3; jm += 4 * stepJ) {
            const int b0 = jm, b1 = jm + stepJ, b2 = jm + 2 * stepJ, b3 = jm + 3 * stepJ;
            const double s0 = LidarRatioAt(pb, b0, k, 0.0), s1 = LidarRatioAt(pb, b1, k, 0.0);
            const double s2 = LidarRatioAt(pb, b2, k, 0.0), s3 = LidarRatioAt(pb, b3, k, 0.0);
            const V4 m0 = (tfv * (s0 + shift) - sm) * bm[b0];
            const V4 m1 = (tfv * (s1 + shift) - sm) * bm[b1];
            const V4 m2 = (tfv * (s2 + shift) - sm) * bm[b2];
            const V4 m3 = (tfv * (s3 + shift) - sm) * bm[b3];
            V4 f0 = kAway ? -dz * (mPrev + m0) : dz * (m0 + mPrev);
            V4 f1 = kAway ? -dz * (m0 + m1) : dz * (m1 + m0);
            V4 f2 = kAway ? -dz * (m1 + m2) : dz * (m2 + m1);
            V4 f3 = kAway ? -dz * (m2 + m3) : dz * (m3 + m2);
            ExpStep4<kChecked>(f0);
            ExpStep4<kChecked>(f1);
            ExpStep4<kChecked>(f2);
            ExpStep4<kChecked>(f3);
            ev = ev * f0;
            s[b0] = s0;
            e[b0] = ev[0];
            std::memcpy(laneE + 4 * b0, &ev, sizeof ev);
            ev = ev * f1;
            s[b1] = s1;
            e[b1] = ev[0];
            std::memcpy(laneE + 4 * b1, &ev, sizeof ev);
            ev = ev * f2;
            s[b2] = s2;
            e[b2] = ev[0];
            std::memcpy(laneE + 4 * b2, &ev, sizeof ev);
            ev = ev * f3;
            s[b3] = s3;
            e[b3] = ev[0];
            std::memcpy(laneE + 4 * b3, &ev, sizeof ev);
            mPrev = m3;
        }
    }
#endif
    // Not unrolled: GCC's -O3 unrolls it, and with the march's steps in it
    // the call then ran slower than the -O2 build.
#if defined(__GNUC__)
#pragma GCC unroll 1
#endif
    for (int j = jm; kAway ? j < n : j >= 0; j += stepJ) {
        const double s0 = LidarRatioAt(pb, j, k, 0.0);
        const V4 sv = s0 + shift;
        const V4 mi = (tfv * sv - sm) * bm[j];
        V4 step = kAway ? -dz * (mPrev + mi) : dz * (mi + mPrev);
        ExpStep4<kChecked>(step);
        ev = ev * step;
        s[j] = s0;
        e[j] = ev[0];
        std::memcpy(laneE + 4 * j, &ev, sizeof ev);
        mPrev = mi;
        if (kTail && (j & kTailMask) == 0)
            tail.Step();
    }
    V4 i2 = {0.0, 0.0, 0.0, 0.0};
    // One bin; false (with d[j] written) where lane 0's denominator has
    // reached zero. dv receives the four denominators.
    auto bin = [&](int j, V4& dv) ORV_LAMBDA_INLINE {
        V4 ej;
        std::memcpy(&ej, laneE + 4 * j, sizeof ej);
        const V4 sv = s[j] + shift;
        const V4 yj = tfv * sv * x[j] * ej;
        i2 += dz * (yj + yPrev);
        dv = kAway ? b0v - i2 : b0v + i2;
        d[j] = dv[0];
        if (kAway && !(dv[0] > thr))
            return false;
        const V4 btv = x[j] * ej / dv;
        bt[j] = btv[0];
        std::memcpy(laneE + 4 * j, &btv, sizeof btv); // its corrections are used
        yPrev = yj;
        return true;
    };
    // Where the extra solutions' denominators are not above zero at bin j
    // their differences end (once off, a difference stays off).
    auto offs = [&](int j, const V4& dv) ORV_LAMBDA_INLINE {
        if (sOn && !(dv[1] > thrP && dv[2] > thrN)) {
            sOn = false;
            sEnd = j;
        }
        if (gOn && !(dv[3] > thrG)) {
            gOn = false;
            gEnd = j;
        }
    };
    auto finish = [&](int j) ORV_LAMBDA_INLINE {
        if (kTail)
            *w.tail = tail;
        ends = DiffEnds{sEnd, gEnd};
        return j;
    };
    int j = r + stepJ;
#if ORV_V4_NATIVE
    if (kAway) {
        if constexpr (kWide) {
            // (AVX-512) Four bins at a time without a test between them: kept when every
            // lane 0 denominator is above its threshold and, while a difference
            // is on, its lanes' are too; otherwise the four bins again one by
            // one (nothing of them was stored). The same operations as bin.
            using M4 = long long __attribute__((vector_size(32)));
            const V4 thrv = {thr, thrP, thrN, thrG};
            for (; j + 4 <= n; j += 4) {
                V4 ej[4], dv[4];
                V4 i2s = i2, yp = yPrev;
                for (int u = 0; u < 4; ++u) {
                    std::memcpy(&ej[u], laneE + 4 * (j + u), sizeof ej[u]);
                    const V4 sv = s[j + u] + shift;
                    const V4 yj = tfv * sv * x[j + u] * ej[u];
                    i2s += dz * (yj + yp);
                    dv[u] = b0v - i2s;
                    yp = yj;
                }
                const M4 above = (dv[0] > thrv) & (dv[1] > thrv) & (dv[2] > thrv) & (dv[3] > thrv);
                if (above[0] && (!sOn || (above[1] & above[2])) && (!gOn || above[3])) {
                    for (int u = 0; u < 4; ++u) {
                        const V4 btv = x[j + u] * ej[u] / dv[u];
                        d[j + u] = dv[u][0];
                        bt[j + u] = btv[0];
                        // its corrections are used
                        std::memcpy(laneE + 4 * (j + u), &btv, sizeof btv);
                    }
                    i2 = i2s;
                    yPrev = yp;
                    continue;
                }
                for (int u = 0; u < 4; ++u) {
                    V4 dvj;
                    if (!bin(j + u, dvj))
                        return finish(j + u);
                    offs(j + u, dvj);
                }
            }
        } else {
            // Four bins at a time the extra solutions' denominators are compared
            // with their thresholds in one go; only when one of them is not above
            // it are the four bins tested one by one.
            using M4 = long long __attribute__((vector_size(32)));
            const V4 thrv = {thr, thrP, thrN, thrG};
            for (; j + 4 <= n; j += 4) {
                V4 dv0, dv1, dv2, dv3;
                if (!bin(j, dv0))
                    return finish(j);
                if (!bin(j + 1, dv1)) {
                    offs(j, dv0);
                    return finish(j + 1);
                }
                if (!bin(j + 2, dv2)) {
                    offs(j, dv0);
                    offs(j + 1, dv1);
                    return finish(j + 2);
                }
                if (!bin(j + 3, dv3)) {
                    offs(j, dv0);
                    offs(j + 1, dv1);
                    offs(j + 2, dv2);
                    return finish(j + 3);
                }
                const M4 above = (dv0 > thrv) & (dv1 > thrv) & (dv2 > thrv) & (dv3 > thrv);
                if ((sOn || gOn) && !(above[1] & above[2] & above[3])) {
                    offs(j, dv0);
                    offs(j + 1, dv1);
                    offs(j + 2, dv2);
                    offs(j + 3, dv3);
                }
            }
        }
    }
#endif
    for (; kAway ? j < n : j >= 0; j += stepJ) {
        V4 dv;
        if (!bin(j, dv))
            return finish(j);
        if (kAway)
            offs(j, dv);
    }
    return finish(kAway ? n : 0);
}

// The standard error of the bins lo ... hi - 1 on one side of the
// reference, the root of the variance: the bin's own signal, the signal of
// the bins between it and nr (summed from nr outwards), the reference signal
// (base) and backscatter (refScale) and the squared, scaled differences of
// the extra solutions (from the lanes' backscatters laneBt, where ends has
// them). Four bins at a time, the same operations bin by bin as one bin at
// a time; one division for the three quotients, the roots in the same pass
// (they vectorise: no errno to set).
template <bool kAway, bool kWide>
ORV_ALWAYS_INLINE void SideVariance(int lo, int hi, double tf, double dz, double refScale,
                                    double base, const double* s, const double* e,
                                    const double* d, const double* bt, const double* varX,
                                    const double* laneBt, double sScale, double gScale,
                                    const DiffEnds& ends, double* v) {
    const int sEnd = ends.sEnd, gEnd = ends.gEnd;
    auto parts = [&](const auto& sj, const auto& ej, const auto& dj, const auto& btj,
                     const auto& vx, auto& own2, auto& q2, auto& ref2, auto& cm2) ORV_LAMBDA_INLINE {
        const auto inv = 1.0 / dj;
        const auto qj = btj * inv;
        const auto ownj = ej * inv * (kAway ? 1.0 + btj * tf * sj * dz : 1.0 - btj * tf * sj * dz);
        const auto refj = qj * refScale;
        const auto cmj = 2.0 * tf * sj * ej * dz;
        own2 = ownj * ownj * vx;
        q2 = qj * qj;
        ref2 = refj * refj;
        cm2 = cmj * cmj * vx;
    };
    double acc = 0.0, cPrev = 0.0; // the sum over the bins strictly between, the last bin's share
    auto one = [&](int j) ORV_LAMBDA_INLINE {
        double own2, q2, ref2, cm2;
        parts(s[j], e[j], d[j], bt[j], varX[j], own2, q2, ref2, cm2);
        const double* const b = laneBt + 4 * j;
        const double ds = (b[1] - b[2]) * sScale, dgv = (b[3] - b[0]) * gScale;
        const double df = (j < sEnd ? ds * ds : 0.0) + (j < gEnd ? dgv * dgv : 0.0);
        acc += cPrev;
        v[j] = std::sqrt(own2 + q2 * (acc + base) + ref2 + df);
        cPrev = cm2;
    };
    // The squared, scaled differences of bins j ... j + 3 where ends has
    // them, from the lanes' backscatters.
    auto diffs = [&](int j, V4& df) ORV_LAMBDA_INLINE {
        V4 b0, b1, b2, b3;
        std::memcpy(&b0, laneBt + 4 * j, sizeof b0); // bin j's four lanes
        std::memcpy(&b1, laneBt + 4 * j + 4, sizeof b1);
        std::memcpy(&b2, laneBt + 4 * j + 8, sizeof b2);
        std::memcpy(&b3, laneBt + 4 * j + 12, sizeof b3);
        // Lane l of the four bins side by side (a 4 x 4 transposition).
#if ORV_V4_NATIVE
#if defined(__clang__)
#define ORV_SHUFFLE(a, b, i, j, k, l) __builtin_shufflevector(a, b, i, j, k, l)
#else
#define ORV_SHUFFLE(a, b, i, j, k, l)                                                              \
    __builtin_shuffle(a, b, (long long __attribute__((vector_size(32)))){i, j, k, l})
#endif
        const V4 t0 = ORV_SHUFFLE(b0, b1, 0, 4, 2, 6);
        const V4 t1 = ORV_SHUFFLE(b0, b1, 1, 5, 3, 7);
        const V4 t2 = ORV_SHUFFLE(b2, b3, 0, 4, 2, 6);
        const V4 t3 = ORV_SHUFFLE(b2, b3, 1, 5, 3, 7);
        const V4 l0 = ORV_SHUFFLE(t0, t2, 0, 1, 4, 5);
        const V4 l1 = ORV_SHUFFLE(t1, t3, 0, 1, 4, 5);
        const V4 l2 = ORV_SHUFFLE(t0, t2, 2, 3, 6, 7);
        const V4 l3 = ORV_SHUFFLE(t1, t3, 2, 3, 6, 7);
#undef ORV_SHUFFLE
#else
        const V4 l0 = {{b0[0], b1[0], b2[0], b3[0]}}, l1 = {{b0[1], b1[1], b2[1], b3[1]}};
        const V4 l2 = {{b0[2], b1[2], b2[2], b3[2]}}, l3 = {{b0[3], b1[3], b2[3], b3[3]}};
#endif
        const V4 ds = (l1 - l2) * sScale, dgv = (l3 - l0) * gScale;
        V4 ds2 = ds * ds, dg2 = dgv * dgv;
        // A selection, as one bin at a time.
#if ORV_V4_NATIVE
        const V4 bin = double(j) + V4{0.0, 1.0, 2.0, 3.0};
        const V4 zero = {0.0, 0.0, 0.0, 0.0};
        ds2 = bin < double(sEnd) ? ds2 : zero;
        dg2 = bin < double(gEnd) ? dg2 : zero;
#else
        for (int l = 0; l < 4; ++l) {
            ds2[l] = j + l < sEnd ? ds2[l] : 0.0;
            dg2[l] = j + l < gEnd ? dg2[l] : 0.0;
        }
#endif
        df = ds2 + dg2;
    };
    // The cumulative signal term of the bins between, lane l for bin j + l
    // of a group of kLanes bins, summed from nr outwards.
    auto between = [&](const auto& cm2, auto& a) ORV_LAMBDA_INLINE {
        constexpr int kLanes = int(sizeof(a) / sizeof(double));
        if (kAway) {
            a[0] = acc + cPrev;
            for (int l = 1; l < kLanes; ++l)
                a[l] = a[l - 1] + cm2[l - 1];
            acc = a[kLanes - 1];
            cPrev = cm2[kLanes - 1];
        } else {
            a[kLanes - 1] = acc + cPrev;
            for (int l = kLanes - 2; l >= 0; --l)
                a[l] = a[l + 1] + cm2[l + 1];
            acc = a[0];
            cPrev = cm2[0];
        }
    };
    auto block = [&](int j) ORV_LAMBDA_INLINE { // bins j ... j + 3
        V4 sj, ej, dj, btj, vx, own2, q2, ref2, cm2;
        std::memcpy(&sj, s + j, sizeof sj);
        std::memcpy(&ej, e + j, sizeof ej);
        std::memcpy(&dj, d + j, sizeof dj);
        std::memcpy(&btj, bt + j, sizeof btj);
        std::memcpy(&vx, varX + j, sizeof vx);
        parts(sj, ej, dj, btj, vx, own2, q2, ref2, cm2);
        V4 df;
        diffs(j, df);
        V4 a;
        between(cm2, a);
        V4 vj = own2 + q2 * (a + base) + ref2 + df;
        for (int l = 0; l < 4; ++l)
            vj[l] = std::sqrt(vj[l]);
        std::memcpy(v + j, &vj, sizeof vj);
    };
#if ORV_WIDE_LANES
    // Bins j ... j + 7 in eight lanes: the same operations bin by bin, with
    // one division and one set of roots for the eight (AVX-512's dividers
    // take as long for eight lanes as for four).
    auto block8 = [&](int j) ORV_LAMBDA_INLINE {
        V8 sj, ej, dj, btj, vx, own2, q2, ref2, cm2;
        std::memcpy(&sj, s + j, sizeof sj);
        std::memcpy(&ej, e + j, sizeof ej);
        std::memcpy(&dj, d + j, sizeof dj);
        std::memcpy(&btj, bt + j, sizeof btj);
        std::memcpy(&vx, varX + j, sizeof vx);
        parts(sj, ej, dj, btj, vx, own2, q2, ref2, cm2);
        // Lane l of the eight bins side by side (an 8 x 4 transposition in
        // two rounds of two-source shuffles), then the differences.
        V8 w0, w1, w2, w3; // bins j, j + 1; j + 2, j + 3; ...
        std::memcpy(&w0, laneBt + 4 * j, sizeof w0);
        std::memcpy(&w1, laneBt + 4 * j + 8, sizeof w1);
        std::memcpy(&w2, laneBt + 4 * j + 16, sizeof w2);
        std::memcpy(&w3, laneBt + 4 * j + 24, sizeof w3);
#define ORV_EVEN(a, b) __builtin_shufflevector(a, b, 0, 4, 8, 12, 1, 5, 9, 13)
#define ORV_ODD(a, b) __builtin_shufflevector(a, b, 2, 6, 10, 14, 3, 7, 11, 15)
#define ORV_LOW(a, b) __builtin_shufflevector(a, b, 0, 1, 2, 3, 8, 9, 10, 11)
#define ORV_HIGH(a, b) __builtin_shufflevector(a, b, 4, 5, 6, 7, 12, 13, 14, 15)
        const V8 p01 = ORV_EVEN(w0, w1); // lanes 0, 1 of bins j ... j + 3
        const V8 p23 = ORV_ODD(w0, w1);  // lanes 2, 3
        const V8 r01 = ORV_EVEN(w2, w3); // the same of bins j + 4 ... j + 7
        const V8 r23 = ORV_ODD(w2, w3);
        const V8 l0 = ORV_LOW(p01, r01), l1 = ORV_HIGH(p01, r01);
        const V8 l2 = ORV_LOW(p23, r23), l3 = ORV_HIGH(p23, r23);
#undef ORV_EVEN
#undef ORV_ODD
#undef ORV_LOW
#undef ORV_HIGH
        const V8 ds = (l1 - l2) * sScale, dgv = (l3 - l0) * gScale;
        const V8 bin = double(j) + V8{0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
        const V8 zero = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        const V8 ds2 = bin < double(sEnd) ? ds * ds : zero;
        const V8 dg2 = bin < double(gEnd) ? dgv * dgv : zero;
        const V8 df = ds2 + dg2;
        V8 a;
        between(cm2, a);
        V8 vj = own2 + q2 * (a + base) + ref2 + df;
        for (int l = 0; l < 8; ++l)
            vj[l] = std::sqrt(vj[l]);
        std::memcpy(v + j, &vj, sizeof vj);
    };
#endif
    if (kAway) {
        int j = lo;
#if ORV_WIDE_LANES
        if constexpr (kWide)
            for (; j + 8 <= hi; j += 8)
                block8(j);
#endif
        for (; j + 4 <= hi; j += 4)
            block(j);
        for (; j < hi; ++j)
            one(j);
    } else {
        int j = hi - 4;
#if ORV_WIDE_LANES
        if constexpr (kWide) {
            for (j = hi - 8; j >= lo; j -= 8)
                block8(j);
            j += 4;
        }
#endif
        for (; j >= lo; j -= 4)
            block(j);
        for (j += 3; j >= lo; --j)
            one(j);
    }
}

// The closed form as SolveFernald (full), bit for bit in lane 0, with the
// extra solutions in lanes 1 (S + teta), 2 (S - tetaDown) and 3 (g + dg)
// (lanes that are off repeat lane 0), and the standard error of the total
// backscatter at every bin below so.end in var: the root of the variance of
// the signal noise propagated linearly through the closed form
// (uncorrelated bins), the reference term and the two difference terms.
// laneE holds four doubles a bin.
template <bool kWide>
ORV_ALWAYS_INLINE void SolveLanesBody(const Problem& pb, double k, double bref, double g,
                                      double dbr, const Extra& xs, Solution& so,
                                      std::vector<double>& fLane, double* laneE,
                                      std::vector<double>& var, MarchTail* tail) {
    const int n = pb.n, r = pb.r;
    const double dz = pb.dz, sm = pb.sm;
    so.bt.resize(size_t(n));
    so.e.resize(size_t(n));
    so.d.resize(size_t(n));
    so.s.resize(size_t(n));
    var.resize(size_t(n));
    so.ok = false;
    so.end = 0;
    const double tf = 1.0 - g;
    double* const s = so.s.data();
    double* const e = so.e.data();
    double* const d = so.d.data();
    double* const bt = so.bt.data();
    double* const v = var.data();
    const double* const x = pb.x.data();
    const double* const bm = pb.bm.data();
    const double* const varX = pb.varX.data();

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
    const V4 b0v = V4{b0, b0P, b0N, b0G};

    // A lane's solution exists while its denominator stays above zero.
    const bool sExists = xs.haveS && b0P > 0.0 && Finite(b0P) && b0N > 0.0 && Finite(b0N);
    const bool gExists = xs.haveG && b0G > 0.0 && Finite(b0G);
    const double refScale = b0 * dbr / so.btRef;
    // Reference: B0 = mean(f x) / btRef; its part from bins other than nr.
    const double nw = double(pb.w1 - pb.w0 + 1);
    double varB0 = 0.0;
    for (int i = pb.w0; i <= pb.w1; ++i)
        if (i != r) {
            const double cf = so.f[size_t(i)] / (nw * so.btRef);
            varB0 += cf * cf * varX[i];
        }
    const double cRef = so.f[size_t(r)] / (nw * so.btRef); // dB0/dx(nr)

    s[r] = LidarRatioAt(pb, r, k, 0.0);
    const V4 sRef = s[r] + shift;
    const V4 mRef = (tfv * sRef - sm) * bm[r];
    const V4 yRef = tfv * sRef * x[r];
    e[r] = 1.0;
    d[r] = b0;
    bt[r] = x[r] / b0;
    {
        const V4 btR = x[r] / b0v;
        const double own = 1.0 / b0 - bt[r] / b0 * cRef;
        const double q = bt[r] / b0;
        const double ref = bt[r] * refScale / b0;
        double vr = own * own * varX[r] + q * q * varB0 + ref * ref;
        if (sExists) {
            const double ds = (btR[1] - btR[2]) * xs.sScale;
            vr += ds * ds;
        }
        if (gExists) {
            const double dgv = (btR[3] - btR[0]) * xs.gScale;
            vr += dgv * dgv;
        }
        v[r] = vr;
    }
    const Sweep w{x,  bm, s,          e,           d,           bt,      laneE,   shift, tfv,
                  b0v, dz, sm, 1e-12 * b0, 1e-12 * b0P, 1e-12 * b0N, 1e-12 * b0G, sExists, gExists,
                  tail};
    DiffEnds towards, away;
    // Backward from the reference (the denominators only grow), then
    // forward (they shrink and may reach zero).
    int j;
    if (xs.smallSteps && tail) {
        SweepLanes<false, false, true, kWide>(pb, k, w, mRef, yRef, towards);
        so.ok = true;
        j = SweepLanes<true, false, true, kWide>(pb, k, w, mRef, yRef, away);
    } else if (xs.smallSteps) {
        SweepLanes<false, false, false, kWide>(pb, k, w, mRef, yRef, towards);
        so.ok = true;
        j = SweepLanes<true, false, false, kWide>(pb, k, w, mRef, yRef, away);
    } else if (tail) {
        SweepLanes<false, true, true, kWide>(pb, k, w, mRef, yRef, towards);
        so.ok = true;
        j = SweepLanes<true, true, true, kWide>(pb, k, w, mRef, yRef, away);
    } else {
        SweepLanes<false, true, false, kWide>(pb, k, w, mRef, yRef, towards);
        so.ok = true;
        j = SweepLanes<true, true, false, kWide>(pb, k, w, mRef, yRef, away);
    }
    so.end = j;
    for (++j; j < n; ++j)
        s[j] = LidarRatioAt(pb, j, k, 0.0);
    // The nr bin's share of the signal term differs on the two sides.
    const double crT = cRef + tf * s[r] * dz, crA = cRef - tf * s[r] * dz;
    const double crxT = crT * crT * varX[r], crxA = crA * crA * varX[r];
    const int end = so.end;
    SideVariance<false, kWide>(0, r, tf, dz, refScale, crxT + varB0, s, e, d, bt, varX, laneE,
                               xs.sScale, xs.gScale, towards, v);
    SideVariance<true, kWide>(r + 1, end, tf, dz, refScale, crxA + varB0, s, e, d, bt, varX,
                              laneE, xs.sScale, xs.gScale, away, v);
    v[r] = std::sqrt(v[r]); // the variance of nr, worked out above
}

// The lane solver for AVX and the baseline, four lanes.
ORV_NARROW_CLONES ORV_HOT_ALIGN
void SolveLanes(const Problem& pb, double k, double bref, double g, double dbr, const Extra& xs,
                Solution& so, std::vector<double>& fLane, double* laneE,
                std::vector<double>& var, MarchTail* tail) {
    SolveLanesBody<false>(pb, k, bref, g, dbr, xs, so, fLane, laneE, var, tail);
}

#if ORV_WIDE_LANES
// The lane solver for AVX-512: eight lanes where two bins go together.
ORV_WIDE_TARGET ORV_HOT_ALIGN
void SolveLanesWide(const Problem& pb, double k, double bref, double g, double dbr,
                    const Extra& xs, Solution& so, std::vector<double>& fLane, double* laneE,
                    std::vector<double>& var, MarchTail* tail) {
    SolveLanesBody<true>(pb, k, bref, g, dbr, xs, so, fLane, laneE, var, tail);
}

// Whether the processor (and the system) runs AVX-512. ORV_PROCLIB_LANES=4
// in the environment picks the four-lane build anyway (the tests run both
// builds on one machine); the results are the same bits.
bool HasWideLanes() {
    static const bool wide = [] {
        const char* lanes = std::getenv("ORV_PROCLIB_LANES");
        if (lanes && std::strcmp(lanes, "4") == 0)
            return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return wide;
}
#endif

} // namespace

void SolveWithError(const Problem& pb, double k, double bref, double teta, double fi, double dbr,
                    Solution& so, std::vector<double>& var, MarchTail* tail) {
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
    ws.lanes.resize(4 * size_t(pb.n));
#if ORV_WIDE_LANES
    if (HasWideLanes()) {
        SolveLanesWide(pb, k, bref, pb.g, dbr, xs, so, ws.fLane, ws.lanes.data(), var, tail);
        return;
    }
#endif
    SolveLanes(pb, k, bref, pb.g, dbr, xs, so, ws.fLane, ws.lanes.data(), var, tail);
}

namespace {

// The aerosol backscatter bt - bm and the error e of bins lo ... hi - 1
// (e = 0 without kErr), and the lidar ratios s when outS is there; a bin
// whose values are not finite is written as 0 and sets fault. Four bins at a time where the compiler has vector types.
template <bool kErr>
ORV_ALWAYS_INLINE void WriteSpan(int lo, int hi, const double* bt, const double* bm,
                                 const double* err, double* outB, double* outE, bool& fault,
                                 const double* s, double* outS) {
    int j = lo;
#if ORV_V4_NATIVE
    using M4 = long long __attribute__((vector_size(32)));
    M4 good = {-1, -1, -1, -1};
    const V4 zero = {0.0, 0.0, 0.0, 0.0};
    for (; j + 4 <= hi; j += 4) {
        V4 b, m, e = zero;
        std::memcpy(&b, bt + j, sizeof b);
        std::memcpy(&m, bm + j, sizeof m);
        if (kErr)
            std::memcpy(&e, err + j, sizeof e);
        V4 ba = b - m;
        const M4 fin = (ba - ba == 0.0) & (e - e == 0.0); // finite: x - x is 0, not NaN
        good &= fin;
        ba = fin ? ba : zero;
        e = fin ? e : zero;
        std::memcpy(outB + j, &ba, sizeof ba);
        std::memcpy(outE + j, &e, sizeof e);
        if (outS)
            std::memcpy(outS + j, s + j, 4 * sizeof(double));
    }
    if (!(good[0] && good[1] && good[2] && good[3]))
        fault = true;
#endif
    for (; j < hi; ++j) {
        double ba = bt[j] - bm[j], e = kErr ? err[j] : 0.0;
        if (!Finite(ba) || !Finite(e)) {
            ba = 0.0;
            e = 0.0;
            fault = true;
        }
        outB[j] = ba;
        outE[j] = e;
        if (outS)
            outS[j] = s[j];
    }
}

} // namespace

// Writes the backscatter bt (bins below end), its standard error err (when
// withError), the lidar ratios and Integral, and sets RetrievalFault.
ORV_LANE_CLONES ORV_HOT_ALIGN
void WriteResults(const Args& a, const Problem& pb, const Solution& so,
                  const std::vector<double>& bt, int end, const std::vector<double>& err,
                  bool withError) {
    _PARAM* p = a.prm;
    const int n = pb.n;
    bool fault = end < n;
    // Locals, so that the stores below cannot be taken to change them.
    double* const outB = a.bsc;
    double* const outE = a.err;
    const double* const btv = bt.data();
    const double* const bm = pb.bm.data();
    const double* const ev = err.data();
    const double* const cosz = pb.cosz.data();
    const double halfDz = 0.5 * pb.dz;
    // Error terms come from the closed form; the iteration may reach bins
    // beyond its forward singularity, which get none.
    const int errEnd = withError ? std::min(end, so.end) : 0;
    const double* const s = so.s.data();
    double* const outS = a.lidarRatio;
    WriteSpan<true>(0, errEnd, btv, bm, ev, outB, outE, fault, s, outS);
    WriteSpan<false>(errEnd, end, btv, bm, ev, outB, outE, fault, s, outS);
    const int rest = std::max(end, 0);
    std::fill(outB + rest, outB + n, 0.0);
    std::fill(outE + rest, outE + n, 0.0);
    if (outS)
        std::memcpy(outS + rest, s + rest, sizeof(double) * size_t(n - rest));
    // The trapezoids in four running sums (one chain of additions over the
    // whole profile would wait on every add), added up at the end.
    int j = 1;
#if ORV_V4_NATIVE
    V4 part = {0.0, 0.0, 0.0, 0.0};
    for (; j + 4 <= n; j += 4) {
        V4 b0, c0, b1, c1;
        std::memcpy(&b0, outB + j - 1, sizeof b0);
        std::memcpy(&c0, cosz + j - 1, sizeof c0);
        std::memcpy(&b1, outB + j, sizeof b1);
        std::memcpy(&c1, cosz + j, sizeof c1);
        part += halfDz * (b0 * c0 + b1 * c1);
    }
#else
    double part[4] = {0.0, 0.0, 0.0, 0.0};
    for (; j + 4 <= n; j += 4)
        for (int l = 0; l < 4; ++l)
            part[l] += halfDz * (outB[j + l - 1] * cosz[j + l - 1] + outB[j + l] * cosz[j + l]);
#endif
    double tail = 0.0;
    for (; j < n; ++j)
        tail += halfDz * (outB[j - 1] * cosz[j - 1] + outB[j] * cosz[j]);
    p->Integral = ((part[0] + part[1]) + (part[2] + part[3])) + tail;
    p->RetrievalFault = fault ? 1 : 0;
}

} // namespace orvproc
