// The real main window, offscreen, loads a database written by the Licel
// importer: the record table holds every record, the first is selected,
// prepared from its "Data" and "BckGr" and plotted.
#include "app/COrvDlg.h"
#include "database/licel/LicelImport.h"
#include "tests/support/MainWindowTest.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// The adjacent string literal is appended at compile-time configured ORV_SHARED_DIR, and the
// trailing slash lets a file name follow directly.
const std::string kStationDir = std::string(ORV_SHARED_DIR) + "/corpus/licel/argentina-20240930/";

// Adds nothing to the base fixture but a suite name of its own; dlg, dir, prompter and Press come
// from MainWindowTest.
class LicelLoadDbTest : public MainWindowTest {};

TEST_F(LicelLoadDbTest, ImportedStationFilesLoadSelectAndPlot)
{
    std::vector<std::string> files;
    if (fs::is_directory(kStationDir))
        for (const auto& e : fs::directory_iterator(kStationDir))
            files.push_back(e.path().string());
    // The expected record count below holds for exactly six files, so another count skips the
    // test. A missing folder leaves the list empty and ends here too.
    if (files.size() != 6)
        GTEST_SKIP() << "corpus folder missing: " << kStationDir;
    // directory_iterator returns entries in no defined order. Sorting fixes the import order, on
    // which the checks of rows 1 and 2 rest.
    std::sort(files.begin(), files.end());
    LICEL_IMPORT_OPTIONS o;
    o.station = "MS"; // a station of the sample Config_ID.xls
    o.outFolder = (dir / "raw").string();
    std::string error;
    ASSERT_TRUE(o.channels.Parse("532.p:an,1064.o", error));
    ASSERT_TRUE(o.regMap.Parse("532.p:an = MS-0117\n1064.o = MS-0118\n", "map", error)) << error;
    const LICEL_IMPORT_RESULT r = ImportLicelFiles(files, o);
    ASSERT_TRUE(r.errors.empty());
    ASSERT_EQ(r.written.size(), 1u);

    // The answer must be queued before the button is pressed, because the file prompt is answered
    // from this list while Press runs.
    prompter.fileAnswers.push_back(QString::fromStdString(r.written[0]));
    Press("Load DB");
    ASSERT_TRUE(prompter.messages.empty()) << prompter.messages.back().html.toStdString();
    EXPECT_EQ(dlg->windowTitle(), QString::fromStdString("Orvane - " + r.written[0]));
    CGridCtrl& g = dlg->m_recordTable;
    // Two selected channels from each of six files give 12 records, and row 0 is the header.
    EXPECT_EQ(g.GetRowCount(), 13); // header and 12 records
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Local ID")), "MS-h2493016.001466-BT0");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Date")), "2024-09-30");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Time")), "16:00:09");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Lambda")), "1064.0");
    EXPECT_EQ(g.GetItemText(2, dlg->FindColumnByCaption("Lambda")), "532.0");

    // Records count from 0 and grid rows from 1, so record 0 is the row whose cells were read
    // above.
    EXPECT_EQ(dlg->m_nSelRecord, 0);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.Lambda, 1064.0);
    EXPECT_EQ(dlg->m_currentParams.N2, 4095);
    EXPECT_EQ(dlg->m_currentParams.Flashes, 51);
    EXPECT_STREQ(dlg->m_currentParams.RegNumber, "MS-0118");
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.FilterWidth, 0.5); // the MS-0118 column of the sheet
    // An assertion, since the bin range on the next line is only meaningful once series 0 exists.
    ASSERT_NE(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesBinRange(0), PlotRangeInt(0, 4095));

    // Grid row 2 is record 1, the 532 one. Its filter width changes from 0.5 to 1.0, which shows
    // that the parameters are prepared again on selection.
    g.SelectCell(2, 0, true);
    EXPECT_EQ(dlg->m_nSelRecord, 1);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.Lambda, 532.0);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.FilterWidth, 1.0);
    EXPECT_TRUE(prompter.messages.empty());
}

} // namespace
