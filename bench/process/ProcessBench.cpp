// The price of isolation: the Klett library with the sun-photometer
// calibration (version 3, CTau > 0, lidar-ratio search on) on 200 records of
// 4000 bins (7.5 m bins, 30 km), called through CFortDLL (its own process,
// arrays through shared memory) and called in this process, in the same run
// on the same inputs, pass by pass in turns. The median pass of each way is
// compared (the best passes are printed too). Ends with the RESULT line.
#include "bench/common/SyntheticRecord.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/Param.h"
#include "tests/proclib/ProcLibKit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 200;
constexpr int kBins = SyntheticRecord::kBins;
constexpr int kPasses = 11;

// A boundary layer whose top and strength vary from record to record, over
// a faint free troposphere at 532 nm; the photometer sees the true optical
// depth, so the calibration runs.
struct Record : SyntheticRecord {
    explicit Record(int k)
        : SyntheticRecord(45.0 + 10.0 * (k % 5) / 4.0, 1500.0 + 5.0 * k, 2e-6 + 1e-8 * k, 50.0)
    {
        prm.CTau = tauToRef;
    }
};

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main() {
    const orvtest::ProcLib& lib = orvtest::LoadProcLib("klett");
    if (!lib.Ok()) {
        std::fprintf(stderr, "cannot load %s\n", lib.path.c_str());
        return 1;
    }
    CFortDLL dll;
    dll.SetRunnerPath(std::string(ORV_PROGRAM_DIR) + "/orv-procrunner");
    if (!dll.Load(lib.path) || dll.GetVersion() != 3) {
        std::fprintf(stderr, "CFortDLL cannot load %s: %s\n", lib.path.c_str(), dll.Message().c_str());
        return 1;
    }

    std::vector<Record> here, there;
    for (int k = 0; k < kRecords; ++k) {
        here.emplace_back(k);
        there.emplace_back(k);
    }
    using clock = std::chrono::steady_clock;
    int failed = 0;
    // Before each call the retrieval run refills the record's own arrays
    // (for a record that is not joined, zeros in the four arrays of joined
    // records) and zeroes the three output arrays; here that is done the same
    // way for both, outside the timing. With cold=true it is left out, so
    // that the loader finds those arrays out of the caches (the worst case;
    // printed, not the RESULT).
    bool cold = false;
    auto prepare = [&](Record& r) {
        if (cold)
            return;
        for (auto* v : {&r.bsc, &r.err, &r.lr, &r.zenith, &r.jsig, &r.jbg})
            std::fill(v->begin(), v->end(), 0.0);
        std::fill(r.acc.begin(), r.acc.end(), 0);
    };
    auto callHere = [&](Record& r) {
        const int o = r.Offset();
        prepare(r);
        const auto t0 = clock::now();
        lib.fortDll(r.signal.data() + o, r.molecular.data() + o, r.bsc.data() + o, r.err.data() + o,
                    &r.prm, r.zenith.data() + o, r.jsig.data() + o, r.acc.data() + o, r.jbg.data() + o,
                    r.ranges, r.lr.data() + o);
        return Ms(clock::now() - t0);
    };
    auto callThere = [&](Record& r) {
        const int o = r.Offset();
        prepare(r);
        const auto t0 = clock::now();
        if (!dll.Run(r.signal.data() + o, r.molecular.data() + o, r.bsc.data() + o, r.err.data() + o,
                     &r.prm, r.zenith.data() + o, r.jsig.data() + o, r.acc.data() + o, r.jbg.data() + o,
                     r.ranges, r.lr.data() + o))
            ++failed;
        return Ms(clock::now() - t0);
    };
    auto passHere = [&] {
        double sum = 0;
        for (Record& r : here)
            sum += callHere(r);
        return sum;
    };
    auto passThere = [&] {
        double sum = 0;
        for (Record& r : there)
            sum += callThere(r);
        return sum;
    };
    // The two ways take turns pass by pass (records back to back, as a
    // retrieval run calls them), which goes first alternating. The first
    // pass of each warms up (page faults of the shared memory, caches).
    passHere();
    passThere();
    std::vector<double> tHere, tThere;
    for (int p = 0; p < kPasses; ++p) {
        if (p % 2) {
            tHere.push_back(passHere());
            tThere.push_back(passThere());
        } else {
            tThere.push_back(passThere());
            tHere.push_back(passHere());
        }
    }
    // The same with the inputs left cold (outputs still zeroed, or the
    // libraries would see other outputs).
    cold = true;
    for (Record& r : here)
        for (auto* v : {&r.bsc, &r.err, &r.lr})
            std::fill(v->begin(), v->end(), 0.0);
    for (Record& r : there)
        for (auto* v : {&r.bsc, &r.err, &r.lr})
            std::fill(v->begin(), v->end(), 0.0);
    std::vector<double> cHere, cThere;
    for (int p = 0; p < 5; ++p) {
        cThere.push_back(passThere());
        for (Record& r : there)
            for (auto* v : {&r.bsc, &r.err, &r.lr})
                std::fill(v->begin(), v->end(), 0.0);
        cHere.push_back(passHere());
        for (Record& r : here)
            for (auto* v : {&r.bsc, &r.err, &r.lr})
                std::fill(v->begin(), v->end(), 0.0);
    }
    std::sort(cHere.begin(), cHere.end());
    std::sort(cThere.begin(), cThere.end());
    if (failed) {
        std::fprintf(stderr, "%d calls through CFortDLL failed: %s\n", failed, dll.Message().c_str());
        return 1;
    }
    // Both ways must have given the same results.
    int differ = 0, calibrated = 0;
    for (int k = 0; k < kRecords; ++k) {
        const Record &a = here[size_t(k)], &b = there[size_t(k)];
        if (std::memcmp(&a.prm, &b.prm, sizeof a.prm) || a.bsc != b.bsc || a.err != b.err || a.lr != b.lr)
            ++differ;
        calibrated += b.prm.Calibrated == 1 && b.prm.RetrievalFault == 0 && b.prm.BadParameters == 0;
    }
    std::sort(tHere.begin(), tHere.end());
    std::sort(tThere.begin(), tThere.end());
    const double mHere = tHere[tHere.size() / 2], mThere = tThere[tThere.size() / 2];
    std::printf("%d records x %d bins, %d passes: in-process %.2f ms/pass, isolated %.2f ms/pass "
                "(median); best passes %.2f and %.2f ms (ratio %.4f)\n",
                kRecords, kBins, kPasses, mHere, mThere, tHere.front(), tThere.front(),
                tThere.front() / tHere.front());
    std::printf("inputs out of the caches: in-process %.2f ms/pass, isolated %.2f ms/pass (median of 5, "
                "ratio %.4f)\n",
                cHere[2], cThere[2], cThere[2] / cHere[2]);
    // The loader's own cost per call: an empty interval (the library gets
    // the block alone and returns at once).
    {
        Record& r = there.front();
        _PARAM empty = r.prm;
        empty.Left = empty.Right + 1;
        const auto t0 = clock::now();
        for (int i = 0; i < 2000; ++i)
            dll.Run(r.signal.data(), r.molecular.data(), r.bsc.data(), r.err.data(), &empty,
                    r.zenith.data(), r.jsig.data(), r.acc.data(), r.jbg.data(), r.ranges, r.lr.data());
        std::printf("round trip of an empty call: %.2f us\n", Ms(clock::now() - t0) * 1000.0 / 2000);
    }
    // What copying every array would cost: the nine per-bin arrays of every
    // record into a buffer and the three outputs back (the loader copies
    // only those that are not all zeros).
    {
        std::vector<double> buf(size_t(kBins) * 11);
        const auto t0 = clock::now();
        for (Record& r : there) {
            const size_t n = size_t(r.prm.Right - r.prm.Left + 1), o = size_t(r.Offset());
            double* d = buf.data();
            for (auto* v : {&r.signal, &r.molecular, &r.bsc, &r.err, &r.zenith, &r.jsig, &r.jbg, &r.lr})
                std::memcpy(d, v->data() + o, n * 8), d += kBins;
            std::memcpy(d, r.acc.data() + o, n * 4);
            for (auto* v : {&r.bsc, &r.err, &r.lr})
                std::memcpy(v->data() + o, buf.data() + kBins, n * 8);
        }
        std::printf("copying every array: %.4f ms per record\n", Ms(clock::now() - t0) / kRecords);
    }
    std::printf("calibrated without fault: %d of %d; records whose results differ: %d\n", calibrated,
                kRecords, differ);
    if (differ)
        return 1;
    std::printf("RESULT process_ms_per_record=%.4f inprocess_ms_per_record=%.4f isolation_overhead=%.4f\n",
                mThere / kRecords, mHere / kRecords, mThere / mHere);
    return 0;
}
