// The iterative solution of the lidar equation on the two-way transmission
// (version 1): bin by bin from the reference towards both ends, with the
// system constant an outer fixed point when the reference is a window.
#include "proclib/MarchTail.h"
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <algorithm>
#include <cmath>

namespace orvproc {

namespace {

constexpr int kMaxIterations = 200;
constexpr double kIterationGoal = 1e-15;  // relative change of the system constant that ends it
constexpr double kIterationAccept = 1e-9; // worst change still called converged
// Where a march's two chains stand: the next bin of each and the last
// bin's transmission and extinction.
struct ChainEnds {
    int jt = 0, ja = 0;
    double tT = 1.0, extT = 0.0, tA = 1.0, extA = 0.0;
};

// One march for system constant c: from the reference bin (two-way
// transmission 1 there) towards both ends, each bin's backscatter and the
// two-way transmission down to it are iterated until they agree with the
// lidar equation, the transmission being the trapezoid sum of the
// extinction. Only bins lo ... hi - 1 are solved (bins from a failure on
// are left as they are: no caller reads them);
// returns the first bin not solved above the reference (hi when all are),
// -1 when a bin below it has no solution. With tail, the chain away from the
// lidar stops where the chain towards it ends and is left in tail (its end
// there); the march then returns hi unless it failed before. With from, the
// march goes on from where an earlier march for the same c left its chains
// (the bins between are solved already); keep receives where this one
// leaves them.
ORV_HOT_ALIGN
int MarchIteration(const Problem& pb, const MarchBins& mb, double c,
                   std::vector<double>& bt, std::vector<double>& t2, int lo, int hi,
                   MarchTail* tail = nullptr, const ChainEnds* from = nullptr,
                   ChainEnds* keep = nullptr) {
    const int r = pb.r;
    const double dz = pb.dz;
    bt.resize(size_t(pb.n));
    t2.resize(size_t(pb.n));
    // Locals, so that the stores below cannot be taken to change them (the
    // chains' state included: kept in a structure, it would be read back
    // from memory after every store into the profile).
    const double* const x = pb.x.data();
    double* const b = bt.data();
    double* const t = t2.data();
    auto ext = [&](int j, double bj) ORV_LAMBDA_INLINE { return mb.m[j] + mb.ts[j] * bj; };
    b[r] = x[r] / c;
    t[r] = 1.0;
    // The two directions are independent chains of dependent steps (each
    // bin needs the one before it); taken in turn within one loop, the
    // processor works on both at once. Each chain carries its last bin's
    // transmission and extinction. Each step does what it would do alone,
    // so the result is the same bit for bit.
    double tT = 1.0, tA = 1.0, extT = ext(r, b[r]), extA = extT;
    int jt = r - 1, ja = r + 1;
    if (from) {
        jt = from->jt;
        ja = from->ja;
        tT = from->tT;
        extT = from->extT;
        tA = from->tA;
        extA = from->extA;
    }
    // Inlined, so that the chains' state stays in registers.
    auto towards = [&](int j) ORV_LAMBDA_INLINE { // false: no solution at j
        const double a = x[j] / (c * tT) * ExpStep(-dz * (extT + mb.m[j]));
        double bj;
        const bool solved = SolveBin(a, mb.q[j], false, bj);
        b[j] = bj;
        if (!solved)
            return false;
        const double ej = ext(j, bj);
        tT = tT * ExpStep(dz * (extT + ej));
        t[j] = tT;
        extT = ej;
        return Finite(tT);
    };
    auto away = [&](int j) ORV_LAMBDA_INLINE { // false: no solution from j on
        return MarchAwayStep(x, mb, dz, c, j, tA, extA, b, t);
    };
    // Both chains a bin each, their steps in turn (as towards and away, the
    // bin towards the lidar taken first where only one can be).
    auto both = [&](int i, int k, bool& okA) ORV_LAMBDA_INLINE { // false: no solution at i
        const double aT = x[i] / (c * tT) * ExpStep(-dz * (extT + mb.m[i]));
        const double aA = x[k] / (c * tA) * ExpStep(dz * (extA + mb.m[k]));
        double bT, bA;
        bool okT;
        SolveBinPair(aT, mb.q[i], aA, mb.q[k], bT, bA, okT, okA);
        b[i] = bT;
        if (!okT)
            return false;
        b[k] = bA;
        const double eT = ext(i, bT);
        tT = tT * ExpStep(dz * (extT + eT));
        t[i] = tT;
        extT = eT;
        if (okA) {
            const double eA = ext(k, bA);
            tA = tA * ExpStep(-dz * (extA + eA));
            t[k] = tA;
            extA = eA;
            okA = tA <= kMaxTransmissionGain;
        }
        return Finite(tT);
    };
    int aEnd = hi; // first bin not solved away from nr
    while (jt >= lo && ja < hi) {
        bool okA;
        if (!both(jt, ja, okA))
            return -1;
        --jt;
        if (!okA) {
            aEnd = ja;
            break;
        }
        ++ja;
    }
    for (; jt >= lo; --jt)
        if (!towards(jt))
            return -1;
    if (tail) {
        *tail = MarchTail{};
        if (aEnd != hi) { // the chain away from the lidar has already ended
            tail->end = aEnd;
            return hi;
        }
        tail->x = x;
        tail->mb = mb;
        tail->b = b;
        tail->t = t;
        tail->dz = dz;
        tail->c = c;
        tail->tA = tA;
        tail->extA = extA;
        tail->j = ja;
        tail->hi = hi;
        return hi;
    }
    if (aEnd == hi)
        for (; ja < hi; ++ja)
            if (!away(ja))
                return ja;
    if (keep)
        *keep = ChainEnds{jt, ja, tT, extT, tA, extA};
    return aEnd;
}

} // namespace

// The iterative solution. With a reference window the system constant is
// itself a fixed point: the mean over the window of X / (beta_t T^2), with
// beta_t following the molecular profile from the reference value.
bool SolveIteration(const Problem& pb, const std::vector<double>& s, double bref, double g,
                    double c0, std::vector<double>& bt, int& end, MarchTail* tail) {
    const int r = pb.r;
    const double btRef = pb.bm[r] + bref;
    Workspace& ws = Scratch();
    std::vector<double>& t2 = ws.t2;
    // What the steps take from s and the molecular backscatter, the same for
    // every march.
    const int n = pb.n;
    ws.marchM.resize(size_t(n));
    ws.marchTs.resize(size_t(n));
    ws.marchQ.resize(size_t(n));
    {
        const double tf = 1.0 - g, dzTf = pb.dz * tf, sm = pb.sm;
        const double* const sv = s.data();
        const double* const bm = pb.bm.data();
        double* const m = ws.marchM.data();
        double* const ts = ws.marchTs.data();
        double* const q = ws.marchQ.data();
        for (int j = 0; j < n; ++j) {
            ts[j] = tf * sv[j];
            m[j] = (sm - ts[j]) * bm[j];
            q[j] = dzTf * sv[j];
        }
    }
    const MarchBins mb{ws.marchM.data(), ws.marchTs.data(), ws.marchQ.data()};
    double c = pb.w0 == pb.w1 ? pb.x[r] / btRef : c0;
    // The outer fixed point c = h(c) is sped up with secant steps on h(c) - c.
    double cPrev = 0.0, dPrev = 0.0;
    if (pb.w0 == pb.w1) {
        // No window: one march with the constant of the reference bin.
        end = MarchIteration(pb, mb, c, bt, t2, 0, pb.n, tail);
        return tail ? end >= 0 : end > pb.w1;
    }
    // The constant depends only on the window's transmissions, so the outer
    // iteration marches over the window alone; the whole profile is solved
    // once, with the constant found, going on from the window's edges where
    // the last window march (for that constant) left its chains.
    ChainEnds edges;
    for (int it = 0; it < kMaxIterations; ++it) {
        if (!(c > 0.0) || !Finite(c))
            return false;
        const int wEnd =
            MarchIteration(pb, mb, c, bt, t2, pb.w0, pb.w1 + 1, nullptr, nullptr, &edges);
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
    end = MarchIteration(pb, mb, c, bt, t2, 0, pb.n, tail, &edges);
    return tail ? end >= 0 : end > pb.w1;
}

} // namespace orvproc
