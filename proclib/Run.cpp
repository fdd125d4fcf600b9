// One call of a processing library: checks, calibration (version 3), the
// solution (Fernald, or the iteration for version 1), its error and the
// outputs.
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
