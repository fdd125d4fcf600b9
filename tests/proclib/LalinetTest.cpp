// Comparisons with the LALINET synthetic signals, whose solutions were
// written by others. The files are read from the shared corpus.
#include <cctype>
#include "tests/proclib/ProcLibKit.h"
#include "tests/proclib/ReferenceSolver.h"
#include "tests/proclib/SameOutputs.h"
#include "tests/support/NumberTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace orvtest {
namespace {

const std::string kDir = std::string(ORV_SHARED_DIR) + "/corpus/lalinet/";
// Serves both as the Step handed to the libraries and as the width in the sums below, so it must
// equal the bin spacing of the files.
constexpr double kStep = 15.0;
// Molecular extinction per hPa/K and molecular lidar ratio implied by the
// weak-cloud solution (the same sounding drives every set).
constexpr double kMolPerPT = 1.99826e-5;
// Used twice: it divides extinction down to molecular backscatter, and it goes in as
// MolLidarRatio, so the product inside the solver gives the table's extinction back. Both uses
// must stay the same number.
constexpr double kMolRatio = 8.5057;

bool Available(const char* file) { return std::ifstream(kDir + file).good(); }

// The file's bins lie at 7.5 + 15 i m; the library ranges bin i at 15 i m.
// The signal handed over is corrected for that, so X = P z^2 is the file's.
double RangeFix(int i) {
    // Bin 1 lies at 22.5 m in the file and 15 m in the library, a factor of 2.25; by bin 27 (412.5
    // against 405 m) it is down to about 1.037. Bin 0 would divide by zero, so callers must leave
    // it out.
    const double zFile = 7.5 + kStep * i, zLib = kStep * i;
    return zFile * zFile / (zLib * zLib);
}

// With N1 = 0 a table row and a bin have the same number, so z[i], truth[i] and
// call.Backscatter(i) all describe one bin.
struct Retrieval {
    Call call;
    std::vector<double> z;     // file altitude per row
    std::vector<double> truth; // aerosol extinction per row
};

// The call inverting the 355 nm column of a holger file with S = 28 sr and
// the reference near 12 km.
Retrieval HolgerCall(const std::string& file, double background) {
    const auto sig = ReadNumberTable(kDir + file);
    const auto sol = ReadNumberTable(kDir + "355_lalinet_solution.txt");
    // The shorter table sets the bin count, so that each bin has both a signal and a solution row.
    const int n = int(std::min(sig.size(), sol.size()));
    Retrieval rt;
    _PARAM& p = rt.call.prm;
    p = DefaultBlock();
    p.Step = kStep;
    p.Lambda = 355;
    p.N1 = 0;
    p.N2 = n - 1;
    p.Left = 27;             // 412 m, above the overlap
    p.nr = 799;              // 11 992 m
    p.Right = 866;           // 13 km
    p.p = 28.0;
    p.MolLidarRatio = kMolRatio;
    // The signal goes in with the background already removed. The reference solver adds this value
    // back to estimate the counting noise, so it must be the one subtracted below.
    p.Background = background;
    // By the reference solver's rule this is floor(500 / 15) = 33 bins to each side of nr, so bins
    // 766 to 832 are averaged, all inside Left ... Right.
    p.w_p = 0.5;
    // Sizes the arrays from N1 and N2, so both must be set before this and the arrays filled after
    // it.
    rt.call.Allocate();
    for (int i = 0; i < n; ++i) {
        const double pres = sol[size_t(i)][0], temp = sol[size_t(i)][1] + 273.15;
        rt.call.molecular[size_t(i)] = kMolPerPT * pres / temp / kMolRatio;
        rt.call.signal[size_t(i)] = i == 0 ? 0.0 : (sig[size_t(i)][1] - background) * RangeFix(i);
        rt.z.push_back(sig[size_t(i)][0]);
        rt.truth.push_back(sol[size_t(i)][3]);
    }
    // True extinction at nr over the lidar ratio gives the aerosol backscatter there. It has to
    // wait for the loop, which fills truth.
    p.br = rt.truth[size_t(p.nr)] / 28.0;
    return rt;
}

Retrieval InvertHolger(const std::string& file, double background) {
    Retrieval rt = HolgerCall(file, background);
    rt.call.Run(LoadProcLib("fernald"));
    return rt;
}

struct Deviation {
    double mean = 0, worst = 0;
};

// Relative deviation of the retrieved extinction over the altitudes z0 to z1 in metres, both
// included. The mean keeps its sign, so errors can cancel in it, while worst takes magnitudes. The
// range must hold at least one bin of Left ... Right, and truth must not be zero there.
Deviation Compare(const Retrieval& rt, double z0, double z1) {
    Deviation d;
    int count = 0;
    for (int i = rt.call.prm.Left; i <= rt.call.prm.Right; ++i) {
        if (rt.z[size_t(i)] < z0 || rt.z[size_t(i)] > z1)
            continue;
        const double alpha = rt.call.LidarRatio(i) * rt.call.Backscatter(i);
        const double rel = (alpha - rt.truth[size_t(i)]) / rt.truth[size_t(i)];
        d.mean += rel;
        d.worst = std::max(d.worst, std::fabs(rel));
        ++count;
    }
    d.mean /= count;
    return d;
}

struct HolgerCase {
    const char* file;
    double background; // 1000 counts times the file's nominal factor
    double worst;      // largest deviation allowed below 1.5 km
};

// GoogleTest finds this by argument type and shows the file name as the parameter instead of the
// struct's bytes.
void PrintTo(const HolgerCase& c, std::ostream* os) { *os << c.file; }

class LalinetHolgerTest : public ::testing::TestWithParam<HolgerCase> {};

TEST_P(LalinetHolgerTest, BoundaryLayerExtinction) {
    const HolgerCase c = GetParam();
    if (!Available(c.file))
        GTEST_SKIP() << "corpus file missing: " << c.file;
    const Retrieval rt = InvertHolger(c.file, c.background);
    ASSERT_EQ(rt.call.prm.BadParameters, 0);
    ASSERT_EQ(rt.call.prm.RetrievalFault, 0);
    // With centres at 7.5 + 15 i m this covers bins 30 (457.5 m) to 96 (1447.5 m), 67 in all.
    const Deviation d = Compare(rt, 450.0, 1450.0);
    std::printf("%s: 0.45-1.45 km mean %+.4f worst %.4f\n", c.file, d.mean, d.worst);
    for (double zk : {0.5, 1.0, 1.4}) {
        // Nearest bin to the altitude in the file's own scale: 1.0 km gives 992.5 / 15 = 66.17, so
        // bin 66 at 997.5 m.
        const int i = int(std::lround((zk * 1000.0 - 7.5) / kStep));
        std::printf("  %.1f km alpha %.4e truth %.4e error %.3e\n", zk,
                    rt.call.LidarRatio(i) * rt.call.Backscatter(i), rt.truth[size_t(i)], rt.call.Error(i) * 28);
    }
    RecordProperty("worst", std::to_string(d.worst));
    EXPECT_LE(d.worst, c.worst);
}

INSTANTIATE_TEST_SUITE_P(Files, LalinetHolgerTest,
                         ::testing::Values(HolgerCase{"holger-poisson-S1k-bg1e0.txt", 1e3, 0.01},
                                           HolgerCase{"holger-poisson-S1k-bg1e2.txt", 1e5, 0.01},
                                           HolgerCase{"holger-poisson-S1k-bg1e4.txt", 1e7, 0.02}),
                         [](const ::testing::TestParamInfo<HolgerCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so the
                             // extension is cut and the hyphens replaced:
                             // holger_poisson_S1k_bg1e0.
                             std::string n = info.param.file;
                             n = n.substr(0, n.find('.'));
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// The libraries against the reference implementation on these signals,
// with every error term on (and the photometer's calibration for the Klett
// library), at the reference tests' tolerance.
struct HolgerReferenceCase {
    const char* file;
    double background;
    int method; // 1 iteration, 2 Fernald, 3 Klett
};

void PrintTo(const HolgerReferenceCase& c, std::ostream* os) { *os << c.file << " method " << c.method; }

class LalinetReferenceTest : public ::testing::TestWithParam<HolgerReferenceCase> {};

TEST_P(LalinetReferenceTest, LibraryMatchesTheReferenceImplementation) {
    const HolgerReferenceCase c = GetParam();
    if (!Available(c.file))
        GTEST_SKIP() << "corpus file missing: " << c.file;
    // Indexed by method, which starts at 1; the empty first entry only fills place 0.
    static const char* const kNames[] = {"", "iteration", "fernald", "klett"};
    const ProcLib& lib = LoadProcLib(kNames[c.method]);
    ASSERT_TRUE(lib.Ok()) << lib.path;
    Retrieval rt = HolgerCall(c.file, c.background);
    _PARAM& p = rt.call.prm;
    // In the reference solver, teta and fi above zero each call for extra solutions, dbr scales
    // the reference term, and g = 0.05 lets the transmission see 95 % of the aerosol extinction.
    p.Flashes = 1000;
    p.teta = 5.0;
    p.dbr = 0.2 * p.br;
    p.fi = 0.01;
    p.g = 0.05;
    p.d_tau = 0.01;
    // Only method 3 calibrates in the reference solver, and it skips the search unless CTau is
    // positive.
    if (c.method == 3) {
        double tau = 0.0; // the true aerosol optical depth to the reference
        for (int i = 1; i <= p.nr; ++i)
            tau += 0.5 * kStep * (rt.truth[size_t(i - 1)] + rt.truth[size_t(i)]);
        p.CTau = tau;
    }
    // Copied before the run, arrays included, so that both solvers start from the same inputs and
    // neither sees the other's results.
    Call ref = rt.call;
    rt.call.Run(lib);
    // Per-bin arrays are passed from bin Left, here element 27. ranges is not shifted, because it
    // holds layer limits as bin numbers, not one value per bin.
    const int o = ref.Offset();
    ReferenceFortDll(c.method, ref.signal.data() + o, ref.molecular.data() + o,
                     ref.backscatter.data() + o, ref.error.data() + o, &ref.prm,
                     ref.zenith.data() + o, ref.joinedSignal.data() + o,
                     ref.accumulation.data() + o, ref.joinedBackground.data() + o, ref.ranges,
                     ref.lidarRatio.data() + o);
    // The reference zeroes its arrays when it fails, so without these checks two failed runs could
    // agree on zeros.
    ASSERT_EQ(ref.prm.BadParameters, 0);
    ASSERT_EQ(ref.prm.RetrievalFault, 0);
    ExpectSameOutputs(rt.call, ref, c.method == 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LalinetReferenceTest,
    ::testing::Values(HolgerReferenceCase{"holger-poisson-S1k-bg1e0.txt", 1e3, 1},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e0.txt", 1e3, 2},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e0.txt", 1e3, 3},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e2.txt", 1e5, 1},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e2.txt", 1e5, 2},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e2.txt", 1e5, 3},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e4.txt", 1e7, 1},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e4.txt", 1e7, 2},
                      HolgerReferenceCase{"holger-poisson-S1k-bg1e4.txt", 1e7, 3}),
    [](const ::testing::TestParamInfo<HolgerReferenceCase>& info) {
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        // Each file appears once per method, so the suffix is what keeps the test names unique.
        return n + "_method" + std::to_string(info.param.method);
    });

TEST(LalinetWeakCloudTest, BoundaryLayerAndCloud) {
    if (!Available("SynthProf_cld6km_abl1500_v2.txt") || !Available("sol_lalinet_weak_cloud.txt"))
        GTEST_SKIP() << "corpus files missing";
    const auto sig = ReadNumberTable(kDir + "SynthProf_cld6km_abl1500_v2.txt");
    const auto sol = ReadNumberTable(kDir + "sol_lalinet_weak_cloud.txt");
    const int n = int(std::min(sig.size(), sol.size()));
    // Guarantees that Right = 699 exists and leaves at least 301 bins above 9 km for the
    // background fit.
    ASSERT_GT(n, 900);
    std::vector<double> bm(static_cast<size_t>(n)), tm2(static_cast<size_t>(n));
    double tau = 0;
    for (int i = 0; i < n; ++i) {
        const auto& r = sol[size_t(i)];
        // Total backscatter less its two particle parts leaves the molecular part; the extinction
        // columns are treated the same way below.
        bm[size_t(i)] = r[3] - r[1] - r[2];
        const double am = r[6] - r[4] - r[5];
        if (i > 0)
            tau += 0.5 * kStep * (am + sol[size_t(i - 1)][6] - sol[size_t(i - 1)][4] - sol[size_t(i - 1)][5]);
        // Two-way molecular transmission. Any constant factor, such as the loss in the particle
        // layers below the fitted range, is taken up by the slope a and does not shift B.
        tm2[size_t(i)] = std::exp(-2 * tau);
    }
    // The file names no background: fit P = a bm T^2 / z^2 + B above 9 km.
    double sxx = 0, sx = 0, sy = 0, sxy = 0;
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const double z = sig[size_t(i)][0];
        if (z < 9000.0)
            continue;
        const double x = bm[size_t(i)] * tm2[size_t(i)] / (z * z), y = sig[size_t(i)][1];
        sxx += x * x;
        sx += x;
        sy += y;
        sxy += x * y;
        ++m;
    }
    // Ordinary least squares for y = a x + B. The points (1, 5) and (2, 7) give a = (2 * 19 - 3 *
    // 12) / (2 * 5 - 9) = 2 and B = (12 - 2 * 3) / 2 = 3.
    const double a = (m * sxy - sx * sy) / (m * sxx - sx * sx);
    const double background = (sy - a * sx) / m;

