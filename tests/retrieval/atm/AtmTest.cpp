// The atmosphere model: the built-in standard atmosphere against the 1976
// standard-atmosphere tables, model choice by month and latitude, and the
// density of workbook models.
#include "retrieval/CAtm.h"

#include "base/DateValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string Fixture(const std::string& name) { return std::string(ORV_ATM_FIXTURES) + "/" + name; }

#define REQUIRE_FIXTURE(path)                                                                    \
    do {                                                                                         \
        if (!std::filesystem::exists(path)) {                                                    \
            const char* req = std::getenv("ORV_REQUIRE_ORACLES");                               \
            if (req && std::string(req) == "1")                                                  \
                FAIL() << "fixture missing (python3-xlwt not installed): " << (path);            \
            GTEST_SKIP() << "fixture missing (python3-xlwt not installed): " << (path);          \
        }                                                                                        \
    } while (0)

double Date(int y, int m, int d)
{
    DateParts p;
    p.year = y;
    p.month = m;
    p.day = d;
    p.hour = 12;
    return DateFromParts(p);
}

// Density from a pressure (hPa) and temperature (K), as the program forms it.
double Rho(double hPa, double K) { return 100 * hPa * 28.96442 / (8314.32 * K); }

TEST(StandardAtmosphere, FollowsThe1976TablesClosely)
{
    // Geometric height (km) and density (kg m^-3) as printed in the 1976
    // standard-atmosphere tables. The program's constants differ slightly
    // from the tables' (earth radius, base pressures, molar mass), so the
    // check is a relative bound well below the 0.24 % to 4.8 % that a mix-up
    // of geometric and geopotential height would give.
    struct Row {
        double km, rho;
    };
    const Row rows[] = {
        {0, 1.2250},    {1, 1.1117},     {2, 1.0066},     {5, 0.73643},
        {10, 0.41351},  {15, 0.19476},   {20, 0.088910},  {30, 0.018410},
        {40, 3.9957e-3}, {50, 1.0269e-3}, {70, 8.2829e-5}, {86, 6.958e-6},
    };
    double worst = 0, worstKm = 0;
    for (const Row& r : rows) {
        const double rho = CAtm::StandardDensity(r.km * 1000);
        const double rel = (rho - r.rho) / r.rho;
        EXPECT_LT(std::fabs(rel), 1e-4) << r.km << " km";
        if (std::fabs(rel) > std::fabs(worst)) {
            worst = rel;
            worstKm = r.km;
        }
    }
    std::printf("StandardDensity worst relative difference: %+.3e at %g km\n", worst, worstKm);
    ::testing::Test::RecordProperty("worst_relative_difference", std::to_string(worst));
    ::testing::Test::RecordProperty("worst_at_km", std::to_string(worstKm));
}

TEST(StandardAtmosphere, LayerBoundariesAndHeightsOutsideTheTable)
{
    // sea level: the base pressure and temperature of layer 1
    EXPECT_NEAR(CAtm::StandardDensity(0), 101325 * 28.96442 / (8314.32 * 288.15), 1e-12);
    // a height equal to a layer's top belongs to the next layer: at 11019 m
    // layer 2's base values hold exactly
    EXPECT_NEAR(CAtm::StandardDensity(11019), 22632.28133 * 28.96442 / (8314.32 * 216.65), 1e-12);
    EXPECT_NEAR(CAtm::StandardDensity(47350), 110.9070857 * 28.96442 / (8314.32 * 270.65), 1e-12);
    // the layers join: no jump across a boundary
    for (double h : {11019.0, 20063.0, 32162.0, 47350.0, 51412.0, 71802.0, 86152.0}) {
        double below = CAtm::StandardDensity(h - 1e-3), at = CAtm::StandardDensity(h);
        EXPECT_NEAR(below / at, 1.0, 1e-5) << h;
    }
    // outside the table: positive, finite, still falling with height
    double prev = CAtm::StandardDensity(95000);
    for (double h : {95411.0, 120000.0, 1e6, 1e12}) {
        double rho = CAtm::StandardDensity(h);
        EXPECT_TRUE(std::isfinite(rho) && rho >= 0) << h;
        EXPECT_LE(rho, prev) << h;
        prev = rho;
    }
    for (double h : {-500.0, -20000.0, -1e9, std::nan("")}) {
        double rho = CAtm::StandardDensity(h);
        EXPECT_TRUE(std::isfinite(rho) && rho > 0) << h;
    }
    EXPECT_GT(CAtm::StandardDensity(-500), CAtm::StandardDensity(0));
}

