// Block checks and scratch memory shared by the three processing libraries:
// the inputs of one call are checked and gathered into a Problem once.
#include "proclib/ProcLibInternal.h"
#include "proclib/ProcLibVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvproc {

Workspace& Scratch() {
    // Scratch memory of one thread, kept between calls.
    thread_local Workspace ws;
    return ws;
}

void ClearOutputs(_PARAM* prm) {
    prm->Integral = 0.0;
    prm->CalTau = -1.0;
    prm->CalBackscatter = 0.0;
    prm->CalLidarRatio = 0.0;
    prm->Calibrated = 0;
    prm->BadParameters = 0;
    prm->RetrievalFault = 0;
    prm->ColourFlag1 = 0;
    prm->ColourFlag2 = 0;
}

// Zeroes the output arrays when Left ... Right is a part of the stored bins.
void ZeroArrays(const Args& a) {
    const _PARAM* p = a.prm;
    if (p->Left < 0 || p->Left > p->Right || p->Left < p->N1 || p->Right > p->N2)
        return;
    const size_t n = size_t(p->Right) - size_t(p->Left) + 1;
    for (double* out : {a.bsc, a.err, a.lidarRatio})
        if (out)
            std::fill(out, out + n, 0.0);
}

namespace {

// The per-bin inputs of a record that is not joined: X, the molecular
// backscatter, the projection, the variance of X and the preset lidar ratio; false when a signal is
// not finite or a molecular backscatter not positive and finite. The checks
// are gathered without a branch, four bins at a time where the compiler has
// vector types (what it wrote is not used when it fails).
ORV_LANE_CLONES ORV_HOT_ALIGN
bool GatherPlain(int n, int left, double step, double background, double shots, double cosBlock,
                 double preset, const double* signal, const double* molecular, double* x,
                 double* bmv, double* cosz, double* varX, double* sBase, double& bmMaxOut) {
    bool ok = true;
    double bmMax = 0.0;
    // The variance only feeds the error: a product with the reciprocal is
    // as good as the quotient there.
    const double invShots = 1.0 / shots;
    int j = 0;
#if ORV_V4_NATIVE
    // Four bins at a time, the same operations in every lane.
    using M4 = long long __attribute__((vector_size(32)));
    M4 good = {-1, -1, -1, -1};
    V4 mx = {0.0, 0.0, 0.0, 0.0};
    const V4 lane = {0.0, 1.0, 2.0, 3.0};
    for (; j + 4 <= n; j += 4) {
        V4 s, bm;
        std::memcpy(&s, signal + j, sizeof s);
        std::memcpy(&bm, molecular + j, sizeof bm);
        const V4 z = (double(left + j) + lane) * step;
        good &= (s - s == 0.0) & (bm > 0.0) & (bm - bm == 0.0);
        const V4 xv = s * z * z;
        mx = bm > mx ? bm : mx;
        const V4 raw = s + background;
        const V4 z2 = z * z;
        const V4 vx = (raw < 0.0 ? 0.0 : raw) * invShots * (z2 * z2);
        const V4 cv = {cosBlock, cosBlock, cosBlock, cosBlock};
        const V4 pv = {preset, preset, preset, preset};
        std::memcpy(sBase + j, &pv, sizeof pv);
        std::memcpy(x + j, &xv, sizeof xv);
        std::memcpy(bmv + j, &bm, sizeof bm);
        std::memcpy(cosz + j, &cv, sizeof cv);
        std::memcpy(varX + j, &vx, sizeof vx);
    }
    ok = good[0] && good[1] && good[2] && good[3];
    for (int l = 0; l < 4; ++l)
        bmMax = mx[l] > bmMax ? mx[l] : bmMax;
#endif
    for (; j < n; ++j) {
        const double z = (left + j) * step;
        const double s = signal[j], bm = molecular[j];
        ok &= (s - s == 0.0) & (bm > 0.0) & (bm - bm == 0.0); // finite: x - x is 0, not NaN
        x[j] = s * z * z;
        bmv[j] = bm;
        bmMax = bm > bmMax ? bm : bmMax;
        cosz[j] = cosBlock;
        sBase[j] = preset;
        const double raw = s + background;
        const double z2 = z * z;
        varX[j] = (raw < 0.0 ? 0.0 : raw) * invShots * (z2 * z2);
    }
    bmMaxOut = bmMax;
    return ok;
}

} // namespace