    Call call;
    _PARAM& p = call.prm;
    p = DefaultBlock();
    p.Step = kStep;
    p.Lambda = 355;
    p.N1 = 0;
    p.N2 = n - 1;
    p.Left = 27;
    p.nr = 599; // 8 992 m, above the cloud
    p.Right = 699;
    p.p = 28.0;
    p.MolLidarRatio = kMolRatio;
    // By the reference solver's rule, 66 bins to each side of nr: bins 533 to 665, about 8.0 to
    // 10.0 km, which stays clear of the cloud range summed below.
    p.w_p = 1.0;
    // No aerosol at the reference: the total backscatter there is taken as purely molecular.
    p.br = 0.0;
    p.Background = background;
    call.Allocate();
    // Starts at 1 because RangeFix(0) divides by zero. The signal of bin 0 keeps the zero from
    // Allocate, and its molecular value is set separately after the loop.
    for (int i = 1; i < n; ++i) {
        call.molecular[size_t(i)] = bm[size_t(i)];
        call.signal[size_t(i)] = (sig[size_t(i)][1] - background) * RangeFix(i);
    }
    call.molecular[0] = bm[0];
    call.Run(LoadProcLib("fernald"));
    ASSERT_EQ(p.BadParameters, 0);
    ASSERT_EQ(p.RetrievalFault, 0);