TEST(AtmModel, SelectChoosesMonthSheetAndNearestRoundedLatitude)
{
    REQUIRE_FIXTURE(Fixture("atm_months.xls"));
    CAtm atm;
    ASSERT_EQ(atm.Load(Fixture("atm_months.xls")), 1);
    ASSERT_EQ(atm.GetModels().size(), 3u);
    EXPECT_EQ(atm.GetModels()[0]->nLatitudes, 5);
    EXPECT_EQ(atm.GetModels()[0]->latitudes, (std::vector<int32_t>{30, 47, 48, 60, -47}));
    EXPECT_EQ(atm.GetModels()[0]->layers.size(), 4u);

    // standard mode: Select chooses nothing
    atm.Select(Date(2010, 1, 15), 47.5);
    EXPECT_EQ(atm.GetSelectedModel(), nullptr);

    atm.SetMode(CAtm::MODE_CUSTOM);
    struct Case {
        int month;
        double latitude;
        int model, column;
        const char* why;
    };
    const Case cases[] = {
        {1, 47.5, 0, 2, "47.5 rounds half up to 48, served before the 47 column"},
        {1, 47.49, 0, 1, "47.49 rounds to 47"},
        {1, -47.5, 0, 4, "-47.5 rounds up to -47"},
        {1, 45.0, 0, 1, "47 is nearest to 45"},
        {1, 89.0, 0, 3, "60 is nearest to 89"},
        {2, 45.0, 1, 0, "30 and 60 tie at 45: the first wins"},
        {2, 46.0, 1, 1, "60 is nearer to 46"},
        {3, 10.0, 2, 0, "no column nearer than 90 degrees: the first"},
        {3, 40.0, 2, 0, "120 is 80 degrees from 40"},
        {3, 61.0, 2, 0, "120 is 59 degrees from 61"},
        {3, 140.0, 2, 1, "150 is nearer to 140"},
        {4, 0.0, 2, 0, "April to December: the last sheet"},
        {12, 0.0, 2, 0, "December: the last sheet"},
    };
    for (const Case& c : cases) {
        atm.Select(Date(2010, c.month, 15), c.latitude);
        ASSERT_NE(atm.GetSelectedModel(), nullptr) << c.why;
        EXPECT_EQ(atm.GetSelectedModel(), atm.GetModels()[size_t(c.model)].get()) << c.why;
        EXPECT_EQ(atm.GetSelectedColumn(), c.column) << c.why;
    }
    // a date without a valid month is served by the first sheet
    atm.Select(std::nan(""), 30);
    EXPECT_EQ(atm.GetSelectedModel(), atm.GetModels()[0].get());
}

TEST(AtmModel, DensityInterpolatesLogPressureAndTemperature)
{
    REQUIRE_FIXTURE(Fixture("atm_months.xls"));
    CAtm atm;
    ASSERT_EQ(atm.Load(Fixture("atm_months.xls")), 1);
    atm.SetMode(CAtm::MODE_CIRA);
    atm.Select(Date(2010, 1, 15), 47.5);    // sheet M1, column "48" (k = 2)
    ASSERT_EQ(atm.GetSelectedColumn(), 2);
    // rows: (0, 1000 hPa, 252 K), (1000, 500, 262), (1000, 400, 272), (2000, 250, 282)
    struct Case {
        double h, hPa, K;
        const char* why;
    };
    const Case cases[] = {
        {500, std::sqrt(1000.0 * 500.0), 257, "half way: geometric mean of the pressures"},
        {250, std::pow(10.0, 3 - 0.25 * std::log10(2.0)), 254.5, "a quarter of the way"},
        {0, 1000, 252, "the first row's height: that row"},
        {1000, 500, 262, "a height equal to a row's: the first such row is the upper layer"},
        {1500, std::sqrt(400.0 * 250.0), 277, "above duplicated heights the last of them is the lower layer"},
        {2000, 250, 282, "the last row"},
        {-300, 1000, 252, "below the first row: its values"},
        {9000, 250, 282, "above the last row: its values"},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(atm.Density(c.h), Rho(c.hPa, c.K), 1e-12) << c.why;

    // standard mode ignores the models
    atm.SetMode(CAtm::MODE_STANDARD);
    EXPECT_DOUBLE_EQ(atm.Density(1234), CAtm::StandardDensity(1234));
}

TEST(AtmModel, BadWorkbooksFailAndKeepTheModelsHeldSoFar)
{
    REQUIRE_FIXTURE(Fixture("atm_months.xls"));
    CAtm atm;
    ASSERT_EQ(atm.Load(Fixture("atm_months.xls")), 1);
    const MODEL* first = atm.GetModels()[0].get();

    const std::string notWorkbook = std::string(ORV_ATM_FIXTURES) + "/not_a_workbook.xls";
    std::ofstream(notWorkbook) << "Height,Pressure,0\n0,1000,288\n";
    const std::string cases[] = {
        Fixture("atm_two_columns.xls"),   // fewer than three columns
        Fixture("atm_no_rows.xls"),       // header only
        notWorkbook,                      // refused by the reader
        Fixture("does_not_exist.xls"),    // cannot be opened
    };
    for (const std::string& path : cases) {
        EXPECT_EQ(atm.Load(path), 0) << path;
        ASSERT_EQ(atm.GetModels().size(), 3u) << path;
        EXPECT_EQ(atm.GetModels()[0].get(), first) << path;
    }
    atm.Clear();
    EXPECT_TRUE(atm.GetModels().empty());
    EXPECT_EQ(atm.GetSelectedModel(), nullptr);
    // with no model a workbook mode falls back to the standard atmosphere
    atm.SetMode(CAtm::MODE_CUSTOM);
    atm.Select(Date(2010, 5, 1), 45);
    EXPECT_DOUBLE_EQ(atm.Density(5000), CAtm::StandardDensity(5000));
}

TEST(AtmModel, WorkbooksThatCannotBeAnAtmosphereAreRefusedNamingSheetRowAndValue)
{
    // Every case differs from a good sheet in one value of its second
    // temperature column or its pressures; the models held before stay.
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"atm_broken_Celsius.xls", "Sheet 'Celsius', row 2: temperature 15 (latitude column 45) lies outside 150 "
                                   "... 350 K (temperatures must be in kelvin, not degrees Celsius)"},
        {"atm_broken_Hot.xls", "Sheet 'Hot', row 4: temperature 351 (latitude column 45) lies outside 150 ... 350 K"},
        {"atm_broken_Cold.xls", "Sheet 'Cold', row 3: temperature 149.5 (latitude column 45) lies outside"},
        {"atm_broken_LowSurface.xls", "Sheet 'LowSurface', row 2: surface pressure 450 hPa lies outside 500 ... "
                                      "1100 hPa"},
        {"atm_broken_HighSurface.xls", "Sheet 'HighSurface', row 2: surface pressure 1200 hPa"},
        {"atm_broken_Rising.xls", "Sheet 'Rising', row 4: pressure 950 hPa does not fall with height (row 3: 900 "
                                  "hPa)"},
        {"atm_broken_Flat.xls", "Sheet 'Flat', row 4: pressure 900 hPa does not fall with height"},
        {"atm_bad_values.xls", "Sheet 'Bad', row 2: surface pressure 0 hPa"},
    };
    REQUIRE_FIXTURE(Fixture("atm_months.xls"));
    CAtm atm;
    ASSERT_EQ(atm.Load(Fixture("atm_months.xls")), 1);
    EXPECT_EQ(atm.GetLoadError(), "");
    const MODEL* first = atm.GetModels()[0].get();
    for (const auto& c : cases) {
        REQUIRE_FIXTURE(Fixture(c.file));
        EXPECT_EQ(atm.Load(Fixture(c.file)), 0) << c.file;
        EXPECT_NE(atm.GetLoadError().find(c.message), std::string::npos) << c.file << ": " << atm.GetLoadError();
        ASSERT_EQ(atm.GetModels().size(), 3u) << c.file;
        EXPECT_EQ(atm.GetModels()[0].get(), first) << c.file;
    }
    // The Celsius hint is only given where a Celsius value is likely.
    EXPECT_EQ(atm.Load(Fixture("atm_broken_Hot.xls")), 0);
    EXPECT_EQ(atm.GetLoadError().find("Celsius"), std::string::npos);
}

