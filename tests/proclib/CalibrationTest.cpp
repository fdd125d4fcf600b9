// The sun-photometer calibration of the Klett library: the lidar ratio (and
// the reference backscatter) found so that the solution's optical depth
// matches the photometer's.
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvtest {
namespace {

constexpr double kStep = 7.5;

// A boundary layer and a faint free troposphere at 532 nm, with an aerosol
// backscatter of refAerosol at every height above 8 km.
struct Scene {
    // syn holds the truth the results are compared with, call the parameter block and the arrays
    // handed to the library.
    Synthetic syn;
    Call call;
    double tauToRef = 0; // true vertical optical depth from the station to nr
};

// Builds a signal from a known atmosphere and a block to invert it with. The true lidar ratio is
// sTrue while the block keeps a preset of 50 sr, so a run that does not calibrate works with the
// preset.
Scene MakeScene(double sTrue, double zenithDeg, double refAerosol = 0.0) {
    Atmosphere atm;
    atm.mol = Molecular::At(532);
    atm.zenithDeg = zenithDeg;
    // refAerosol is added at every height. At the reference height of 9000 m the boundary layer
    // has vanished, but the exponential term still gives 2e-7 * exp(-3), about 1e-8, so the
    // backscatter there is not zero even when refAerosol is.
    atm.aerosol = [refAerosol](double z) {
        return 3e-6 * 0.5 * (1.0 - std::tanh((z - 1800.0) / 200.0)) + 2e-7 * std::exp(-z / 3000.0) +
               refAerosol;
    };
    atm.lidarRatio = [sTrue](int) { return sTrue; };
    // 10000 / 7.5 is cut to 1333, so there are 1334 bins and the last index is 1333.
    const int nBins = int(10000.0 / kStep) + 1;
    Scene sc;
    sc.syn = MakeSignal(atm, kStep, nBins);
    _PARAM& p = sc.call.prm;
    p = DefaultBlock();
    p.Step = kStep;
    p.Lambda = 532;
    p.Zenith = zenithDeg;
    p.N1 = 0;
    p.N2 = nBins - 1;
    p.Left = 1;
    p.Right = nBins - 1;
    // 9000 / 7.5 = 1200, well inside the range that ends at Right = 1333.
    p.nr = int(9000.0 / kStep);
    p.MolLidarRatio = sc.syn.MolLidarRatio;
    p.p = 50.0;
    // The reference backscatter is the true one at nr, which leaves the lidar ratio as the unknown
    // unless a test changes br.
    p.br = sc.syn.aerosol[size_t(p.nr)];
    sc.call.Allocate();
    sc.call.signal = sc.syn.signal;
    sc.call.molecular = sc.syn.molecular;
    sc.tauToRef = sc.syn.VerticalTau(p.nr, zenithDeg);
    return sc;
}

struct CalCase {
    double sTrue;
    double zenith;
    double effect;
};

// Readable names in test listings: the true lidar ratio, zenith and share.
void PrintTo(const CalCase& c, std::ostream* os)
{
    *os << "S=" << c.sTrue << " sr, zenith " << c.zenith << " deg, effect " << c.effect;
}
// Test names may hold letters, digits and underscores, so the numbers are cut to whole ones: {90,
// 0, 0.8} becomes S90_zenith0_effect80. Names must be unique, so cases may not differ in the
// fractions alone.
std::string CalCaseName(const ::testing::TestParamInfo<CalCase>& info)
{
    const CalCase& c = info.param;
    return "S" + std::to_string(int(c.sTrue)) + "_zenith" + std::to_string(int(c.zenith)) + "_effect" +
           std::to_string(int(c.effect * 100));
}

class CalibrationTest : public ::testing::TestWithParam<CalCase> {};

// The photometer value is derived from the true optical depth, so the search has to arrive at the
// true lidar ratio, and with it at the true backscatter profile.
TEST_P(CalibrationTest, FindsTheLidarRatioThatMatchesThePhotometer) {
    const CalCase c = GetParam();
    const ProcLib& lib = LoadProcLib("klett");
    ASSERT_TRUE(lib.Ok()) << lib.path;
    Scene sc = MakeScene(c.sTrue, c.zenith);
    _PARAM& p = sc.call.prm;
    p.effect = c.effect;
    // The share effect of the photometer's depth must equal the depth to nr. With effect 0.8, CTau
    // is 1.25 times tauToRef.
    p.CTau = sc.tauToRef / c.effect;
    sc.call.Run(lib);
    EXPECT_EQ(p.BadParameters, 0);
    EXPECT_EQ(p.RetrievalFault, 0);
    EXPECT_EQ(p.Calibrated, 1);
    EXPECT_NEAR(p.CalLidarRatio, c.sTrue, 0.5);
    // CalTau is on the photometer's scale: for effect 0.8 it is the depth to nr divided by 0.8.
    EXPECT_NEAR(p.CalTau, p.CTau, 1e-6 * p.CTau);
    EXPECT_DOUBLE_EQ(p.CalBackscatter, p.br);
    EXPECT_EQ(p.ColourFlag1, 0);
    EXPECT_EQ(p.ColourFlag2, 0);
    // The ratio found applies to the whole range from Left to Right, beyond the reference bin too;
    // every 97th bin is sampled.
    for (int b = p.Left; b <= p.Right; b += 97)
        EXPECT_DOUBLE_EQ(sc.call.LidarRatio(b), p.CalLidarRatio);
    // The retrieved profile is the truth again.
    for (int b = p.Left; b <= p.nr; b += 53)
        EXPECT_NEAR(sc.call.Backscatter(b), sc.syn.aerosol[size_t(b)], 2e-3 * 3e-6) << "bin " << b;
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationTest,
                         ::testing::Values(CalCase{30, 0, 1.0}, CalCase{55, 0, 1.0}, CalCase{90, 0, 1.0},
                                           CalCase{55, 30, 1.0}, CalCase{90, 0, 0.8}),
                         CalCaseName);

// Targets beyond what the bounded lidar ratio reaches: no solution, and the
// flag of the lidar ratio names the bound.
struct OutOfReach {
    // ctauFactor scales the true depth into a target that cannot be met. flag2 is 1 when the upper
    // bound stops the search and -1 when the lower one does.
    double ctauFactor;
    int flag2;
};

void PrintTo(const OutOfReach& c, std::ostream* os)
{
    *os << "CTau x" << c.ctauFactor << ", flag " << c.flag2;
}

class CalibrationOutOfReachTest : public ::testing::TestWithParam<OutOfReach> {};

TEST_P(CalibrationOutOfReachTest, ReportsNoSolutionAndTheBound) {
    const ProcLib& lib = LoadProcLib("klett");
    Scene sc = MakeScene(50, 0);
    _PARAM& p = sc.call.prm;
    p.CTau = sc.tauToRef * GetParam().ctauFactor;
    sc.call.Run(lib);
    EXPECT_EQ(p.BadParameters, 0);
    // Calibrated tells that the search ran, not that it succeeded; a negative CalTau marks the
    // missing solution.
    EXPECT_EQ(p.Calibrated, 1);
    EXPECT_LT(p.CalTau, 0.0);
    EXPECT_EQ(p.ColourFlag2, GetParam().flag2);
    EXPECT_EQ(p.ColourFlag1, 0); // dbr = 0: the reference is not searched
    // p_min and p_max are factors on the preset ratio p, not ratios in sr.
    const double bound = (GetParam().flag2 > 0 ? p.p_max : p.p_min) * p.p;
    EXPECT_DOUBLE_EQ(p.CalLidarRatio, bound);
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationOutOfReachTest,
                         ::testing::Values(OutOfReach{8.0, 1}, OutOfReach{0.05, -1}),
                         [](const ::testing::TestParamInfo<OutOfReach>& info) {
                             return std::string(info.param.ctauFactor > 1 ? "TargetAboveTheUpperBound"
                                                                          : "TargetBelowTheLowerBound");
                         });

TEST(CalibrationReferenceTest, SearchesTheReferenceWhenTheLidarRatioIsFixed) {
    const ProcLib& lib = LoadProcLib("klett");
    const double refTrue = 1.5e-7;
    Scene sc = MakeScene(50, 0, refTrue);
    _PARAM& p = sc.call.prm;
    // With cf_pl at 0 the ratio stays at its preset of 50 sr, which is also the true one. The
    // wrong br is then what keeps the depths apart, and a dbr above 0 lets the search move it.
    p.cf_pl = 0.0;
    p.br = 0.5e-7;
    p.dbr = 0.5e-7;
    p.CTau = sc.tauToRef;
    sc.call.Run(lib);
    // Taken from the scene and not from refTrue, because the exponential term lifts the true value
    // at nr from 1.5e-7 to about 1.6e-7.
    const double atRef = sc.syn.aerosol[size_t(p.nr)];
    EXPECT_EQ(p.Calibrated, 1);
    EXPECT_GE(p.CalTau, 0.0);
    EXPECT_NEAR(p.CalBackscatter, atRef, 1e-3 * atRef);
    EXPECT_DOUBLE_EQ(p.CalLidarRatio, 50.0);
    EXPECT_EQ(p.ColourFlag1, 0);
    EXPECT_EQ(p.ColourFlag2, 0);
}

// The lidar ratio is tried first and stops at 45 * 1.0 = 45 sr, below the true 50. The reference
// backscatter then rises to make up the missing depth, so there is a solution although ColourFlag2
// is set.
TEST(CalibrationReferenceTest, FallsBackToTheReferenceWhenTheLidarRatioHitsItsBound) {
    const ProcLib& lib = LoadProcLib("klett");
    const double refTrue = 1.5e-7;
    Scene sc = MakeScene(50, 0, refTrue);
    _PARAM& p = sc.call.prm;
    p.p = 45.0;
    p.p_max = 1.0; // the lidar ratio cannot rise to 50 sr
    p.br = 0.5e-7;
    p.dbr = 0.5e-7;
    p.CTau = sc.tauToRef;
    sc.call.Run(lib);
    EXPECT_EQ(p.Calibrated, 1);
    EXPECT_EQ(p.ColourFlag2, 1);
    EXPECT_EQ(p.ColourFlag1, 0);
    EXPECT_DOUBLE_EQ(p.CalLidarRatio, 45.0);
    EXPECT_GT(p.CalBackscatter, p.br);
    EXPECT_NEAR(p.CalTau, p.CTau, 1e-6 * p.CTau);

    // With the reference bounded as well, both flags are set and there is
    // no solution.
    Scene sc2 = MakeScene(50, 0, refTrue);
    // Takes over the capped ratio, br and dbr from the first run; the two lines below change the
    // rest.
    sc2.call.prm = p;
    // A bs_max of 0 leaves the reference no room above br, while three times the true depth calls
    // for more.
    sc2.call.prm.bs_max = 0.0;
    sc2.call.prm.CTau = sc.tauToRef * 3.0;
    sc2.call.Run(lib);
    EXPECT_LT(sc2.call.prm.CalTau, 0.0);
    EXPECT_EQ(sc2.call.prm.ColourFlag2, 1);
    EXPECT_EQ(sc2.call.prm.ColourFlag1, 1);
    EXPECT_DOUBLE_EQ(sc2.call.prm.CalBackscatter, p.br);
}

// The other two libraries are given a photometer depth as well, yet keep the preset of 50 sr
// although the truth is 55.
TEST(CalibrationVersionsTest, OnlyTheKlettLibraryCalibrates) {
    for (const char* name : {"fernald", "iteration"}) {
        Scene sc = MakeScene(55, 0);
        _PARAM& p = sc.call.prm;
        p.CTau = sc.tauToRef;
        sc.call.Run(LoadProcLib(name));
        EXPECT_EQ(p.Calibrated, 0) << name;
        EXPECT_LT(p.CalTau, 0.0) << name;
        EXPECT_DOUBLE_EQ(p.CalLidarRatio, 50.0) << name;
        EXPECT_EQ(p.ColourFlag1 | p.ColourFlag2, 0) << name;
    }
    // No photometer value: the Klett library inverts with the preset ratio.
    Scene sc = MakeScene(55, 0);
    sc.call.Run(LoadProcLib("klett"));
    EXPECT_EQ(sc.call.prm.Calibrated, 0);
    EXPECT_LT(sc.call.prm.CalTau, 0.0);
    EXPECT_DOUBLE_EQ(sc.call.prm.CalLidarRatio, 50.0);
}

TEST(CalibrationVersionsTest, PhotometerLidarRatioReplacesThePreset) {
    Scene sc = MakeScene(55, 0);
    // With CLR set to the true 55 sr the inversion uses it in place of the preset 50, so the
    // profile comes out right without a search.
    sc.call.prm.CLR = 55.0;
    sc.call.Run(LoadProcLib("fernald"));
    EXPECT_DOUBLE_EQ(sc.call.prm.CalLidarRatio, 55.0);
    const int b = int(1000 / kStep);
    EXPECT_NEAR(sc.call.Backscatter(b), sc.syn.aerosol[size_t(b)], 1e-4 * 3e-6);
}

// Each case spoils the search settings of a block that otherwise has a usable photometer depth.
// The last one also turns the search over to the reference, which bs_max and bs_min bound.
TEST(CalibrationVersionsTest, UnusableSearchSettingsAreBadParameters) {
    struct Bad {
        const char* what;
        void (*apply)(_PARAM&);
    };
    const Bad cases[] = {
        {"effect 0", [](_PARAM& p) { p.effect = 0.0; }},
        {"effect above 1", [](_PARAM& p) { p.effect = 1.5; }},
        {"p_min 0", [](_PARAM& p) { p.p_min = 0.0; }},
        {"p_max below p_min", [](_PARAM& p) { p.p_max = 0.3; }},
        {"bs_max below bs_min", [](_PARAM& p) { p.cf_pl = 0; p.dbr = 1e-8; p.bs_max = -3; }},
    };
    for (const Bad& c : cases) {
        Scene sc = MakeScene(55, 0);
        sc.call.prm.CTau = sc.tauToRef;
        c.apply(sc.call.prm);
        sc.call.Run(LoadProcLib("klett"));
        EXPECT_EQ(sc.call.prm.BadParameters, 1) << c.what;
        EXPECT_EQ(sc.call.prm.Calibrated, 0) << c.what;
        // The scene has aerosol at bin 500 (3750 m), so a zero there shows that no profile was
        // delivered.
        EXPECT_EQ(sc.call.Backscatter(500), 0.0) << c.what;
    }
}

} // namespace
} // namespace orvtest

