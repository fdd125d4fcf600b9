// The error array: the signal term against a Monte Carlo over noise
// realisations, and the reference, lidar-ratio and multiple-scattering
// terms against finite differences of separate runs.
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace orvtest {
namespace {

// Bin spacing in metres; bin b lies at range b * kStep.
constexpr double kStep = 30.0;

// A 532 nm record in counts per shot: about 10^5 near the ground and a few
// at the reference, with the background given.
Call MakeRecord(Synthetic& syn, int shots, double background) {
    // The aerosol is a smooth step: 3e-6 near the ground, 1.5e-6 at 1500 m and practically nothing
    // a few hundred metres higher, so the reference near 8 km lies in almost pure molecular air.
    Atmosphere atm;
    atm.mol = Molecular::At(532);
    atm.aerosol = [](double z) { return 3e-6 * 0.5 * (1.0 - std::tanh((z - 1500.0) / 200.0)); };
    atm.lidarRatio = [](int) { return 50.0; };
    // 9000 / 30 + 1 gives 301 bins, the last at 9000 m. The reference index below is cut to 266,
    // which is 7980 m.
    const int nBins = int(9000.0 / kStep) + 1;
    syn = MakeSignal(atm, kStep, nBins, 1e15);
    Call c;
    c.prm = DefaultBlock();
    _PARAM& p = c.prm;
    p.Step = kStep;
    p.N1 = 0;
    p.N2 = nBins - 1;
    p.Left = 5;
    p.Right = nBins - 1;
    p.nr = int(8000.0 / kStep);
    p.MolLidarRatio = syn.MolLidarRatio;
    p.Flashes = shots;
    p.Background = background;
    p.w_p = 0.3;
    c.Allocate();
    c.signal = syn.signal;
    c.molecular = syn.molecular;
    return c;
}

// The clean run supplies the analytic error, the noisy runs the scatter of the solution it has to
// predict.
TEST(ErrorTest, SignalTermMatchesMonteCarlo) {
    const ProcLib& lib = LoadProcLib("fernald");
    Synthetic syn;
    Call clean = MakeRecord(syn, 50, 20.0);
    clean.Run(lib);
    ASSERT_EQ(clean.prm.BadParameters, 0);

    const int runs = 400;
    const int bins[] = {10, 40, 80, 130, 180, 230};
    std::vector<double> sum(std::size(bins)), sum2(std::size(bins));
    // The fixed seed makes the outcome repeatable; the generator is shared by the runs, so each
    // one draws fresh noise.
    std::mt19937_64 rng(20240611);
    for (int k = 0; k < runs; ++k) {
        Call noisy = MakeRecord(syn, 50, 20.0);
        // Background and shots must equal those given to MakeRecord, because the library derives
        // its variance from the block and not from the noise actually added.
        AddCountingNoise(noisy.signal, 20.0, 50, rng);
        noisy.Run(lib);
        ASSERT_EQ(noisy.prm.RetrievalFault, 0);
        for (size_t i = 0; i < std::size(bins); ++i) {
            const double v = noisy.Backscatter(bins[i]);
            sum[i] += v;
            sum2[i] += v * v;
        }
    }
    for (size_t i = 0; i < std::size(bins); ++i) {
        const double mean = sum[i] / runs;
        // The factor runs / (runs - 1) turns the population variance into the sample variance. The
        // max keeps rounding from handing sqrt a small negative number.
        const double sd = std::sqrt(std::max(sum2[i] / runs - mean * mean, 0.0) * runs / (runs - 1));
        const double analytic = clean.Error(bins[i]);
        ASSERT_GT(analytic, 0.0);
        // A standard deviation from 400 runs has a relative uncertainty of about 1 / sqrt(800), or
        // 3.5 %, so the 20 % tolerance lies well outside the sampling scatter.
        EXPECT_NEAR(sd / analytic, 1.0, 0.2) << "bin " << bins[i] << " mc " << sd << " analytic " << analytic;
    }
}

TEST(ErrorTest, MoreShotsGiveASmallerSignalError) {
    const ProcLib& lib = LoadProcLib("fernald");
    Synthetic syn;
    // The variance goes as 1 / shots, so 200 shots against 50 must halve the error. The tight
    // tolerance holds only while the signal term is the sole contribution.
    Call a = MakeRecord(syn, 50, 20.0), b = MakeRecord(syn, 200, 20.0);
    a.Run(lib);
    b.Run(lib);
    for (int bin : {20, 100, 200})
        EXPECT_NEAR(a.Error(bin) / b.Error(bin), 2.0, 1e-9) << bin;
}

// Each systematic term alone (signal noise made negligible with a huge
// number of shots) equals the change of the solution between runs with the
// perturbed setting.
struct Term {
    const char* name;
    void (*set)(_PARAM&);         // turns the term on
    void (*plus)(_PARAM&);        // the perturbed runs
    void (*minus)(_PARAM&);
    // For the reference term the runs differ by 4e-10 while dbr is 2e-9, hence 5. The lidar ratios
    // 55 and 45 differ by twice teta, hence 0.5. The one-sided multiple-scattering step equals fi,
    // hence 1.
    double scale;                 // error = |plus - minus| * scale
};

void PrintTo(const Term& t, std::ostream* os) { *os << t.name; }

class ErrorTermTest : public ::testing::TestWithParam<Term> {};

TEST_P(ErrorTermTest, EqualsTheFiniteDifference) {
    const Term t = GetParam();
    const ProcLib& lib = LoadProcLib("fernald");
    Synthetic syn;
    auto run = [&](void (*f)(_PARAM&)) {
        // 2000000000 still fits a signed 32-bit integer. The common br is set before f is applied,
        // so that the reference term can replace it.
        Call c = MakeRecord(syn, 2000000000, 0.0);
        c.prm.w_p = 0.0;
        c.prm.br = 1e-8;
        if (f)
            f(c.prm);
        c.Run(lib);
        return c;
    };
    // A null function leaves the block as it is, which serves both the noise-only run and the
    // missing minus side of the multiple-scattering term.
    Call noiseOnly = run(nullptr), withTerm = run(t.set), up = run(t.plus), down = run(t.minus);
    for (int bin : {10, 50, 100, 150}) {
        const double expected = std::fabs(up.Backscatter(bin) - down.Backscatter(bin)) * t.scale;
        const double e = withTerm.Error(bin), floor = noiseOnly.Error(bin);
        // With the residual signal error below a tenth of the term, removing it changes the result
        // by less than about 1 %.
        ASSERT_LT(floor, 0.1 * expected) << t.name << " bin " << bin;
        // Independent terms add in quadrature, so the single term is recovered by subtracting
        // squares.
        EXPECT_NEAR(std::sqrt(e * e - floor * floor), expected, 0.02 * expected) << t.name << " bin " << bin;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Terms, ErrorTermTest,
    ::testing::Values(
        Term{"reference", [](_PARAM& p) { p.dbr = 2e-9; }, [](_PARAM& p) { p.br = 1e-8 + 2e-10; },
             [](_PARAM& p) { p.br = 1e-8 - 2e-10; }, 5.0},
        Term{"lidar ratio", [](_PARAM& p) { p.teta = 5.0; }, [](_PARAM& p) { p.p = 55.0; },
             [](_PARAM& p) { p.p = 45.0; }, 0.5},
        Term{"multiple scattering", [](_PARAM& p) { p.fi = 0.05; }, [](_PARAM& p) { p.g = 0.05; },
             nullptr, 1.0}),
    [](const ::testing::TestParamInfo<Term>& info) {
        // Test names may not contain spaces, so "lidar ratio" becomes "lidar_ratio".
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == ' ')
                ch = '_';
        return n;
    });

TEST(ErrorTest, ReferenceChangeIsDampedTowardsTheGround) {
    const ProcLib& lib = LoadProcLib("fernald");
    Synthetic syn;
    Call base = MakeRecord(syn, 1, 0.0), moved = MakeRecord(syn, 1, 0.0);
    base.prm.w_p = moved.prm.w_p = 0.0;
    const double btRef = syn.molecular[size_t(base.prm.nr)];
    moved.prm.br = 0.05 * btRef; // total reference backscatter +5 %
    base.Run(lib);
    moved.Run(lib);
    // The walk starts at the reference, where the imposed change is 5 %; the small excess allows
    // for rounding. From there down, no bin may show a larger relative change than the bin above
    // it.
    double last = 0.05 + 1e-12;
    for (int bin = base.prm.nr; bin >= base.prm.Left; --bin) {
        const double bt = base.Backscatter(bin) + syn.molecular[size_t(bin)];
        const double rel = (moved.Backscatter(bin) - base.Backscatter(bin)) / bt;
        ASSERT_LE(rel, last) << bin;
        ASSERT_GT(rel, 0.0) << bin;
        last = rel;
    }
    // The loop alone would accept a change that stays at 5 % all the way, so the lowest bin must
    // show real damping.
    EXPECT_LT(last, 0.04);
}

} // namespace
} // namespace orvtest