TEST(AtmModel, TheHeightsAModelCoversAreThoseOfItsSelectedSheet)
{
    REQUIRE_FIXTURE(Fixture("atm_months.xls"));
    CAtm atm;
    ASSERT_EQ(atm.Load(Fixture("atm_months.xls")), 1);
    EXPECT_FALSE(atm.SelectedHeights().limited); // standard mode
    atm.SetMode(CAtm::MODE_CUSTOM);
    atm.Select(Date(2010, 2, 1), 30);
    const MODEL_HEIGHTS h = atm.SelectedHeights();
    EXPECT_TRUE(h.limited);
    EXPECT_EQ(h.sheet, "M2");
    EXPECT_EQ(h.low, 0);
    EXPECT_EQ(h.lowRow, 2);
    EXPECT_EQ(h.high, 2000);
    EXPECT_EQ(h.highRow, 5);
}

TEST(AtmModel, SampleModelWorkbookFollowsTheStandardAtmosphere)
{
    const std::string sample = std::string(ORV_SOURCE_DIR) + "/samples/StandardAtmosphereModel.xls";
    ASSERT_TRUE(std::filesystem::exists(sample));
    CAtm atm;
    ASSERT_EQ(atm.Load(sample), 1);
    ASSERT_EQ(atm.GetModels().size(), 12u);
    atm.SetMode(CAtm::MODE_CUSTOM);
    atm.SetCustomPath(sample);
    for (int month : {1, 7, 12}) {
        atm.Select(Date(2011, month, 10), -33.4);
        ASSERT_EQ(atm.GetSelectedModel(), atm.GetModels()[size_t(month - 1)].get());
        EXPECT_EQ(atm.GetSelectedModel()->latitudes[size_t(atm.GetSelectedColumn())], -30);
        for (double h : {0.0, 250.0, 7500.0, 11019.0, 30100.0, 60000.0, 94999.0}) {
            // the rows are 500 m apart (linear temperature across the layer
            // joints) and the temperatures rounded to 1 mK
            EXPECT_NEAR(atm.Density(h) / CAtm::StandardDensity(h), 1.0, 1e-3) << h;
        }
    }
}

} // namespace
