// One call of a processing library: checks, calibration (version 3), the
// solution (Fernald, or the iteration for version 1), its error and the
// outputs.
#include "proclib/MarchTail.h"
#include "proclib/ProcLibInternal.h"

#include <algorithm>
#include <cmath>

namespace orvproc {

void Run(const Args& a, int method, bool withError) {
    _PARAM* p = a.prm;
    ClearOutputs(p);
    Workspace& ws = Scratch();
    Problem& pb = ws.pb;
    if (!BuildProblem(a, pb)) {
        ZeroArrays(a);
        p->BadParameters = 1;
        return;
    }
    double k = 1.0, bref = p->br;
    bool calibrated = false;
    double slopeK = 0.0; // optical depth per unit of the lidar-ratio factor
    if (method == 3 && !Calibrate(pb, p, k, bref, calibrated, slopeK)) {
        ClearOutputs(p);
        ZeroArrays(a);
        p->BadParameters = 1;
        return;
    }
    const double preset = p->CLR > 0.0 ? p->CLR : p->p;
    p->CalLidarRatio = k * preset;
    p->CalBackscatter = bref;

    // The lidar-ratio uncertainty of the error.
    double teta = p->teta;
    if (calibrated && p->CalTau >= 0.0 && p->d_tau > 0.0 && p->ColourFlag2 == 0) {
        // The photometer's uncertainty through the slope of the optical depth
        // with the lidar ratio, read off the last steps of the search.
        const double slope = slopeK / preset;
        if (slope > 0.0 && Finite(slope))
            teta = p->d_tau * p->effect / slope;
    }

    Solution& so = ws.so;
    if (method == 1 && withError) {
        // The iteration first, up to the last part of its march away from
        // the lidar, which the error's sweeps then take on between their own
        // bins. It starts from the closed form's lidar ratios and system
        // constant, worked out here as the closed form does.
        const int n = pb.n, r = pb.r;
        std::vector<double>& s = ws.sIter;
        s.resize(size_t(n));
        for (int j = 0; j < n; ++j)
            s[size_t(j)] = LidarRatioAt(pb, j, k, 0.0);
        const double btRef = pb.bm[size_t(r)] + bref;
        const double b0 = btRef > 0.0 ? WindowSignal(pb, s.data(), 0.0, 1.0 - pb.g,
                                                     bref / pb.bm[size_t(r)], ws.fIter) /
                                            btRef
                                      : 0.0;
        MarchTail tail;
        int end = 0;
        ws.bt.resize(size_t(n));
        bool solved = b0 > 0.0 && Finite(b0) && SolveIteration(pb, s, bref, pb.g, b0, ws.bt, end, &tail);
        SolveWithError(pb, k, bref, teta, p->fi, p->dbr, so, ws.var, solved ? &tail : nullptr);
        if (solved) {
            end = tail.Finish();
            solved = end > pb.w1;
        }
        if (!so.ok || !solved) {
            ZeroArrays(a);
            p->RetrievalFault = 1;
            return;
        }
        WriteResults(a, pb, so, ws.bt, end, ws.var, withError);
        return;
    }
    if (withError)
        SolveWithError(pb, k, bref, teta, p->fi, p->dbr, so, ws.var);
    else
        SolveFernald(pb, k, 0.0, bref, pb.g, true, so);
    if (!so.ok) {
        ZeroArrays(a);
        p->RetrievalFault = 1;
        return;
    }
    const std::vector<double>* bt = &so.bt;
    int end = so.end;
    if (method == 1) {
        ws.bt = so.bt;
        if (!SolveIteration(pb, so.s, bref, pb.g, so.b0, ws.bt, end)) {
            ZeroArrays(a);
            p->RetrievalFault = 1;
            return;
        }
        bt = &ws.bt;
    }
    WriteResults(a, pb, so, *bt, end, ws.var, withError);
}

} // namespace orvproc
