// The price of the Windows road: the Klett library with the sun-photometer
// calibration on 200 records of 4000 bins, as a 32-bit DLL through the
// Windows runner under Wine and as a shared object through the Linux runner,
// both through CFortDLL, in the same run on the same inputs, pass by pass in
// turns. The median pass of each is compared per record. The Wine prefix is
// a new one in a temporary folder (its creation is not timed), removed at
// the end. Ends with the RESULT line.
#include "bench/common/SyntheticRecord.h"
#include "retrieval/CFortDLL.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 200;
constexpr int kPasses = 9;

struct Record : SyntheticRecord {
    explicit Record(int k)
        : SyntheticRecord(45.0 + 10.0 * (k % 5) / 4.0, 1500.0 + 5.0 * k, 2e-6 + 1e-8 * k, 50.0)
    {
        prm.CTau = tauToRef;
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    char pattern[] = "/tmp/orv-wine-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string tmp = pattern;
    setenv("ORV_WINEPREFIX", (tmp + "/prefix").c_str(), 1);
    const std::string program = ORV_PROGRAM_DIR;
    int status = 0;
    {
        auto so = std::make_unique<CFortDLL>();
        auto dll = std::make_unique<CFortDLL>();
        so->SetRunnerPath(program + "/orv-procrunner");
        dll->SetWinRunnerPath(program + "/orv-winrunner.exe");
        const auto t0 = std::chrono::steady_clock::now();
        if (!so->Load(program + "/lib/orvproc_klett.so") || so->GetVersion() != 3 ||
            !dll->Load(program + "/lib/orvproc_klett.dll") || dll->GetVersion() != 3) {
            std::fprintf(stderr, "cannot load the Klett library: %s%s\n", so->Message().c_str(),
                         dll->Message().c_str());
            std::filesystem::remove_all(tmp);
            return 1;
        }
        std::printf("first load of the DLL (creates the Wine prefix): %.1f s\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

        std::vector<Record> a, b;
        for (int k = 0; k < kRecords; ++k) {
            a.emplace_back(k);
            b.emplace_back(k);
        }
        int failed = 0;
        auto pass = [&](CFortDLL& lib, std::vector<Record>& recs) {
            double ms = 0;
            for (Record& r : recs) {
                const int o = r.Offset();
                for (auto* v : {&r.bsc, &r.err, &r.lr, &r.zenith, &r.jsig, &r.jbg})
                    std::fill(v->begin(), v->end(), 0.0);
                std::fill(r.acc.begin(), r.acc.end(), 0);
                const auto s = std::chrono::steady_clock::now();
                if (!lib.Run(r.signal.data() + o, r.molecular.data() + o, r.bsc.data() + o, r.err.data() + o,
                             &r.prm, r.zenith.data() + o, r.jsig.data() + o, r.acc.data() + o, r.jbg.data() + o,
                             r.ranges, r.lr.data() + o))
                    ++failed;
                ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count();
            }
            return ms;
        };
        pass(*so, a);
        pass(*dll, b);
        std::vector<double> tSo, tDll;
        for (int p = 0; p < kPasses; ++p) {
            if (p % 2) {
                tSo.push_back(pass(*so, a));
                tDll.push_back(pass(*dll, b));
            } else {
                tDll.push_back(pass(*dll, b));
                tSo.push_back(pass(*so, a));
            }
        }
        // Both give the same results (the DLL is built for SSE2 like the shared object).
        size_t differ = 0;
        double worst = 0; // the largest difference, relative to the record's peak
        for (int k = 0; k < kRecords; ++k) {
            const auto& x = a[size_t(k)].bsc;
            const auto& y = b[size_t(k)].bsc;
            differ += x != y ? 1 : 0;
            double peak = 0;
            for (double v : x)
                peak = std::max(peak, std::fabs(v));
            for (size_t i = 0; i < x.size() && peak > 0; ++i)
                worst = std::max(worst, std::fabs(x[i] - y[i]) / peak);
        }
        const double perSo = Median(tSo) / kRecords, perDll = Median(tDll) / kRecords;
        std::printf("shared object through orv-procrunner: %.3f ms per record (best %.3f)\n", perSo,
                    *std::min_element(tSo.begin(), tSo.end()) / kRecords);
        std::printf("DLL through orv-winrunner under Wine: %.3f ms per record (best %.3f)\n", perDll,
                    *std::min_element(tDll.begin(), tDll.end()) / kRecords);
        std::printf("records whose backscatter differs between the two: %zu of %d (at most %.2g of the peak); "
                    "failed calls: %d\n",
                    differ, kRecords, worst, failed);
        std::printf("RESULT dll_overhead=%.3f\n", perDll / perSo);
        status = failed ? 1 : 0;
    }
    std::filesystem::remove_all(tmp);
    return status;
}
