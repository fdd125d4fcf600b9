// Round trips: signals of known atmospheres from the forward model, inverted
// by the Fernald and the iteration libraries, compared with the truth.
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

namespace orvtest {
namespace {

// The enumerator order is also the index into the name tables of PrintTo and CaseName, so a new
// shape or ratio has to be added at the same position there.
enum class Shape { BoundaryLayer, ElevatedLayer, ThinCloud };
enum class Ratio { S20, S50, S100, Layered };

// GoogleTest finds these overloads by argument-dependent lookup and uses them to print the
// parameters of a failed case, which would otherwise show up as bare numbers or bytes.
void PrintTo(Shape s, std::ostream* os)
{
    static const char* names[] = {"boundary layer", "elevated layer", "thin cloud"};
    *os << names[int(s)];
}
void PrintTo(Ratio r, std::ostream* os)
{
    static const char* names[] = {"S=20 sr", "S=50 sr", "S=100 sr", "layered S"};
    *os << names[int(r)];
}

// Bins with their own lidar ratio in the layered case: 0 ... 1.2 km at 30 sr
// and 2.5 ... 3.5 km at 70 sr, 45 sr elsewhere.
struct Layers {
    // First and last bin of each layer, both inclusive. The divisions truncate: bins 0-160 and
    // 333-466 at 7.5 m, 0-40 and 83-116 at 30 m.
    int a1, a2, b1, b2;
    explicit Layers(double step)
        : a1(0), a2(int(1200 / step)), b1(int(2500 / step)), b2(int(3500 / step)) {}
    // Has to agree bin for bin with the ranges that Prepare hands to the library, because the test
    // compares the two lidar ratio profiles at every bin from Left to Right.
    double At(int b) const {
        if (b >= a1 && b <= a2)
            return 30.0;
        if (b >= b1 && b <= b2)
            return 70.0;
        return 45.0;
    }
};

double AerosolOf(Shape shape, double z, double cloudRatio) {
    switch (shape) {
    case Shape::BoundaryLayer:
        return 4e-6 * 0.5 * (1.0 - std::tanh((z - 1500.0) / 150.0));
    case Shape::ElevatedLayer:
        return 3e-6 * std::exp(-0.5 * std::pow((z - 3000.0) / 300.0, 2)) +
               2e-7 * std::exp(-z / 1000.0);
    // A Gaussian of width 75 m integrates to 75 * sqrt(2 pi), about 188 m, so dividing by that and
    // by the lidar ratio leaves an optical depth of 0.2 whatever the ratio. At 50 sr the peak is
    // about 2.1e-5.
    case Shape::ThinCloud:
        // Optical depth 0.2 in a Gaussian of 75 m (at the cloud's lidar ratio).
        return 0.2 / (cloudRatio * 75.0 * std::sqrt(2 * M_PI)) *
                   std::exp(-0.5 * std::pow((z - 6000.0) / 75.0, 2)) +
               1e-6 * 0.5 * (1.0 - std::tanh((z - 1200.0) / 100.0));
    }
    return 0;
}

using Case = std::tuple<int, double, Shape, Ratio>;

// The known atmosphere next to the call made from its signal, so that the error functions can
// compare the outputs with the truth by the same bin index.
struct RoundTrip {
    Synthetic syn;
    Call call;
};

RoundTrip Prepare(const Case& c) {
    const int lambda = std::get<0>(c);
    const double step = std::get<1>(c);
    const Shape shape = std::get<2>(c);
    const Ratio ratio = std::get<3>(c);
    Atmosphere atm;
    atm.mol = Molecular::At(lambda);
    const Layers layers(step);
    // In the layered case the cloud at 6 km lies above both layers, where Layers::At gives 45 sr.
    // The same number becomes p.p below, the ratio for the bins outside the ranges.
    const double cloudRatio = ratio == Ratio::S20 ? 20.0 : ratio == Ratio::S100 ? 100.0 : ratio == Ratio::S50 ? 50.0 : 45.0;
    atm.aerosol = [shape, cloudRatio](double z) { return AerosolOf(shape, z, cloudRatio); };
    switch (ratio) {
    case Ratio::S20: atm.lidarRatio = [](int) { return 20.0; }; break;
    case Ratio::S50: atm.lidarRatio = [](int) { return 50.0; }; break;
    case Ratio::S100: atm.lidarRatio = [](int) { return 100.0; }; break;
    case Ratio::Layered: atm.lidarRatio = [layers](int b) { return layers.At(b); }; break;
    }
    // Covers 0 to 10 km: 1334 bins at 7.5 m and 334 at 30 m. The reference nr at 9 km is then bin
    // 1200 or 300, inside the interval.
    const int nBins = int(10000.0 / step) + 1;
    RoundTrip rt;
    rt.syn = MakeSignal(atm, step, nBins);
    _PARAM& p = rt.call.prm;
    p = DefaultBlock();
    p.Step = step;
    p.Lambda = lambda;
    p.N1 = 0;
    p.N2 = nBins - 1;
    p.Left = 1;
    p.Right = nBins - 1;
    p.nr = int(9000.0 / step);
    p.MolLidarRatio = rt.syn.MolLidarRatio;
    p.p = cloudRatio;
    // The reference value is the true one, so whatever error remains comes from the inversion and
    // not from a wrong boundary condition. For the boundary layer shape it is exactly 0, as
    // tanh(50) rounds to 1.
    p.br = rt.syn.aerosol[size_t(p.nr)];
    rt.call.Allocate();
    rt.call.signal = rt.syn.signal;
    rt.call.molecular = rt.syn.molecular;
    if (ratio == Ratio::Layered) {
        // Triples of first bin, last bin and lidar ratio. At 7.5 m they are 0, 160, 30 and 333,
        // 466, 70; the third is filled with -1 because the atmosphere has two layers.
        const double r[9] = {double(layers.a1), double(layers.a2), 30.0, double(layers.b1),
                             double(layers.b2), 70.0, -1, -1, -1};
        std::copy(r, r + 9, rt.call.ranges);
    }
    return rt;
}

// Largest error of the retrieved aerosol backscatter relative to the peak
// of the true one, over the retrieval interval.
double PeakRelativeError(const RoundTrip& rt) {
    double peak = 0, worst = 0;
    for (int b = rt.call.prm.Left; b <= rt.call.prm.Right; ++b)
        peak = std::max(peak, rt.syn.aerosol[size_t(b)]);
    for (int b = rt.call.prm.Left; b <= rt.call.prm.Right; ++b)
        worst = std::max(worst, std::fabs(rt.call.Backscatter(b) - rt.syn.aerosol[size_t(b)]));
    // Dividing by the peak and not by each bin's own value keeps the measure finite where the true
    // backscatter falls to zero, as it does high above the boundary layer.
    return worst / peak;
}

// Optical depth from Left to nr of the written profile (lidar ratio array
// times backscatter) against the truth.
double OpticalDepthError(const RoundTrip& rt) {
    const _PARAM& p = rt.call.prm;
    // Trapezoid rule over the extinction. The last pass has b = nr - 1 and reads b + 1, so the sum
    // ends exactly at the reference. The truth is cumulative, hence the difference of its values
    // at nr and Left.
    double tau = 0;
    for (int b = p.Left; b < p.nr; ++b)
        tau += 0.5 * p.Step *
               (rt.call.LidarRatio(b) * rt.call.Backscatter(b) +
                rt.call.LidarRatio(b + 1) * rt.call.Backscatter(b + 1));
    const double truth = rt.syn.tau[size_t(p.nr)] - rt.syn.tau[size_t(p.Left)];
    return std::fabs(tau - truth);
}

class RoundTripTest : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTripTest, FernaldAndIterationRecoverTheTruth) {
    const double step = std::get<1>(GetParam());
    for (const char* name : {"fernald", "iteration"}) {
        const ProcLib& lib = LoadProcLib(name);
        ASSERT_TRUE(lib.Ok()) << lib.path;
        // Each library gets a freshly prepared call, since Run writes its results into the call's
        // block and arrays.
        RoundTrip rt = Prepare(GetParam());
        rt.call.Run(lib);
        const _PARAM& p = rt.call.prm;
        ASSERT_EQ(p.BadParameters, 0) << name;
        ASSERT_EQ(p.RetrievalFault, 0) << name;
        // The libraries must report the ratio they were given for each bin, so only a few units in
        // the last place are allowed here, unlike for the backscatter.
        for (int b = p.Left; b <= p.Right; ++b)
            ASSERT_DOUBLE_EQ(rt.call.LidarRatio(b), rt.syn.ratio[size_t(b)]) << name << " bin " << b;
        const double err = PeakRelativeError(rt);
        const double tauErr = OpticalDepthError(rt);
        if (std::string(name) == "fernald") {
            // The closed form's discretisation error falls with the square of
            // the bin length: 1e-4 at 7.5 m.
            const double tol = 1e-4 * (step / 7.5) * (step / 7.5);
            // At 30 m the factor is 4 squared, so the bound is 1.6e-3, for the share of the peak
            // here and for the absolute optical depth below.
            EXPECT_LE(err, tol) << name;
            EXPECT_LE(tauErr, 1e-4 * (step / 7.5) * (step / 7.5)) << name;
        } else {
            // The same bound holds at both bin lengths: no allowance is made for discretisation.
            EXPECT_LE(err, 1e-9) << name;
            EXPECT_LE(tauErr, 1e-9) << name;
        }
        RecordProperty(std::string(name) + "_error", std::to_string(err));
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// 7.5 m is written 7m5, as in 355nm_7m5_pbl_S20. A third bin length would need its own tag.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    const auto [lambda, step, shape, ratio] = info.param;
    static const char* shapes[] = {"pbl", "layer", "cloud"};
    static const char* ratios[] = {"S20", "S50", "S100", "Slayers"};
    return std::to_string(lambda) + "nm_" + (step < 10 ? "7m5" : "30m") + "_" +
           shapes[int(shape)] + "_" + ratios[int(ratio)];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    ::testing::Combine(::testing::Values(355, 532, 1064), ::testing::Values(7.5, 30.0),
                       ::testing::Values(Shape::BoundaryLayer, Shape::ElevatedLayer, Shape::ThinCloud),
                       ::testing::Values(Ratio::S20, Ratio::S50, Ratio::S100, Ratio::Layered)),
    CaseName);

} // namespace
} // namespace orvtest
