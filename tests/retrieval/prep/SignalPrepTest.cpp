// Reading a record's parameter block and preparing its series, on a tiny
// record with hand-computed values.
#include "retrieval/SignalPrep.h"

#include "retrieval/MolecularOptics.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {
// Clears every byte, so a test sets just the parameters it needs and the rest have a known value
// of zero.
_PARAM Zero()
{
    _PARAM p;
    std::memset(&p, 0, sizeof p);
    return p;
}
} // namespace

// The zenith angle is in degrees and the height is range times its cosine plus the altitude: 750 *
// 0.5 + 200 = 575. The heights get a tolerance because the cosine of a converted angle need not be
// exactly 0.5.
TEST(SignalPrep, HeightOfABin)
{
    EXPECT_DOUBLE_EQ(BinRange(100, 7.5), 750.0);
    EXPECT_NEAR(BinHeight(750.0, 0.0, 200.0), 950.0, 1e-9);
    EXPECT_NEAR(BinHeight(750.0, 60.0, 200.0), 575.0, 1e-9);
}

TEST(SignalPrep, JoinedIsCaseSensitiveAndRegNumberIsCut)
{
    EXPECT_EQ(JoinedFlag("Joined"), 1);
    EXPECT_EQ(JoinedFlag("joined"), 0);
    EXPECT_EQ(JoinedFlag("JOINED"), 0);
    EXPECT_EQ(JoinedFlag(""), 0);

    char reg[32];
    // Filling the buffer with a visible character first means that a terminator found later was
    // written by CopyRegNumber and was not there by chance.
    std::memset(reg, 'x', sizeof reg);
    CopyRegNumber(reg, "LR-17");
    EXPECT_STREQ(reg, "LR-17");
    const std::string forty(40, 'A');
    CopyRegNumber(reg, forty);
    EXPECT_EQ(std::strlen(reg), 31u);
    EXPECT_EQ(reg[31], '\0');
    // 31 characters are the longest text that fits whole, since the last of the 32 bytes holds the
    // terminator.
    CopyRegNumber(reg, std::string(31, 'B'));
    EXPECT_EQ(std::string(reg), std::string(31, 'B'));
}

TEST(SignalPrep, FillRecordParamsTakesCellsFieldsAndDefaults)
{
    const std::map<std::string, std::string> cells = {
        {"Left", "120"}, {"Right", "3000x"}, {"RD1", "200"}, {"RD2", "2500"}, {"RG1", "2"},
        {"RG2", "5"},    {"RG3", "9"},       {"PD", "0"},    {"PG", "abc"},   {"Base", "2.5"},
        {"Nonlinear", "0.000125"}, {"Nonsync", "1.50"}, {"Sync", "0.25"},
        {"Reg Number", "REG-0001"}};
    // Stands in for the grid: a column that is not in the map gives an empty string, not an error.
    auto cell = [&](const char* c) {
        auto it = cells.find(c);
        return it == cells.end() ? std::string() : it->second;
    };
    RAW_RECORD_FIELDS raw;
    raw.step = 7.5; raw.lambda = 532; raw.zenith = 30; raw.altitude = 200; raw.flashes = 6000;
    raw.bckgr = 12.5; raw.n1 = -20; raw.n2 = 3999; raw.joined = "Joined";

    _PARAM defaults = Zero();
    defaults.g = 1.5; defaults.nr = 2800; defaults.p = 50; defaults.CTau = 0.2; defaults.d_tau = 0.2;
    defaults.effect = 3; defaults.CLR = 0; defaults.p_max = 120;

    // Values are set beforehand to tell apart what FillRecordParams overwrites from what it
    // leaves: 0.7 and 4.25 must survive, while 55 must give way to the 0 in the defaults.
    _PARAM p = Zero();
    p.FilterWidth = 0.7;   // kept: the workbook fills it separately
    p.Integral = 4.25;     // a library output stays as it was
    p.CLR = 55;            // CLR starts again from the settings
    FillRecordParams(p, defaults, raw, cell);

    EXPECT_EQ(p.Left, 120);
    // The cell holds "3000x": the leading digits are taken and the rest is ignored.
    EXPECT_EQ(p.Right, 3000);
    EXPECT_EQ(p.RD1, 200);
    EXPECT_EQ(p.RD2, 2500);
    EXPECT_EQ(p.RG3, 9);
    EXPECT_EQ(p.PG, 0); // no leading digits
    EXPECT_DOUBLE_EQ(p.Nonlinear, 0.000125);
    EXPECT_DOUBLE_EQ(p.Nonsync, 1.5);
    // The result equals the record's 12.5 less the 2.5 in the Base cell.
    EXPECT_DOUBLE_EQ(p.Background, 10.0);
    EXPECT_EQ(p.N1, -20);
    EXPECT_EQ(p.N2, 3999);
    EXPECT_EQ(p.Joined, 1);
    EXPECT_EQ(p.Flashes, 6000);
    EXPECT_DOUBLE_EQ(p.Step, 7.5);
    EXPECT_EQ(p.nr, 2800);
    EXPECT_DOUBLE_EQ(p.CTau, 0.2);
    EXPECT_DOUBLE_EQ(p.CLR, 0.0);
    EXPECT_DOUBLE_EQ(p.effect, 3.0);
    EXPECT_DOUBLE_EQ(p.p_max, 120.0);
    EXPECT_STREQ(p.RegNumber, "REG-0001");
    EXPECT_DOUBLE_EQ(p.FilterWidth, 0.7);
    EXPECT_DOUBLE_EQ(p.Integral, 4.25);
}

