// The real main window, offscreen, loads a database the importer wrote
// with its corrections: six files of an analog and a photon-counting 532 nm
// channel averaged into one record, dark current subtracted and glued.
// The glued record is selected, plotted and processed with a reference
// library.
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/RawArrays.h"
#include "database/licel/LicelDeadTime.h"
#include "database/licel/LicelImport.h"
#include "tests/database/licel/LicelTestFile.h"
#include "tests/support/MainWindowTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace fs = std::filesystem;
using namespace licteltest;

namespace {

class LicelCorrectedLoadDbTest : public MainWindowTest {};

// Counts per shot of a plausible 532 nm profile: the first 532 nm record
// of the generated sample, scaled so that the counter runs from a few
// counts per 50 ns near the ground to far below 0.5 MHz at its far end.
std::vector<double> TrueCounts(const std::string& sample)
{
    const CRFieldCatalog cat;
    CDaoFile db;
    EXPECT_TRUE(db.OpenFile(sample));
    db.OpenTable("Specific");
    db.MoveFirst();
    while (!db.IsEOF() && std::fabs(db.GetFloat(cat.GetSpecificColumn("Lambda")) - 532.0f) > 0.5f)
        db.MoveNext();
    CVariant v;
    db.GetVariant(cat.GetSpecificColumn("Data"), v);
    const std::vector<float> data = UnpackFloats(v.BytesVal(), PackedCount(v.BytesVal()));
    const float bg = db.GetFloat(cat.GetSpecificColumn("BckGr"));
    const float top = *std::max_element(data.begin(), data.end()) - bg;
    std::vector<double> n;
    for (float x : data)
        n.push_back(std::max(0.0, 4.0 * (x - bg) / top) + 0.004); // + a skylight of 0.08 MHz
    return n;
}

TEST_F(LicelCorrectedLoadDbTest, AveragedDarkCorrectedGluedRecordLoadsPlotsAndProcesses)
{
    const std::vector<double> truth = TrueCounts(Sample());
    ASSERT_GT(truth.size(), 1000u);
    const int bins = int(truth.size());
    const double tau = 4e-9, dt = BinTimeSeconds(7.5);
    const double mvPerCount = 2.0, offset = 0.3, darkMv = 1.5, darkCounts = 0.002;
    const double codesPerMv = 4096 / 500.0; // 12 bits over 0.5 V
    const int shots = 600;

    auto channelPair = [&](bool dark) {
        SynthFile f;
        for (int k = 0; k < 2; ++k) {
            SynthDataset d;
            d.photonCounting = k == 1;
            d.adcBits = d.photonCounting ? 0 : 12;
            d.range = d.photonCounting ? "0.7937" : "0.500";
            d.descriptor = d.photonCounting ? "BC0" : "BT0";
            d.shots = shots;
            for (int i = 0; i < bins; ++i) {
                const double n = dark ? 0.0 : truth[size_t(i)];
                if (d.photonCounting) {
                    const double true_ = n + darkCounts;
                    d.raw.push_back(int32_t(std::lround(true_ / (1 + true_ * tau / dt) * shots)));
                } else {
                    const double mv = (dark ? 0.0 : mvPerCount * n + offset) + darkMv + 0.2 * std::exp(-i / 50.0);
                    d.raw.push_back(int32_t(std::lround(mv * codesPerMv * shots)));
                }
            }
            f.datasets.push_back(d);
        }
        return f;
    };
    fs::create_directories(dir / "licel");
    fs::create_directories(dir / "dark");
    std::vector<std::string> files;
    for (int k = 0; k < 6; ++k) {
        SynthFile f = channelPair(false);
        f.name = "a2490116.00" + std::to_string(k) + "000";
        f.start = "30/09/2024 16:0" + std::to_string(k) + ":00";
        f.stop = "30/09/2024 16:0" + std::to_string(k) + ":59";
        files.push_back((dir / "licel" / f.name).string());
        WriteBytes(files.back(), LicelBytes(f));
    }
    for (int k = 0; k < 2; ++k) {
        SynthFile f = channelPair(true);
        f.name = "d2490116.0" + std::to_string(k) + "0000";
        WriteBytes((dir / "dark" / f.name).string(), LicelBytes(f));
    }

    LICEL_IMPORT_OPTIONS o;
    o.station = "MS"; // a station of the sample Config_ID.xls
    o.outFolder = (dir / "raw").string();
    std::string error;
    ASSERT_TRUE(o.regMap.Parse("532.p:gl = MS-0117\n532.p:pc = MS-0117PC, deadtime=4ns\n", "map", error)) << error;
    ASSERT_TRUE(ParseAverageRule("10min", o.average, error));
    o.darkPaths = {(dir / "dark").string()};
    o.glue = {"532.p"};
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, o);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.written.size(), 1u);
    ASSERT_EQ(r.records, 1);

    // The stored glued signal is the true profile: photon counting where it
    // is linear, the dark-corrected analog scaled back to counts elsewhere.
    {
        const CRFieldCatalog cat;
        CDaoFile db;
        ASSERT_TRUE(db.OpenFile(r.written[0]));
        db.OpenTable("Specific");
        db.MoveFirst();
        CVariant v;
        db.GetVariant(cat.GetSpecificColumn("Data"), v);
        const std::vector<float> data = UnpackFloats(v.BytesVal(), PackedCount(v.BytesVal()));
        ASSERT_EQ(int(data.size()), bins);
        for (int i = 0; i < bins; i += 97)
            EXPECT_NEAR(data[size_t(i)], truth[size_t(i)], 0.01 * truth[size_t(i)] + 2e-3) << "bin " << i;
        EXPECT_EQ(db.GetString(cat.GetSpecificColumn("Mode")), "Glued");
    }

    Load(r.written[0]);
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    CGridCtrl& g = dlg->m_recordTable;
    ASSERT_EQ(g.GetRowCount(), 2); // header and the glued record
    EXPECT_EQ(Cell(1, "Local ID"), "MS-a2490116.000000-BT0+BC0-6");
    Select(1);
    EXPECT_EQ(dlg->m_nSelRecord, 0);
    EXPECT_EQ(dlg->m_currentParams.Flashes, 6 * shots);
    EXPECT_STREQ(dlg->m_currentParams.RegNumber, "MS-0117");
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.FilterWidth, 1.0); // the MS-0117 column of the sheet
    ASSERT_NE(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesBinRange(0), PlotRangeInt(0, bins - 1));

    Mark(1, 1);
    LoadLib(LibPath("fernald"));
    ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
    Press("Process");
    ASSERT_EQ(dlg->m_entries.size(), 1u);
    EXPECT_EQ(dlg->m_entries[0]->bProcessed, 1) << AllMessages().toStdString();
    EXPECT_NE(dlg->m_plotBackscatter.FindSeries(1 + 10000), CPlotter::kAbsent);
    const QImage shot = dlg->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (const char* show = std::getenv("ORV_SHOW_DIR"))
        shot.save(QString::fromLocal8Bit(show) + "/licel-glued-processed.png");
}

} // namespace