    double absMean = 0, truthMean = 0;
    int k = 0;
    double cod = 0, codTruth = 0;
    for (int i = p.Left; i <= p.nr; ++i) {
        const double z = sig[size_t(i)][0];
        const double alpha = call.LidarRatio(i) * call.Backscatter(i);
        if (z >= 450 && z <= 1450) {
            absMean += alpha;
            truthMean += sol[size_t(i)][4];
            ++k;
        }
        // Both depths are plain sums over the same bins, 367 to 432, so the summing rule itself
        // adds no difference between them.
        if (z >= 5500 && z <= 6500) {
            cod += alpha * kStep;
            codTruth += sol[size_t(i)][5] * kStep;
        }
    }
    absMean /= k;
    truthMean /= k;
    std::printf("weak cloud: background %.2f, boundary layer alpha %.4e (truth %.4e, %+.2f %%), "
                "cloud optical depth %.4f (truth %.4f)\n",
                background, absMean, truthMean, 100 * (absMean / truthMean - 1), cod, codTruth);
    // Compares layer means, so deviations of opposite sign cancel, unlike the worst-bin limit of
    // the holger test.
    EXPECT_NEAR(absMean / truthMean, 1.0, 0.05);
    EXPECT_NEAR(cod, codTruth, 0.25 * codTruth);
}

} // namespace
} // namespace orvtest