TEST(SignalPrep, PreparedSeriesOnATinyRecord)
{
    _PARAM p = Zero();
    p.N1 = 100; p.N2 = 103; p.Step = 7.5; p.Zenith = 60; p.Altitude = 200;
    p.Lambda = 532; p.FilterWidth = 0; p.Background = 1.5;
    // "Data" holds only three of the four values: the fourth counts as zero.
    const std::vector<float> data = {10.5f, 11.0f, 12.0f};
    std::vector<double> values(4), divisors(4);
    std::vector<double> heights;
    // Records the height of each call, so the test can check that density is asked once per bin
    // and in bin order, also for the bin without data.
    auto density = [&](double h) { heights.push_back(h); return 1.225 - h * 1e-4; };
    ComputePreparedSeries(p, data, values, divisors, density);

    EXPECT_NEAR(p.MolLidarRatio, 8.7133, 5e-5);
    // Each value is the data less the background of 1.5. The fourth bin has no data, so it becomes
    // 0 - 1.5 = -1.5.
    const double expectValues[] = {9.0, 9.5, 10.5, -1.5};
    ASSERT_EQ(heights.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const double h = (100 + i) * 7.5 * 0.5 + 200;
        EXPECT_NEAR(heights[i], h, 1e-9);
        EXPECT_DOUBLE_EQ(values[i], expectValues[i]);
        // Density times 287.05287 is pressure over temperature, the quantity that
        // MolecularExtinctionPerPT scales. Dividing by the ratio that ComputePreparedSeries stored
        // in p gives the divisor.
        const double alpha = 287.05287 * MolecularExtinctionPerPT(532) * (1.225 - h * 1e-4);
        EXPECT_NEAR(divisors[i], alpha / p.MolLidarRatio, 1e-18);
    }
    // Sea level of the standard atmosphere: beta_m = 1.316e-5 / 8.7133.
    std::vector<double> v1(1), d1(1);
    // N1 and N2 are both zero, which makes a series of one bin. The density callback ignores the
    // height, and its gas constant cancels in the product, leaving 101325 / 288.15, about 351.64.
    _PARAM q = Zero();
    q.Lambda = 532;
    ComputePreparedSeries(q, std::vector<float>{0.0f}, v1, d1, [](double) { return 101325.0 / (287.05287 * 288.15); });
    EXPECT_NEAR(d1[0], 1.316e-5 / 8.7133, 2e-9);
}
