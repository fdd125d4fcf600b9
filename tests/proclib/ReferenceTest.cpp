// The optimised libraries against the plain reference implementation of the
// same formulas (ReferenceSolver.cpp), call by call: every output array and
// every output of the block. Arrays agree to 1e-12 relative where a value
// exceeds 1e-9 of its profile's peak and to 1e-12 of the peak elsewhere;
// block values to 1e-12 relative; flags exactly. The iteration's
// backscatter is held to 1e-10 of the total backscatter instead (see
// SameOutputs.h).
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"
#include "tests/proclib/ReferenceSolver.h"
#include "tests/proclib/SameOutputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

namespace orvtest {
namespace {

const char* const kLibNames[] = {"", "iteration", "fernald", "klett"};

// A record at 532 nm (or lambda) with a boundary layer, an optional elevated
// layer and a faint free troposphere; counting noise when shots > 0.
struct RecordShape {
    int lambda = 532;
    double step = 7.5;
    int nBins = 4000;
    double sTrue = 50.0;
    bool layer = false;
    double zenith = 0.0;
    int shots = 0;        // 0: noise-free
    double background = 20.0;
    unsigned seed = 1;
};

Call MakeCall(const RecordShape& r) {
    Atmosphere atm;
    atm.mol = Molecular::At(r.lambda);
    atm.zenithDeg = r.zenith;
    const bool layer = r.layer;
    atm.aerosol = [layer](double z) {
        double a = 3e-6 * 0.5 * (1.0 - std::tanh((z - 1800.0) / 200.0)) + 2e-7 * std::exp(-z / 3000.0);
        if (layer)
            a += 2e-6 * std::exp(-0.5 * std::pow((z - 4500.0) / 250.0, 2));
        return a;
    };
    const double s = r.sTrue;
    atm.lidarRatio = [s](int) { return s; };
    const Synthetic syn = MakeSignal(atm, r.step, r.nBins, 1e15);
    Call c;
    _PARAM& p = c.prm;
    p = DefaultBlock();
    p.Step = r.step;
    p.Lambda = r.lambda;
    p.Zenith = r.zenith;
    p.N1 = 0;
    p.N2 = r.nBins - 1;
    p.Left = 20;
    p.Right = r.nBins - 1;
    p.nr = r.nBins * 2 / 5;
    p.MolLidarRatio = syn.MolLidarRatio;
    p.Flashes = r.shots > 0 ? r.shots : 1;
    p.Background = r.background;
    p.p = 45.0;
    p.br = syn.aerosol[size_t(p.nr)];
    c.Allocate();
    c.signal = syn.signal;
    c.molecular = syn.molecular;
    if (r.shots > 0) {
        std::mt19937_64 rng(r.seed);
        AddCountingNoise(c.signal, r.background, r.shots, rng);
    }
    return c;
}

// Every error term on, a reference window, as the benchmark's record.
void AllErrorTerms(Call& c) {
    c.prm.teta = 5.0;
    c.prm.dbr = 1e-8;
    c.prm.fi = 0.01;
    c.prm.w_p = 0.1;
    c.prm.d_tau = 0.01;
}

// The true vertical aerosol optical depth from the station to nr.
double TrueTau(const RecordShape& r, int nr) {
    Atmosphere atm;
    atm.mol = Molecular::At(r.lambda);
    atm.zenithDeg = r.zenith;
    const bool layer = r.layer;
    atm.aerosol = [layer](double z) {
        double a = 3e-6 * 0.5 * (1.0 - std::tanh((z - 1800.0) / 200.0)) + 2e-7 * std::exp(-z / 3000.0);
        if (layer)
            a += 2e-6 * std::exp(-0.5 * std::pow((z - 4500.0) / 250.0, 2));
        return a;
    };
    const double s = r.sTrue;
    atm.lidarRatio = [s](int) { return s; };
    return MakeSignal(atm, r.step, r.nBins, 1e15).VerticalTau(nr, r.zenith);
}

struct RefCase {
    std::string name;
    int method;
    RecordShape record;
    std::function<void(Call&, const RecordShape&)> setup;
};

std::ostream& operator<<(std::ostream& os, const RefCase& c) { return os << c.name; }

class ReferenceTest : public ::testing::TestWithParam<RefCase> {};

TEST_P(ReferenceTest, LibraryMatchesTheReferenceImplementation) {
    const RefCase& rc = GetParam();
    const ProcLib& lib = LoadProcLib(kLibNames[rc.method]);
    ASSERT_TRUE(lib.Ok()) << lib.path;
    Call c = MakeCall(rc.record);
    if (rc.setup)
        rc.setup(c, rc.record);
    Call ref = c;
    c.Run(lib);
    const int o = ref.Offset();
    ReferenceFortDll(rc.method, ref.signal.data() + o, ref.molecular.data() + o,
                     ref.backscatter.data() + o, ref.error.data() + o, &ref.prm, ref.zenith.data() + o,
                     ref.joinedSignal.data() + o, ref.accumulation.data() + o,
                     ref.joinedBackground.data() + o, ref.ranges, ref.lidarRatio.data() + o);
    const _PARAM& q = ref.prm;
    ExpectSameOutputs(c, ref, rc.method == 1);
    // The case must exercise an inversion, not only the checks.
    EXPECT_EQ(q.BadParameters, 0);
    double peak = 0.0;
    for (double v : ref.backscatter)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.0);
}

std::vector<RefCase> Cases() {
    std::vector<RefCase> cases;
    const RecordShape plain;
    RecordShape noisy;
    noisy.shots = 300;
    noisy.seed = 7;
    RecordShape layered = noisy;
    layered.layer = true;
    layered.lambda = 355;
    layered.step = 30.0;
    layered.nBins = 800;
    layered.seed = 11;
    auto calibrate = [](Call& c, const RecordShape& r) {
        AllErrorTerms(c);
        c.prm.CTau = TrueTau(r, c.prm.nr);
    };
    for (int m = 1; m <= 3; ++m) {
        const std::string tag = kLibNames[m];
        cases.push_back({tag + "_all_error_terms", m, plain, [](Call& c, const RecordShape&) { AllErrorTerms(c); }});
        cases.push_back({tag + "_noisy_window_g", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.g = 0.1;
                             c.prm.w_p = 0.3;
                         }});
        cases.push_back({tag + "_layer_triples_joined", m, layered, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.Joined = 1;
                             for (size_t b = 0; b < c.zenith.size(); ++b) {
                                 c.zenith[b] = 5.0 + 0.001 * double(b);
                                 c.joinedBackground[b] = c.prm.Background;
                                 c.joinedSignal[b] = c.signal[b] * (b % 3 ? 1.0 : 0.5);
                                 c.accumulation[b] = b % 5 ? 300 : 0;
                             }
                             c.prm.Flashes = 200;
                             c.ranges[0] = 120;
                             c.ranges[1] = 170;
                             c.ranges[2] = 35;
                             c.ranges[3] = 160;
                             c.ranges[4] = 200;
                             c.ranges[5] = 70;
                         }});
        // g + fi beyond 1 turns the g difference downwards; teta above the
        // smallest lidar ratio clips the lower side.
        cases.push_back({tag + "_large_g_and_teta", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.g = 0.995;
                             c.prm.fi = 0.02;
                             c.prm.teta = 60.0;
                         }});
        // A lidar ratio far too large: the forward denominator reaches zero
        // above the reference (the extra solutions end at other bins).
        cases.push_back({tag + "_forward_singularity", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.nr = 300;
                             c.prm.br = 1e-6;
                             c.prm.p = 140.0;
                             c.prm.teta = 30.0;
                         }});
        // The same with a small teta: the upper side of the lidar-ratio
        // difference meets its singularity a few bins before the solution.
        cases.push_back({tag + "_s_difference_ends_just_before", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.nr = 300;
                             c.prm.br = 1e-6;
                             c.prm.p = 140.0;
                             c.prm.teta = 0.2;
                             c.prm.fi = 0.0;
                         }});
        // g + fi beyond 1 with a lidar ratio too large: the g difference's
        // solution (more of the extinction in the transmission) meets its
        // singularity bins before the solution itself does.
        cases.push_back({tag + "_g_difference_ends_first", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.nr = 300;
                             c.prm.br = 1e-6;
                             c.prm.p = 140.0;
                             c.prm.g = 0.5;
                             c.prm.fi = 0.6;
                         }});
        // The same with the reference high up: the profile stops above it
        // while the bins below are still being solved.
        cases.push_back({tag + "_singularity_near_high_reference", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.nr = 2400;
                             c.prm.br = 2e-6;
                             c.prm.p = 140.0;
                             c.prm.teta = 30.0;
                         }});
        // The reference at either end of the interval, and the shortest
        // interval: sweeps of no bins, windows cut by the interval.
        cases.push_back({tag + "_reference_at_left", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.nr = c.prm.Left;
                             c.prm.br = 1e-7;
                         }});
        cases.push_back({tag + "_reference_at_right", m, noisy, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.Right = 1200;
                             c.prm.nr = c.prm.Right;
                         }});
        cases.push_back({tag + "_three_bins", m, plain, [](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.Left = 1000;
                             c.prm.Right = 1002;
                             c.prm.nr = 1001;
                         }});
        cases.push_back({tag + "_tilted_calibrated", m, [] {
                             RecordShape r;
                             r.zenith = 30.0;
                             r.nBins = 2000;
                             return r;
                         }(),
                         calibrate});
    }
    // The iteration's two chains of bins from the reference outwards, the one
    // away from the lidar much longer (its last part is solved between the
    // error's bins, and may outlast them), about as long, or much shorter.
    for (int share : {3, 45, 90}) {
        cases.push_back({"iteration_reference_at_" + std::to_string(share) + "_percent", 1, noisy,
                         [share](Call& c, const RecordShape&) {
                             AllErrorTerms(c);
                             c.prm.nr = c.prm.Left + share * (c.prm.Right - c.prm.Left) / 100;
                             c.prm.br = 1e-7;
                             c.prm.w_p = 0.2;
                         }});
    }
    // Calibration paths of the Klett library.
    cases.push_back({"klett_noisy_calibrated", 3, noisy, calibrate});
    cases.push_back({"klett_target_beyond_bound_searches_reference", 3, plain,
                     [](Call& c, const RecordShape& r) {
                         AllErrorTerms(c);
                         c.prm.CTau = TrueTau(r, c.prm.nr);
                         c.prm.p_max = 1.05; // 47 sr at most: the reference must make up the rest
                         c.prm.br *= 0.5;
                         c.prm.dbr = 1e-9;
                     }});
    cases.push_back({"klett_reference_search_only", 3, layered, [](Call& c, const RecordShape& r) {
                         AllErrorTerms(c);
                         c.prm.cf_pl = 0.0;
                         c.prm.p = 50.0;
                         c.prm.CTau = TrueTau(r, c.prm.nr) * 1.01;
                     }});
    cases.push_back({"klett_within_d_tau_of_bound", 3, plain, [](Call& c, const RecordShape& r) {
                         AllErrorTerms(c);
                         c.prm.CTau = TrueTau(r, c.prm.nr);
                         c.prm.p_max = 1.1;
                         c.prm.cf_br = 0.0;
                         c.prm.d_tau = 0.5;
                     }});
    cases.push_back({"klett_photometer_lidar_ratio", 3, noisy, [](Call& c, const RecordShape& r) {
                         AllErrorTerms(c);
                         c.prm.CTau = TrueTau(r, c.prm.nr) / 0.9;
                         c.prm.effect = 0.9;
                         c.prm.CLR = 55.0;
                     }});
    // Randomised settings on noisy records of every method.
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int i = 0; i < 12; ++i) {
        RecordShape r;
        r.shots = 50 + int(1000 * u(rng));
        r.seed = unsigned(100 + i);
        r.layer = i % 2 == 1;
        r.step = i % 3 == 0 ? 15.0 : 7.5;
        r.nBins = 1000 + int(2000 * u(rng));
        r.sTrue = 25.0 + 60.0 * u(rng);
        const int m = 1 + i % 3;
        const double nrShare = 0.2 + 0.6 * u(rng), wp = 0.5 * u(rng), teta = 20.0 * u(rng);
        const double fi = 0.05 * u(rng), g = 0.3 * u(rng), p = 20.0 + 80.0 * u(rng);
        const bool dbr = u(rng) > 0.3, cal = u(rng) > 0.3;
        cases.push_back({"random_" + std::to_string(i) + "_" + kLibNames[m], m, r,
                         [=](Call& c, const RecordShape& rec) {
                             c.prm.nr = c.prm.Left + int(nrShare * (c.prm.Right - c.prm.Left));
                             c.prm.w_p = wp;
                             c.prm.teta = teta;
                             c.prm.fi = fi;
                             c.prm.g = g;
                             c.prm.p = p;
                             c.prm.dbr = dbr ? 0.2 * c.prm.br + 1e-10 : 0.0;
                             c.prm.d_tau = 0.02;
                             if (cal)
                                 c.prm.CTau = TrueTau(rec, c.prm.nr);
                         }});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RefCase>& info) { return info.param.name; });

} // namespace
} // namespace orvtest
