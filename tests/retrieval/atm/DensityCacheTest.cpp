// The density cache: the densities it keeps are the model's at every bin's
// height, they are computed once per model and grid, and any change of the
// model (mode, workbook, month sheet, latitude column) or of the grid
// computes them anew. The prepared series from cached densities are the
// same to the last bit as those from the model itself.
#include "retrieval/CAtm.h"
#include "retrieval/CDensityCache.h"
#include "retrieval/MolecularOptics.h"
#include "retrieval/SignalPrep.h"

#include "base/DateValue.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::string Fixture(const std::string& name) { return std::string(ORV_ATM_FIXTURES) + "/" + name; }

double Date(int y, int m, int d)
{
    DateParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = 12;
    return DateFromParts(p);
}

struct GRID {
    int first;
    size_t count;
    double step, zenith, altitude;
};

// What the model gives at each bin's height, computed the plain way.
std::vector<double> Direct(const CAtm& atm, const GRID& g)
{
    std::vector<double> out(g.count);
    for (size_t i = 0; i < g.count; ++i)
        out[i] = atm.Density(BinHeight(BinRange(g.first + int(i), g.step), g.zenith, g.altitude));
    return out;
}

std::vector<double> Cached(CDensityCache& cache, const CAtm& atm, const GRID& g)
{
    const std::span<const double> s = cache.Densities(atm, g.first, g.count, g.step, g.zenith, g.altitude);
    return std::vector<double>(s.begin(), s.end());
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

const GRID kGrid{10, 4000, 7.5, 30.0, 120.0};

} // namespace

TEST(DensityCache, EachGridIsComputedOnceAndAnyChangeOfItComputesAnew)
{
    CAtm atm; // standard atmosphere
    CDensityCache cache;
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), Direct(atm, kGrid)));
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), Direct(atm, kGrid)));
    EXPECT_EQ(cache.Computations(), 1);

    const GRID changed[] = {
        {11, 4000, 7.5, 30.0, 120.0},  // first bin
        {10, 3999, 7.5, 30.0, 120.0},  // bin count
        {10, 4000, 3.75, 30.0, 120.0}, // bin step
        {10, 4000, 7.5, 0.0, 120.0},   // zenith angle
        {10, 4000, 7.5, 30.0, 121.0},  // station altitude
        {10, 4000, 7.5, 30.0, 0.0},
        {10, 4000, 7.5, 30.0, -0.0},   // -0 is another bit pattern than 0
    };
    int expected = 1;
    for (const GRID& g : changed) {
        EXPECT_TRUE(SameBits(Cached(cache, atm, g), Direct(atm, g))) << g.first << " " << g.count << " " << g.step;
        EXPECT_EQ(cache.Computations(), ++expected);
    }
    // Several grids are kept: the latest four come back without work.
    for (size_t k = std::size(changed) - 4; k < std::size(changed); ++k)
        Cached(cache, atm, changed[k]);
    EXPECT_EQ(cache.Computations(), expected);
    cache.Clear();
    Cached(cache, atm, kGrid);
    EXPECT_EQ(cache.Computations(), ++expected);

    // A grid longer than any record is computed each time, not kept: the
    // entries held stay.
    const GRID huge{0, (size_t(1) << 20) + 1, 0.01, 0.0, 0.0};
    EXPECT_TRUE(SameBits(Cached(cache, atm, huge), Direct(atm, huge)));
    EXPECT_TRUE(SameBits(Cached(cache, atm, huge), Direct(atm, huge)));
    EXPECT_EQ(cache.Computations(), expected + 2);
    Cached(cache, atm, kGrid);
    EXPECT_EQ(cache.Computations(), expected + 2);
}

TEST(DensityCache, AChangeOfTheModelComputesAnew)
{
    const std::string book = Fixture("atm_months.xls");
    if (!std::filesystem::exists(book))
        GTEST_SKIP() << "fixture missing (python3-xlwt not installed): " << book;
    CAtm atm;
    CDensityCache cache;
    const std::vector<double> standard = Cached(cache, atm, kGrid);
    ASSERT_EQ(atm.Load(book), 1);
    // Standard mode still: loading a workbook changes the model list, so the
    // entry is not trusted any more (the values are the same).
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), standard));
    EXPECT_EQ(cache.Computations(), 2);

    atm.SetMode(CAtm::MODE_CUSTOM);
    atm.Select(Date(2010, 1, 15), 47.5);
    const std::vector<double> january = Cached(cache, atm, kGrid);
    EXPECT_EQ(cache.Computations(), 3);
    EXPECT_TRUE(SameBits(january, Direct(atm, kGrid)));
    EXPECT_FALSE(SameBits(january, standard));

    atm.Select(Date(2010, 1, 15), 30.0); // another latitude column
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), Direct(atm, kGrid)));
    EXPECT_EQ(cache.Computations(), 4);
    atm.Select(Date(2010, 2, 15), 30.0); // another month sheet
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), Direct(atm, kGrid)));
    EXPECT_EQ(cache.Computations(), 5);
    atm.Select(Date(2010, 1, 20), 47.6); // back to January, column 48
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), january));
    EXPECT_EQ(cache.Computations(), 5);

    // The same workbook loaded again makes new models (perhaps at the same
    // addresses): computed anew.
    ASSERT_EQ(atm.Load(book), 1);
    atm.Select(Date(2010, 1, 15), 47.5);
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), january));
    EXPECT_EQ(cache.Computations(), 6);
    atm.SetMode(CAtm::MODE_STANDARD);
    EXPECT_TRUE(SameBits(Cached(cache, atm, kGrid), standard));
}

TEST(DensityCache, PreparedSeriesFromCachedDensitiesAreIdentical)
{
    CAtm atm;
    CDensityCache cache;
    _PARAM p{};
    p.N1 = kGrid.first;
    p.N2 = kGrid.first + int(kGrid.count) - 1;
    p.Step = kGrid.step;
    p.Zenith = kGrid.zenith;
    p.Altitude = kGrid.altitude;
    p.Lambda = 532;
    p.FilterWidth = 1;
    p.Background = 12.5;
    std::vector<float> data(kGrid.count - 7); // shorter than the grid: the rest counts as zero
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = float(1e5 / (1.0 + double(i)));
    std::vector<double> v1(kGrid.count), d1(kGrid.count), v2(kGrid.count), d2(kGrid.count);
    ComputePreparedSeries(p, data, v1, d1, [&](double h) { return atm.Density(h); });
    const double ratio = p.MolLidarRatio;
    p.MolLidarRatio = 0;
    ComputePreparedSeries(p, data, v2, d2,
                          cache.Densities(atm, kGrid.first, kGrid.count, kGrid.step, kGrid.zenith, kGrid.altitude));
    EXPECT_EQ(p.MolLidarRatio, ratio);
    EXPECT_TRUE(SameBits(v1, v2));
    EXPECT_TRUE(SameBits(d1, d2));
    EXPECT_GT(d2.front(), d2.back()); // the air thins with height
}
