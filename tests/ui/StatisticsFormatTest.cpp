// Texts, colours and light icons of the statistics panel.
#include "ui/CStatisticsFormat.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {
constexpr uint32_t kBlack = CStatisticsFormat::kBlack;
constexpr uint32_t kRed = CStatisticsFormat::kRed;
constexpr uint32_t kGreen = CStatisticsFormat::kGreen;

// Baseline for every test below: a calibrated result whose values are all finite. Each test takes
// a fresh copy and overrides just the fields it is about, so a changed number here shifts the
// expected texts in several tests.
_PARAM Calibrated()
{
    _PARAM p;
    // The colour flags, RetrievalFault and BadParameters are not set below, so they must start at
    // zero. The first test relies on this for its black lidar ratio and green backscattering.
    std::memset(&p, 0, sizeof p);
    p.Integral = 0.0123456;
    p.CalTau = 21.0;
    p.CalBackscatter = 2.5e-6;
    p.CalLidarRatio = 52.25;
    p.CTau = 20.0;
    p.CLR = 50.0;
    // Kept different from CalLidarRatio so that the optical thickness reveals which ratio was
    // multiplied by Integral: 0.645 with the calibrated 52.25, 0.494 with this one.
    p.p = 40.0;
    p.Calibrated = 1;
    return p;
}
} // namespace

TEST(StatisticsFormat, CalibratedResultsAreFormattedWithTheirFormats)
{
    const STATISTICS_TEXTS t = CStatisticsFormat::Format(Calibrated(), true, true);
    EXPECT_EQ(t.integral, "1.235e-02");
    EXPECT_EQ(t.lidarRatio, "52.250");
    EXPECT_EQ(t.refBackscattering, "2.500e-06");
    EXPECT_EQ(t.opticalThickness, "0.645"); // 52.25 x 0.0123456
    EXPECT_EQ(t.lidarRatioColour, kBlack);  // calibrated, no colour flag
    EXPECT_EQ(t.refBackscatteringColour, kGreen);
    EXPECT_EQ(t.divergence, "0.0500");      // |21 - 20| / 20: exactly the limit, not above
    EXPECT_EQ(t.divergenceColour, kGreen);
}

TEST(StatisticsFormat, NoCalibratedSolutionShowsNotAvailableAndUsesThePresetLidarRatio)
{
    // A negative CalTau and a NaN both mean no solution. Calibrated stays 1 here, so CalTau alone
    // brings about the N/A texts, whatever CLR holds.
    for (double calTau : {-1.0, std::nan("")}) {
        for (double clr : {0.0, 50.0}) {
            _PARAM p = Calibrated();
            p.CalTau = calTau;
            p.CLR = clr;
            const STATISTICS_TEXTS t = CStatisticsFormat::Format(p, true, true);
            SCOPED_TRACE(testing::Message() << "CalTau " << calTau << " CLR " << clr);
            EXPECT_EQ(t.divergence, "N/A");
            EXPECT_EQ(t.divergenceColour, kBlack);
            EXPECT_EQ(t.lidarRatio, "N/A");
            EXPECT_EQ(t.refBackscattering, "N/A");
            EXPECT_EQ(t.opticalThickness, "0.494"); // p = 40 x 0.0123456
            EXPECT_EQ(t.integral, "1.235e-02");
        }
    }
}

TEST(StatisticsFormat, DivergenceRule)
{
    // The expected text is |calTau - cTau| / cTau to four decimals, so 19 against 20 gives 1 / 20
    // = 0.0500. Red needs a ratio above 0.05; a NaN fails that comparison and stays green, while
    // infinity passes it.
    struct Case {
        double calTau, cTau, clr;
        const char* text;
        uint32_t colour;
    } cases[] = {
        {0.5, 0.2, 0.0, "N/A", kBlack},     // no sun-photometer lidar ratio: always N/A
        {0.2, 0.2, 0.0, "N/A", kBlack},
        {0.2, 0.2, 50.0, "0.0000", kGreen},
        {22.0, 20.0, 50.0, "0.1000", kRed}, // above 5 %
        {19.0, 20.0, 50.0, "0.0500", kGreen},
        {20.0 * 1.0501, 20.0, 50.0, "0.0501", kRed},
        {0.0, 0.0, 50.0, "", kGreen},       // 0 / 0: not a number, green
        {0.3, 0.0, 50.0, "inf", kRed},
    };
    for (const Case& c : cases) {
        _PARAM p = Calibrated();
        p.CalTau = c.calTau;
        p.CTau = c.cTau;
        p.CLR = c.clr;
        const STATISTICS_TEXTS t = CStatisticsFormat::Format(p, true, true);
        SCOPED_TRACE(c.text);
        // An empty text marks the NaN row, which is matched loosely because the spelling of a NaN,
        // such as its sign, can vary.
        if (*c.text)
            EXPECT_EQ(t.divergence, c.text);
        else
            EXPECT_TRUE(t.divergence.contains("nan")) << t.divergence.toStdString();
        EXPECT_EQ(t.divergenceColour, c.colour);
    }
}

TEST(StatisticsFormat, CalibratedValueColoursFollowTheColourFlags)
{
    // f1 alone decides the backscattering colour: red when set, green when not. For the lidar
    // ratio f2 wins with red, then f1 gives green, and with neither it is black. Both stay black
    // unless the result is marked, processed and calibrated.
    struct Case {
        bool marked, processed;
        int calibrated, f1, f2;
        uint32_t lidarRatio, refBackscattering;
    } cases[] = {
        {true, true, 1, 1, 1, kRed, kRed},
        {true, true, 1, 1, 0, kGreen, kRed},
        {true, true, 1, 0, 1, kRed, kGreen},
        {true, true, 1, 0, 0, kBlack, kGreen},
        {true, true, 7, 5, 0, kGreen, kRed}, // any non-zero value counts
        {true, true, 0, 1, 1, kBlack, kBlack},  // not calibrated
        {true, false, 1, 1, 1, kBlack, kBlack}, // not processed
        {false, false, 1, 1, 1, kBlack, kBlack}, // not marked
    };
    for (const Case& c : cases) {
        _PARAM p = Calibrated();
        p.Calibrated = c.calibrated;
        p.ColourFlag1 = c.f1;
        p.ColourFlag2 = c.f2;
        const STATISTICS_TEXTS t = CStatisticsFormat::Format(p, c.marked, c.processed);
        SCOPED_TRACE(testing::Message() << c.marked << c.processed << c.calibrated << c.f1 << c.f2);
        EXPECT_EQ(t.lidarRatioColour, c.lidarRatio);
        EXPECT_EQ(t.refBackscatteringColour, c.refBackscattering);
    }
}

TEST(StatisticsFormat, LightsShowIcon157OnlyForAFlagOfOne)
{
    for (int flag : {0, 1, 2, -1}) {
        _PARAM p = Calibrated();
        p.RetrievalFault = flag;
        // Set opposite to the fault light, so the two icons differ in each pass and swapped fields
        // would show. Flags 2 and -1 give 158, unlike Calibrated, where any non-zero value counts.
        p.BadParameters = flag == 1 ? 0 : 1;
        // Neither marked nor processed, yet the lights still follow their flags.
        const STATISTICS_TEXTS t = CStatisticsFormat::Format(p, false, false);
        EXPECT_EQ(t.retrievalFaultIcon, flag == 1 ? 157 : 158);
        EXPECT_EQ(t.badParametersIcon, flag == 1 ? 158 : 157);
    }
}
