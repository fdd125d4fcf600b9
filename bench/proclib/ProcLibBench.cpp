// Time per FORT_DLL call on a 4000-bin record (7.5 m bins, 30 km): the
// Fernald library, the Klett library with the sun-photometer calibration and
// the iteration library, each with every error term switched on, and the
// ratio of each to the bare backscatter solve (the library's closed form on
// the same record, no error estimate) through the libraries' internal entry
// points; also to the bare call (the Fernald call without its error).
// Prints the medians over many short batches and ends with the RESULT line.
#include "proclib/ProcLibInternal.h"
#include "bench/common/SyntheticRecord.h"
#include "retrieval/Param.h"
#include "tests/proclib/ProcLibKit.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using orvtest::FortDllFn;

// The library's FORT_DLL, loaded as the tests load it; null (with a message)
// when it is missing.
FortDllFn Load(const char* name) {
    const orvtest::ProcLib& lib = orvtest::LoadProcLib(name);
    if (!lib.Ok())
        std::fprintf(stderr, "cannot load %s\n", lib.path.c_str());
    return lib.Ok() ? lib.fortDll : nullptr;
}

// Boundary layer and a faint free troposphere at 532 nm, 50 sr.
struct Record : SyntheticRecord {
    Record() : SyntheticRecord(50.0, 1800.0, 3e-6, 45.0) {}
    void Call(FortDllFn f) {
        const int o = prm.Left - prm.N1;
        f(signal.data() + o, molecular.data() + o, bsc.data() + o, err.data() + o, &prm,
          zenith.data() + o, jsig.data() + o, acc.data() + o, jbg.data() + o, ranges, lr.data() + o);
    }
};

// The bare solve: the Fernald library's call without its error estimate.
void BareSolve(double* signal, double* molecular, double* bsc, double* err, _PARAM* prm,
               double* zenith, double* jsig, int32_t* acc, double* jbg, double* ranges,
               double* lr) {
    const orvproc::Args a{signal, molecular, bsc, err, prm, zenith, jsig, acc, jbg, ranges, lr};
    orvproc::Run(a, 2, false);
}

// Time per call of one batch of calls, in microseconds.
double TimeBatch(FortDllFn f, Record& rec, int calls) {
    using clock = std::chrono::steady_clock;
    const auto t0 = clock::now();
    for (int i = 0; i < calls; ++i)
        rec.Call(f);
    const std::chrono::duration<double, std::micro> dt = clock::now() - t0;
    return dt.count() / calls;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    FortDllFn fernald = Load("fernald"), klett = Load("klett"), iteration = Load("iteration");
    if (!fernald || !klett || !iteration)
        return 1;
    Record plain, calibrated, iterated, bare;
    calibrated.prm.CTau = calibrated.tauToRef; // photometer: the true optical depth
    // Batches of a few calls, the four timed one after the other in every
    // batch; each ratio is the median over the batches of the ratio within
    // a batch, so that a slow phase of a shared machine hits both sides of
    // it alike. The times are the medians of their batches.
    // The bare solve the ratios of the RESULT line are taken against: the
    // library's closed-form backscatter solve alone, on the problem gathered
    // once (no checks, no error, no outputs). The bare call (the Fernald
    // library's whole call with the error estimate skipped) is timed too.
    Record alone;
    const int o = alone.prm.Left - alone.prm.N1;
    const orvproc::Args args{alone.signal.data() + o, alone.molecular.data() + o,
                             alone.bsc.data() + o,    alone.err.data() + o,
                             &alone.prm,              alone.zenith.data() + o,
                             alone.jsig.data() + o,   alone.acc.data() + o,
                             alone.jbg.data() + o,    alone.ranges,
                             alone.lr.data() + o};
    orvproc::Problem pb;
    orvproc::Solution so;
    if (!orvproc::BuildProblem(args, pb))
        return 1;
    auto timeAlone = [&](int calls) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i)
            orvproc::SolveFernald(pb, 1.0, 0.0, alone.prm.br, pb.g, true, so);
        const std::chrono::duration<double, std::micro> dt = std::chrono::steady_clock::now() - t0;
        return dt.count() / calls;
    };
    std::vector<double> tfs, tcs, tis, tbs, tas, rf, rc, ri, af, ac, ai;
    for (int batch = 0; batch < 120; ++batch) {
        const int calls = 5;
        tas.push_back(timeAlone(calls));
        tbs.push_back(TimeBatch(BareSolve, bare, calls));
        tfs.push_back(TimeBatch(fernald, plain, calls));
        tcs.push_back(TimeBatch(klett, calibrated, calls));
        tis.push_back(TimeBatch(iteration, iterated, calls));
        rf.push_back(tfs.back() / tbs.back());
        rc.push_back(tcs.back() / tbs.back());
        ri.push_back(tis.back() / tbs.back());
        af.push_back(tfs.back() / tas.back());
        ac.push_back(tcs.back() / tas.back());
        ai.push_back(tis.back() / tas.back());
    }
    const double tf = Median(tfs), tc = Median(tcs), ti = Median(tis), tb = Median(tbs);
    double peak = 0.0, maxDiff = 0.0; // the bare solve's backscatter is the library's
    for (size_t b = 0; b < bare.bsc.size(); ++b) {
        peak = std::max(peak, std::fabs(plain.bsc[b]));
        maxDiff = std::max(maxDiff, std::fabs(plain.bsc[b] - bare.bsc[b]));
    }
    std::printf("bare solve (the closed form alone) %.1f us; the bare call's backscatter %s the "
                "Fernald library's (max diff %.3g of the peak)\n",
                Median(tas), maxDiff == 0.0 ? "equal to" : "DIFFERENT from", maxDiff / peak);
    std::printf("bare call (the Fernald call without its error estimate) %.1f us; against it: "
                "fernald %.2f, calibrated %.2f, iteration %.2f\n",
                tb, Median(rf), Median(rc), Median(ri));
    std::printf("Klett calibration: lidar ratio %.3f sr (truth 50), CalTau %.4f, Calibrated %d\n",
                calibrated.prm.CalLidarRatio, calibrated.prm.CalTau, calibrated.prm.Calibrated);
    std::printf("flags: fernald %d/%d, klett %d/%d, iteration %d/%d (bad/fault)\n",
                plain.prm.BadParameters, plain.prm.RetrievalFault, calibrated.prm.BadParameters,
                calibrated.prm.RetrievalFault, iterated.prm.BadParameters, iterated.prm.RetrievalFault);
    std::printf("RESULT fernald_us=%.1f calibrated_us=%.1f iteration_us=%.1f fernald_vs_solve=%.2f "
                "calibrated_vs_solve=%.2f iteration_vs_solve=%.2f\n",
                tf, tc, ti, Median(af), Median(ac), Median(ai));
    return 0;
}