namespace orvtest {
namespace {

// The target lies 0.004 above what the bound of 50 sr reaches. A d_tau of 0.005 covers that gap
// and 0.003 does not; the flag reports the bound both times.
TEST(CalibrationToleranceTest, TargetWithinDTauOfABoundIsAccepted) {
    Scene sc = MakeScene(50, 0);
    _PARAM& p = sc.call.prm;
    p.p_max = 1.0; // 50 sr is the upper bound
    p.CTau = sc.tauToRef + 0.004;
    p.d_tau = 0.005;
    sc.call.Run(LoadProcLib("klett"));
    EXPECT_EQ(p.ColourFlag2, 1);
    EXPECT_GE(p.CalTau, 0.0);
    // CalTau is the depth reached at the bound, not the target 0.004 higher.
    EXPECT_NEAR(p.CalTau, sc.tauToRef, 1e-4);
    p.d_tau = 0.003;
    sc.call.Run(LoadProcLib("klett"));
    EXPECT_EQ(p.ColourFlag2, 1);
    EXPECT_LT(p.CalTau, 0.0);
}

// After a calibration the photometer's uncertainty d_tau, not teta, sets the
// lidar-ratio error: sigma_S = d_tau / (d tau / d S).
TEST(CalibrationToleranceTest, PhotometerUncertaintySetsTheLidarRatioError) {
    const double dTau = 0.01;
    Scene sc = MakeScene(55, 0);
    _PARAM& p = sc.call.prm;
    // The whole error is compared below with its lidar-ratio part alone, so the noise part has to
    // be small; the high flash count keeps it down.
    p.Flashes = 2000000000;
    p.teta = 3.0; // replaced by the photometer's uncertainty
    p.CTau = sc.tauToRef;
    p.d_tau = dTau;
    sc.call.Run(LoadProcLib("klett"));
    ASSERT_GE(p.CalTau, 0.0);
    const double s = p.CalLidarRatio;

    // Optical depth to nr and profiles of the Fernald library at s +- 1 sr.
    auto fernaldAt = [&](double ratio) {
        // A fresh scene for every ratio. The Fernald library does not calibrate, so the profile
        // belongs to exactly the ratio passed in.
        Scene f = MakeScene(55, 0);
        f.call.prm.p = ratio;
        f.call.Run(LoadProcLib("fernald"));
        return f;
    };
    auto tau = [](const Scene& f) {
        const _PARAM& q = f.call.prm;
        // Lidar ratio times backscatter is extinction. Below Left its value at Left is taken as
        // constant, here over one bin of 7.5 m; the loop adds trapezoids from there to nr.
        double t = f.call.LidarRatio(q.Left) * f.call.Backscatter(q.Left) * q.Left * q.Step;
        for (int b = q.Left; b < q.nr; ++b)
            t += 0.5 * q.Step * (f.call.LidarRatio(b) * f.call.Backscatter(b) +
                                 f.call.LidarRatio(b + 1) * f.call.Backscatter(b + 1));
        return t;
    };
    // Central difference over 2 sr: the change of optical depth per sr around the calibrated
    // ratio.
    const double slope = (tau(fernaldAt(s + 1)) - tau(fernaldAt(s - 1))) / 2.0;
    // A slope of 0.005 per sr, for instance, would turn the 0.01 of optical depth into 2 sr.
    const double sigmaS = dTau / slope;
    const Scene up = fernaldAt(s + sigmaS), down = fernaldAt(s - sigmaS);
    for (int b : {50, 150, 250}) {
        // Half the spread between the profiles at one sigma above and below is the error expected
        // in that bin.
        const double expected = std::fabs(up.call.Backscatter(b) - down.call.Backscatter(b)) / 2;
        EXPECT_NEAR(sc.call.Error(b), expected, 0.05 * expected) << "bin " << b;
    }
}

} // namespace
} // namespace orvtest