bool BuildProblem(const Args& a, Problem& pb) {
    const _PARAM* p = a.prm;
    if (!a.signal || !a.molecular || !a.bsc || !a.err)
        return false;
    if (!(p->Step > 0.0) || !Finite(p->Step))
        return false;
    if (p->Left < 0 || p->Left >= p->Right || p->Left < p->N1 || p->Right > p->N2)
        return false;
    const long long nBins = (long long)p->Right - p->Left + 1;
    if (nBins < kMinBins)
        return false;
    if (p->nr < p->Left || p->nr > p->Right)
        return false;
    if (!(p->MolLidarRatio > 0.0) || !Finite(p->MolLidarRatio))
        return false;
    const double preset = p->CLR > 0.0 ? p->CLR : p->p;
    if (!(preset > 0.0) || !Finite(preset))
        return false;
    if (!(p->teta >= 0.0) || !(p->dbr >= 0.0) || !(p->fi >= 0.0) || !Finite(p->teta) ||
        !Finite(p->dbr) || !Finite(p->fi))
        return false;
    if (!(p->g >= 0.0 && p->g < 1.0))
        return false;
    if (!Finite(p->br) || !Finite(p->Background) || !Finite(p->Zenith))
        return false;
    if (p->Joined && (!a.zenith || !a.joinedSignal || !a.accumulation || !a.joinedBackground))
        return false;

    const int n = int(nBins);
    pb.n = n;
    pb.r = p->nr - p->Left;
    pb.dz = p->Step;
    pb.sm = p->MolLidarRatio;
    pb.g = p->g;
    pb.zLeft = p->Left * p->Step;
    pb.x.resize(n);
    pb.bm.resize(n);
    pb.sBase.resize(n); // the preset everywhere, written with the bins below
    pb.cosz.resize(n);
    pb.varX.resize(n);
    const double shots = p->Flashes > 0 ? double(p->Flashes) : 1.0;
    const double cosBlock = std::cos(p->Zenith * kPi / 180.0);
    // Locals, so that the stores below cannot be taken to change them.
    const int left = p->Left;
    const double step = p->Step, background = p->Background;
    const double* const signal = a.signal;
    const double* const molecular = a.molecular;
    double* const x = pb.x.data();
    double* const bmv = pb.bm.data();
    double* const cosz = pb.cosz.data();
    double* const varX = pb.varX.data();
    double bmMax = 0.0;
    if (!p->Joined) {
        if (!GatherPlain(n, left, step, background, shots, cosBlock, preset, signal, molecular, x,
                         bmv, cosz, varX, pb.sBase.data(), bmMax))
            return false;
    } else {
        std::fill(pb.sBase.begin(), pb.sBase.end(), preset);
        for (int j = 0; j < n; ++j) {
            const double z = (left + j) * step;
            const double s = signal[j], bm = molecular[j];
            if (!Finite(s) || !(bm > 0.0) || !Finite(bm))
                return false;
            x[j] = s * z * z;
            bmv[j] = bm;
            bmMax = bm > bmMax ? bm : bmMax;
            if (!Finite(a.zenith[j]) || !Finite(a.joinedSignal[j]) || !Finite(a.joinedBackground[j]))
                return false;
            cosz[j] = std::cos(a.zenith[j] * kPi / 180.0);
            const double raw = a.joinedSignal[j] + a.joinedBackground[j];
            const double nShots = a.accumulation[j] > 0 ? double(a.accumulation[j]) : shots;
            varX[j] = std::max(raw, 0.0) / nShots * z * z * z * z;
        }
    }
    if (!(pb.bm[pb.r] + p->br > 0.0))
        return false;
    pb.bmMax = bmMax;

    // Lidar ratios per layer.
    pb.sBaseMin = pb.sBaseMax = preset;
    bool layered = false;
    if (a.ranges) {
        for (int t = 0; t < 3; ++t) {
            const double t1 = a.ranges[3 * t], t2 = a.ranges[3 * t + 1], ps = a.ranges[3 * t + 2];
            if (!Finite(t1) || !Finite(t2) || !Finite(ps))
                return false;
            if (t1 < 0.0 || t2 < 0.0 || ps < 0.0)
                continue;
            if (t1 > t2 || !(ps > 0.0))
                return false;
            const double lo = std::max(t1, double(p->Left)), hi = std::min(t2, double(p->Right));
            for (long long b = (long long)std::ceil(lo); b <= (long long)std::floor(hi); ++b) {
                pb.sBase[size_t(b - p->Left)] = ps;
                layered = true;
            }
        }
    }
    if (layered) {
        const auto range = std::minmax_element(pb.sBase.begin(), pb.sBase.end());
        pb.sBaseMin = *range.first;
        pb.sBaseMax = *range.second;
    }

    // Reference window.
    const double wp = Finite(p->w_p) ? std::max(p->w_p, 0.0) : 0.0;
    const double half = std::floor(wp * 1000.0 / p->Step + 1e-9);
    const int h = half > double(n) ? n : int(half);
    pb.w0 = std::max(0, pb.r - h);
    pb.w1 = std::min(n - 1, pb.r + h);
    return true;
}

} // namespace orvproc
