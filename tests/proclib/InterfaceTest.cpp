// The binary interface of the three libraries: versions, what a call may
// write (only bins Left ... Right of the outputs and offsets 320 ... 371 of
// the block), bad parameters and retrieval faults.
#include "tests/proclib/ForwardModel.h"
#include "tests/proclib/ProcLibKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace orvtest {
namespace {

constexpr double kStep = 7.5;
// In metres, Left is 300, the reference 9000 and Right 9750. The record extends beyond the
// interval on both sides, by 35 bins below and 100 above, so writes outside Left ... Right but
// inside the record can be detected too.
constexpr int kN1 = 5, kN2 = 1400, kLeft = 40, kRight = 1300, kNr = 1200;
constexpr size_t kGuard = 64;

// The order matters: the version test expects library i to report i + 1.
const char* const kNames[] = {"iteration", "fernald", "klett"};

Synthetic Scene() {
    Atmosphere atm;
    atm.mol = Molecular::At(355);
    atm.aerosol = [](double z) { return 2e-6 * 0.5 * (1.0 - std::tanh((z - 1500.0) / 200.0)); };
    atm.lidarRatio = [](int) { return 50.0; };
    // The signal is made from bin 0 although the record starts at kN1, so the bin number indexes
    // the synthetic vectors directly.
    return MakeSignal(atm, kStep, kN2 + 1);
}

// A valid block with teta, dbr and fi all nonzero, so the systematic error terms take part. Tests
// that need the signal term alone set these three back to zero.
_PARAM SceneBlock(const Synthetic& syn) {
    _PARAM p = DefaultBlock();
    p.Step = kStep;
    p.Lambda = 355;
    p.N1 = kN1;
    p.N2 = kN2;
    p.Left = kLeft;
    p.Right = kRight;
    p.nr = kNr;
    p.MolLidarRatio = syn.MolLidarRatio;
    p.Flashes = 300;
    p.Background = 10.0;
    p.teta = 5.0;
    p.dbr = 1e-8;
    p.fi = 0.01;
    p.w_p = 0.1;
    return p;
}

// A per-bin array of bins N1 ... N2 inside guard zones of a marker value.
template <class T>
struct Guarded {
    std::vector<T> buf;
    T marker;
    // The buffer has 64 + 1396 + 64 elements, all set to the marker at first.
    explicit Guarded(T m) : buf(kGuard + size_t(kN2 - kN1 + 1) + kGuard, m), marker(m) {}
    // Bin kN1 sits just after the front guard. Bin 40, for example, is element 64 + 40 - 5 = 99.
    T* Bin(int b) { return buf.data() + kGuard + size_t(b - kN1); }
};

double Marker() {
    double d;
    // The bits are copied with memcpy because the test needs this exact pattern, not just some
    // NaN.
    const uint64_t bits = 0x7ff4dead5a5a5a5aull; // a signalling NaN nobody computes
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A NaN compares unequal even to itself, so the bytes are compared instead.
bool IsMarker(double v) {
    const double m = Marker();
    return std::memcmp(&v, &m, sizeof v) == 0;
}

// One complete set of arguments for a call. The input arrays are filled over the record, while
// bsc, err and lr keep the marker until a library writes them.
struct Buffers {
    Guarded<double> signal{Marker()}, molecular{Marker()}, bsc{Marker()}, err{Marker()},
        zenith{Marker()}, jsig{Marker()}, jbg{Marker()}, lr{Marker()};
    Guarded<int32_t> acc{int32_t(0x5a5a5a5a)};
    // Three triples of first bin, last bin and lidar ratio; a triple left at -1 is unused.
    double ranges[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    _PARAM prm{};

    Buffers(const Synthetic& syn, bool joined) {
        prm = SceneBlock(syn);
        prm.Joined = joined ? 1 : 0;
        // The arrays for joined records hold zeros when the record is not joined. The guard zones
        // are not filled here and keep the marker.
        for (int b = kN1; b <= kN2; ++b) {
            *signal.Bin(b) = syn.signal[size_t(b)];
            *molecular.Bin(b) = syn.molecular[size_t(b)];
            *zenith.Bin(b) = joined ? 10.0 : 0.0;
            *jsig.Bin(b) = joined ? syn.signal[size_t(b)] : 0.0;
            *jbg.Bin(b) = joined ? 10.0 : 0.0;
            *acc.Bin(b) = joined ? 300 : 0;
        }
    }
    void Run(const ProcLib& lib) {
        // Each per-bin pointer addresses bin Left, not bin N1. The record therefore begins 35
        // elements before the pointer, and bin b is found at offset b - Left. This uses kLeft, so
        // a case that changes prm.Left does not move the pointers.
        lib.fortDll(signal.Bin(kLeft), molecular.Bin(kLeft), bsc.Bin(kLeft), err.Bin(kLeft), &prm,
                    zenith.Bin(kLeft), jsig.Bin(kLeft), acc.Bin(kLeft), jbg.Bin(kLeft), ranges,
                    lr.Bin(kLeft));
    }
};

TEST(InterfaceTest, VersionsNameTheMethods) {
    for (int i = 0; i < 3; ++i) {
        const ProcLib& lib = LoadProcLib(kNames[i]);
        ASSERT_TRUE(lib.Ok()) << lib.path;
        EXPECT_EQ(lib.getVersion(), i + 1) << kNames[i];
    }
}

struct Variant {
    const char* what;
    bool joined;
    double ctau;   // photometer optical depth
    int nr;        // reference bin
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.what; }

class WriteZoneTest : public ::testing::TestWithParam<Variant> {};

// Each library runs on marked buffers, which are then compared with a copy taken just before the
// call. The test works in both directions: what lies outside the permitted zone must be unchanged,
// and what lies inside must have been written.
TEST_P(WriteZoneTest, WritesOnlyTheIntervalAndTheOutputFields) {
    const Variant v = GetParam();
    const Synthetic syn = Scene();
    for (const char* name : kNames) {
        const ProcLib& lib = LoadProcLib(name);
        ASSERT_TRUE(lib.Ok()) << lib.path;
        Buffers in(syn, v.joined);
        in.prm.CTau = v.ctau;
        in.prm.nr = v.nr;
        // The reference gets the true aerosol value. This matters for the variant with the
        // reference at Left, where 300 m lies inside the aerosol layer and a value for clean air
        // would be far from the truth.
        in.prm.br = syn.aerosol[size_t(v.nr)];
        // A layer of its own lidar ratio where the air is clean.
        in.ranges[0] = 300;
        // Bins 300 to 400 are 2250 to 3000 m, above the layer that ends around 1500 m.
        in.ranges[1] = 400;
        in.ranges[2] = 30;
        // The output fields start as a byte pattern; the padding after them too.
        unsigned char* raw = reinterpret_cast<unsigned char*>(&in.prm);
        // Offsets 320 to 375 are 52 bytes of output fields and 4 bytes of padding.
        std::memset(raw + 320, 0xA5, 376 - 320);
        // The copy has to follow the last change to the inputs and the pattern fill, otherwise the
        // comparisons below would report the test's own writes.
        Buffers before = in;
        in.Run(lib);

        // Inputs and guard zones unchanged, the interval written.
        auto sameBits = [](const auto& a, const auto& b) {
            // Bytes are compared because the guard zones hold NaN, for which an element-wise ==
            // would fail even when nothing changed.
            return std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
        };
        EXPECT_TRUE(sameBits(in.signal.buf, before.signal.buf)) << name;
        EXPECT_TRUE(sameBits(in.molecular.buf, before.molecular.buf)) << name;
        EXPECT_TRUE(sameBits(in.zenith.buf, before.zenith.buf)) << name;
        EXPECT_TRUE(sameBits(in.jsig.buf, before.jsig.buf)) << name;
        EXPECT_TRUE(sameBits(in.jbg.buf, before.jbg.buf)) << name;
        EXPECT_TRUE(sameBits(in.acc.buf, before.acc.buf)) << name;
        EXPECT_EQ(std::memcmp(in.ranges, before.ranges, sizeof in.ranges), 0) << name;
        // The first 320 bytes of the block are input and must come back bit for bit.
        EXPECT_EQ(std::memcmp(raw, reinterpret_cast<unsigned char*>(&before.prm), 320), 0) << name;
        for (int o = 372; o < 376; ++o)
            EXPECT_EQ(raw[o], 0xA5) << name << " padding " << o;
        for (auto* g : {&in.bsc, &in.err, &in.lr}) {
            for (size_t i = 0; i < g->buf.size(); ++i) {
                // The inverse of Guarded::Bin: element 99 gives 99 - 64 + 5 = bin 40.
                const int bin = int(i) - int(kGuard) + kN1;
                const bool inside = bin >= kLeft && bin <= kRight;
                // One comparison covers both faults, a marker left inside the interval and a
                // marker lost outside it.
                ASSERT_EQ(IsMarker(g->buf[i]), !inside) << name << " " << v.what << " bin " << bin;
                if (inside) {
                    ASSERT_TRUE(std::isfinite(g->buf[i])) << name << " bin " << bin;
                }
            }
        }
        // Every output field was set: none keeps the byte pattern.
        const size_t fields[][2] = {{320, 8}, {328, 8}, {336, 8}, {344, 8}, {352, 4},
                                    {356, 4}, {360, 4}, {364, 4}, {368, 4}};
        // Offset and size of each output field: four of 8 bytes, then five of 4 bytes, which
        // together cover offsets 320 to 371. A field counts as unset only if all its bytes still
        // hold the pattern.
        for (const auto& f : fields) {
            bool pattern = true;
            for (size_t o = f[0]; o < f[0] + f[1]; ++o)
                pattern = pattern && raw[o] == 0xA5;
            EXPECT_FALSE(pattern) << name << " field at " << f[0];
        }
        EXPECT_EQ(in.prm.BadParameters, 0) << name;
        EXPECT_EQ(in.prm.RetrievalFault, 0) << name;
        // The calibration scales the whole profile.
        const double k = in.prm.CalLidarRatio / 50.0;
        EXPECT_DOUBLE_EQ(*in.lr.Bin(350), 30.0 * k) << name;
        EXPECT_DOUBLE_EQ(*in.lr.Bin(500), 50.0 * k) << name;
        // Only the Klett library is expected to calibrate, and only when a photometer optical
        // depth is given; the other two must report 0 even then.
        EXPECT_EQ(in.prm.Calibrated, v.ctau > 0 && std::string(name) == "klett" ? 1 : 0) << name;
        // Integral: the written backscatter on the vertical, trapezoid.
        const double cz = std::cos((v.joined ? 10.0 : 0.0) * M_PI / 180.0);
        double integral = 0;
        // The loop stops one short of Right because each step uses a pair of neighbouring bins.
        // The factor cz projects the beam of the joined variant, tilted by 10 degrees, onto the
        // vertical.
        for (int b = kLeft; b < kRight; ++b)
            integral += 0.5 * kStep * (*in.bsc.Bin(b) + *in.bsc.Bin(b + 1)) * cz;
        EXPECT_NEAR(in.prm.Integral, integral, 1e-12 * std::fabs(integral)) << name;
        EXPECT_GT(*in.err.Bin(kLeft + 10), 0.0) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, WriteZoneTest,
                         ::testing::Values(Variant{"plain", false, 0.0, kNr},
                                           Variant{"joined", true, 0.0, kNr},
                                           Variant{"photometer", false, 0.3, kNr},
                                           Variant{"reference at Right", false, 0.0, kRight},
                                           Variant{"reference at Left", false, 0.0, kLeft}));

// The second record has 1200 accumulations per bin instead of 300, which must halve the error.
// Flashes is the same in both blocks, so the ratio of 2 can only come from the array.
TEST(InterfaceTest, JoinedRecordsTakeTheirNoiseFromTheirOwnArrays) {
    const Synthetic syn = Scene();
    const ProcLib& lib = LoadProcLib("fernald");
    Buffers few(syn, true), many(syn, true);
    few.prm.teta = few.prm.dbr = few.prm.fi = 0;
    many.prm.teta = many.prm.dbr = many.prm.fi = 0;
    for (int b = kN1; b <= kN2; ++b)
        *many.acc.Bin(b) = 4 * 300;
    few.Run(lib);
    many.Run(lib);
    for (int b : {100, 600, 1100})
        EXPECT_NEAR(*few.err.Bin(b) / *many.err.Bin(b), 2.0, 1e-9) << b;
}

// The background is not scaled with the signal, so the noise terms of the two runs differ; only
// the backscatter is compared. The absolute 1e-20 covers bins where the aerosol backscatter is
// close to zero.
TEST(InterfaceTest, ScalingTheSignalChangesNothing) {
    const Synthetic syn = Scene();
    const ProcLib& lib = LoadProcLib("fernald");
    Buffers a(syn, false), b(syn, false);
    a.prm.teta = a.prm.dbr = a.prm.fi = 0;
    b.prm.teta = b.prm.dbr = b.prm.fi = 0;
    for (int i = kN1; i <= kN2; ++i)
        *b.signal.Bin(i) *= 1000.0;
    a.Run(lib);
    b.Run(lib);
    for (int i = kLeft; i <= kRight; i += 50)
        EXPECT_NEAR(*b.bsc.Bin(i), *a.bsc.Bin(i), 1e-12 * std::fabs(*a.bsc.Bin(i)) + 1e-20) << i;
}

struct BadCase {
    const char* what;
    // Edits a complete and valid set of arguments.
    void (*apply)(Buffers&);
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.what; }

class BadParametersTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadParametersTest, SetsTheFlagAndZeroesTheOutputs) {
    const Synthetic syn = Scene();
    for (const char* name : kNames) {
        Buffers in(syn, false);
        GetParam().apply(in);
        // The stale 7.0 replaces the marker over the record but not in the guard zones, so an
        // output that is merely left alone cannot pass for a zeroed one.
        for (int b = kN1; b <= kN2; ++b)
            *in.bsc.Bin(b) = *in.err.Bin(b) = *in.lr.Bin(b) = 7.0; // stale values
        in.Run(LoadProcLib(name));
        EXPECT_EQ(in.prm.BadParameters, 1) << name << " " << GetParam().what;
        // The two flags are separate: a refused call sets BadParameters alone, and a negative
        // CalTau says that there is no calibrated value.
        EXPECT_EQ(in.prm.RetrievalFault, 0) << name;
        EXPECT_EQ(in.prm.Integral, 0.0) << name;
        EXPECT_LT(in.prm.CalTau, 0.0) << name;
        EXPECT_EQ(in.prm.Calibrated, 0) << name;
        // Guard zones never touched; the interval zeroed when it is a valid
        // part of the record.
        EXPECT_TRUE(IsMarker(in.bsc.buf.front()) && IsMarker(in.bsc.buf.back())) << name;
        const _PARAM& p = in.prm;
        // Some cases make the interval itself invalid, such as Left after Right or Right beyond
        // N2. There are then no bins that could be zeroed by definition, and only the flags,
        // scalars and guard zones are checked.
        const bool valid = p.Left >= p.N1 && p.Left <= p.Right && p.Right <= p.N2;
        if (valid && p.Left >= kN1 && p.Right <= kN2) {
            for (int b = p.Left; b <= p.Right; ++b)
                ASSERT_EQ(*in.bsc.Bin(b) + *in.err.Bin(b) + *in.lr.Bin(b), 0.0) << name << " bin " << b;
        }
    }
}

// The cases that shrink the interval also move nr to Left, so that the reference stays inside and
// the size alone is at fault. Two bins are still refused, so an interval needs at least three. The
// names use the index because the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadParametersTest,
    ::testing::Values(
        BadCase{"Left equals Right", [](Buffers& b) { b.prm.Right = b.prm.Left; b.prm.nr = b.prm.Left; }},
        BadCase{"Left after Right", [](Buffers& b) { b.prm.Left = kRight; b.prm.Right = kLeft; }},
        BadCase{"two bins", [](Buffers& b) { b.prm.Right = b.prm.Left + 1; b.prm.nr = b.prm.Left; }},
        BadCase{"nr below Left", [](Buffers& b) { b.prm.nr = kLeft - 1; }},
        BadCase{"nr above Right", [](Buffers& b) { b.prm.nr = kRight + 1; }},
        BadCase{"Step zero", [](Buffers& b) { b.prm.Step = 0.0; }},
        BadCase{"Step negative", [](Buffers& b) { b.prm.Step = -7.5; }},
        BadCase{"Right beyond N2", [](Buffers& b) { b.prm.N2 = kRight - 1; }},
        BadCase{"molecular zero in one bin", [](Buffers& b) { *b.molecular.Bin(700) = 0.0; }},
        BadCase{"molecular negative", [](Buffers& b) { *b.molecular.Bin(kRight) = -1e-7; }},
        BadCase{"signal not finite", [](Buffers& b) { *b.signal.Bin(500) = NAN; }},
        BadCase{"lidar ratio zero", [](Buffers& b) { b.prm.p = 0.0; }},
        BadCase{"molecular lidar ratio zero", [](Buffers& b) { b.prm.MolLidarRatio = 0.0; }},
        BadCase{"g of one", [](Buffers& b) { b.prm.g = 1.0; }},
        BadCase{"negative teta", [](Buffers& b) { b.prm.teta = -1.0; }},
        BadCase{"reference backscatter below zero total", [](Buffers& b) { b.prm.br = -1.0; }},
        BadCase{"triple with N1 after N2", [](Buffers& b) { b.ranges[0] = 300; b.ranges[1] = 200; b.ranges[2] = 40; }},
        BadCase{"triple with zero ratio", [](Buffers& b) { b.ranges[3] = 100; b.ranges[4] = 200; b.ranges[5] = 0; }}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return "case" + std::to_string(info.index); });

// The constructor sets Joined to 1, which makes the null arrays required input. The call must
// return with the flag set instead of reading them.
TEST(BadParametersTest, JoinedRecordWithNullArraysIsRefused) {
    const Synthetic syn = Scene();
    Buffers in(syn, true);
    LoadProcLib("fernald").fortDll(in.signal.Bin(kLeft), in.molecular.Bin(kLeft), in.bsc.Bin(kLeft),
                                   in.err.Bin(kLeft), &in.prm, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, in.lr.Bin(kLeft));
    EXPECT_EQ(in.prm.BadParameters, 1);
}

// A zero in the data at the reference bin is a failed retrieval, not a bad argument, so the other
// flag is expected and the backscatter is zeroed.
TEST(RetrievalFaultTest, NonPositiveReferenceSignal) {
    const Synthetic syn = Scene();
    for (const char* name : kNames) {
        Buffers in(syn, false);
        in.prm.w_p = 0.0;
        *in.signal.Bin(kNr) = 0.0;
        in.Run(LoadProcLib(name));
        EXPECT_EQ(in.prm.RetrievalFault, 1) << name;
        EXPECT_EQ(in.prm.BadParameters, 0) << name;
        for (int b = kLeft; b <= kRight; b += 10)
            ASSERT_EQ(*in.bsc.Bin(b), 0.0) << name;
    }
}

TEST(RetrievalFaultTest, ForwardSingularityStopsTheProfile) {
    // The reference at Left with an absurd lidar ratio above it: the forward
    // denominator reaches zero; the bins from there on are written as 0.
    const Synthetic syn = Scene();
    for (const char* name : kNames) {
        Buffers in(syn, false);
        // With the reference at the lowest bin, the whole profile is solved in the forward
        // direction.
        in.prm.nr = kLeft;
        in.prm.w_p = 0.0;
        in.prm.p = 5000.0;
        in.Run(LoadProcLib(name));
        EXPECT_EQ(in.prm.RetrievalFault, 1) << name;
        EXPECT_EQ(in.prm.BadParameters, 0) << name;
        // The last bin must be zero but the first one after the reference must not, which shows
        // that the profile stops part of the way up and keeps the values found before.
        EXPECT_EQ(*in.bsc.Bin(kRight), 0.0) << name;
        EXPECT_NE(*in.bsc.Bin(kLeft + 1), 0.0) << name;
        // Zeroing has to start before the division by the vanishing denominator, or infinities
        // would show up here.
        for (int b = kLeft; b <= kRight; ++b)
            ASSERT_TRUE(std::isfinite(*in.bsc.Bin(b)) && std::isfinite(*in.err.Bin(b))) << name << b;
        EXPECT_TRUE(IsMarker(*in.bsc.Bin(kRight + 1))) << name;
    }
}

} // namespace
} // namespace orvtest
