// Load DB end to end: the real main window offscreen in a temporary program
// folder with the sample workbook and generated raw databases, driven
// through its buttons, its record table and the prompter.
#include "tests/support/QtWait.h"
#include "app/COrvDlg.h"
#include "tests/support/MainWindowTest.h"
#include "base/ProgramFolder.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Drives one main window from a generated raw database through to its plots, and checks the
// outcome in the window's own state. Loading fills the record table and selects its first row,
// which sets m_currentParams and draws that record as series 0 of the signal plot. Marking a row
// adds an entry to m_entries and a second series whose id is the grid row. Messages pile up in the
// prompter, so the tests either expect none or compare the count before and after an action. Grid
// row 0 holds the captions, so record n sits in row n + 1.
class LoadDbTest : public MainWindowTest {};

} // namespace

TEST_F(LoadDbTest, LoadsTheSampleAndSelectsTheFirstRecord)
{
    const std::string path = Sample(kSampleFileName);
    Load(path);
    // A failed load would leave the table checks below meaningless, so any message ends the test
    // here and is printed.
    ASSERT_TRUE(prompter.messages.empty()) << LastBody().toStdString();
    ASSERT_EQ(prompter.fileAsks.size(), 1u);
    EXPECT_EQ(prompter.fileAsks[0].title, "Load Database File");
    EXPECT_TRUE(prompter.fileAsks[0].filter.startsWith("MS Access files (*.mdb)"));
    EXPECT_TRUE(prompter.fileAsks[0].filter.contains("??????#*.mdb"));
    EXPECT_EQ(dlg->windowTitle(), QString::fromStdString("Orvane - " + path));

    CGridCtrl& g = dlg->m_recordTable;
    // One caption row plus 50 records.
    EXPECT_EQ(g.GetRowCount(), 51);
    EXPECT_EQ(g.GetColumnCount(), 34);
    EXPECT_EQ(g.GetItemText(0, 1), "Mark");
    EXPECT_EQ(g.GetItemText(0, 33), "Joined");
    EXPECT_EQ(g.GetItemText(1, 0), "0");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Date")), "2010-04-15");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Time")), "06:00:00");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Lambda")), "532.0");
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("RD2")), "3999");
    EXPECT_EQ(g.GetItemText(5, dlg->FindColumnByCaption("Joined")), "Joined");
    EXPECT_TRUE(g.IsIntegerCell(1, dlg->FindColumnByCaption("Mark")));
    EXPECT_TRUE(g.GetItemState(1, dlg->FindColumnByCaption("Lambda")) & GVIS_READONLY);
    EXPECT_EQ(g.GetItemBkColour(1, dlg->FindColumnByCaption("Base")), QColor(230, 250, 250));
    // The caption search is case sensitive: "Left" is a column, "left" gives -1.
    EXPECT_EQ(dlg->FindColumnByCaption("left"), -1);

    // The first record is selected, prepared and plotted.
    EXPECT_EQ(dlg->m_nSelRow, 1);
    // The row counts from 1 below the captions and the record from 0, so row 1 is record 0.
    EXPECT_EQ(dlg->m_nSelRecord, 0);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.Lambda, 532.0);
    EXPECT_EQ(dlg->m_currentParams.N2, 3999);
    EXPECT_STREQ(dlg->m_currentParams.RegNumber, "MS-0117");
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.FilterWidth, 1.0); // from the MS sheet of Config_ID.xls
    // The tolerance of 5e-5 pins the ratio to the four decimals written here.
    EXPECT_NEAR(dlg->m_currentParams.MolLidarRatio, 8.6950, 5e-5);
    ASSERT_NE(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesBinRange(0), PlotRangeInt(0, 3999));
    // The x range reaches the last bin of the longest record (N1 = 10, 4000 bins).
    EXPECT_EQ(dlg->m_plotSignal.GetXDataRange(), PlotRangeInt(0, 4009));
    // With a step of 7.5 m, bin 133 lies at 133 * 7.5 = 997.5 m. The bound of 1000 is well below
    // the expected count, so it tests for a real signal and not for an exact value.
    EXPECT_GT(dlg->m_plotSignal.GetSeriesValue(0, 133), 1000.0); // about 4000 counts at 1 km
    EXPECT_EQ(dlg->m_plotBackscatter.GetXViewRange(), PlotRangeInt(0, 4009));

    // The second record: the 1064 nm instrument and its own filter width.
    g.SelectCell(2, 0, true);
    // Selecting the row is enough to swap the current parameters and replace series 0; nothing has
    // to be marked.
    EXPECT_EQ(dlg->m_nSelRecord, 1);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.Lambda, 1064.0);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.FilterWidth, 0.5);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesBinRange(0), PlotRangeInt(0, 2999));
}

// Follows one entry through its life: edits made before marking must travel into it, a new mark
// number must not duplicate it, and an empty mark must remove it with its curve.
TEST_F(LoadDbTest, MarkEditAndUnmarkThroughTheTable)
{
    Load(Sample(kSampleFileName));
    ASSERT_TRUE(prompter.messages.empty()) << LastBody().toStdString();
    CGridCtrl& g = dlg->m_recordTable;

    // RD1 outside Left ... RD2 is refused; inside it is kept.
    Type(1, "RD1", "4000");
    // RD2 is 3999 in this record, so 4000 is one bin too far. The cell falls back to its old text
    // and the parameter stays 0, without any message.
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("RD1")), "0");
    EXPECT_EQ(dlg->m_currentParams.RD1, 0);
    Type(1, "RD1", "100");
    EXPECT_EQ(dlg->m_currentParams.RD1, 100);
    Type(1, "Base", "");
    // An emptied number cell counts as zero and is shown in the column's own format.
    EXPECT_EQ(g.GetItemText(1, dlg->FindColumnByCaption("Base")), "0.000");

    // Marking the selected record (and a second one), re-keying, unmarking.
    Type(1, "Mark", "7");
    ASSERT_EQ(dlg->m_entries.size(), 1u);
    _PARAM_ENTRY* e = dlg->m_entries[0];
    EXPECT_EQ(e->nGridRow, 1);
    // The entry takes over the edited value, not the 0 that came from the database.
    EXPECT_EQ(e->param.RD1, 100);
    EXPECT_NE(dlg->m_plotSignal.FindSeries(1), CPlotter::kAbsent);
    // The entry points at the very values the plot draws, so replacing or removing series 1
    // affects pSignal as well.
    EXPECT_EQ(e->pSignal, dlg->m_plotSignal.GetSeriesValues(1));
    // Bins 0 to 3999 inclusive: N2 - N1 + 1 = 4000 values.
    EXPECT_EQ(e->signal.size(), 4000u);
    g.SelectCell(5, 0, true); // record 4: a joined one
    Type(5, "Mark", "2");
    ASSERT_EQ(dlg->m_entries.size(), 2u);
    EXPECT_EQ(dlg->m_entries[1]->param.Joined, 1);
    EXPECT_GT(dlg->m_entries[1]->accumulation[0], 0);
    EXPECT_DOUBLE_EQ(dlg->m_entries[1]->background[100], 18.0); // the sample's 532 nm background
    // Changing the mark from 2 to 3 updates the existing entry, so the count stays at 2.
    Type(5, "Mark", "3");
    EXPECT_EQ(dlg->m_entries.size(), 2u);
    Type(5, "Mark", "");
    EXPECT_EQ(dlg->m_entries.size(), 1u);
    EXPECT_EQ(dlg->m_plotSignal.FindSeries(5), CPlotter::kAbsent);
    // Unmarking also resets the record's backscatter cell to plain "0".
    EXPECT_EQ(g.GetItemText(5, dlg->m_nColBckSc), "0");
    EXPECT_TRUE(prompter.messages.empty()) << LastBody().toStdString();
}

TEST_F(LoadDbTest, PlotsFollowEachOtherAndShowReadouts)
{
    Load(Sample(kSampleFileName));
    // Step, zenith and altitude are set by hand so that the readouts can be worked out without the
    // sample's values. They are read again at the next cursor notification.
    dlg->m_currentParams.Step = 7.5;
    dlg->m_currentParams.Zenith = 0;
    dlg->m_currentParams.Altitude = 200;
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 100);
    // Bin 100 * 7.5 m = 750 m, shown in kilometres. Height adds the 200 m altitude to the vertical
    // part: 0.750 * cos 0 + 0.200 = 0.950.
    EXPECT_EQ(Label(IDC_VAL_DISTANCE), "0.750");
    EXPECT_EQ(Label(IDC_VAL_HEIGHT), "0.950");
    // Nothing has been processed, so there is no error curve to read from.
    EXPECT_EQ(Label(IDC_VAL_ERROR), "N/A");
    EXPECT_EQ(Label(IDC_VAL_RAW_VALUE), QString::asprintf("%.3f", dlg->m_plotSignal.GetSeriesValue(0, 100)));
    EXPECT_EQ(dlg->m_plotBackscatter.GetCursorBin(), 100);
    dlg->m_currentParams.Zenith = 60;
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 100);
    // At 60 degrees the cosine is 0.5: 0.750 * 0.5 + 0.200 = 0.575.
    EXPECT_EQ(Label(IDC_VAL_HEIGHT), "0.575");
    // Bin 5000 is past the record's last bin, 3999, so there is no raw value to show.
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 5000);
    EXPECT_EQ(Label(IDC_VAL_RAW_VALUE), "N/A");
    dlg->OnPlotterNotify(PN_BSC_CURSOR, 250);
    EXPECT_EQ(dlg->m_plotSignal.GetCursorBin(), 250);

    // A zoom of either plot, on both axes, reaches the other.
    dlg->m_plotSignal.SetXViewRange(PlotRangeInt(100, 600), true);
    dlg->m_plotSignal.SetYViewRange(PlotRangeReal(0.5, 4.0), true);
    ORV_TRY_EQ(dlg->m_plotBackscatter.GetXViewRange(), PlotRangeInt(100, 600));
    ORV_TRY_EQ(dlg->m_plotBackscatter.GetYViewRange(), PlotRangeReal(0.5, 4.0));
    dlg->m_plotBackscatter.SetXViewRange(PlotRangeInt(0, 900), true);
    ORV_TRY_EQ(dlg->m_plotSignal.GetXViewRange(), PlotRangeInt(0, 900));

    // Shrink and Enlarge change the signal plot's y data range and undo each other.
    const PlotRangeReal before = dlg->m_plotSignal.GetYDataRange();
    Press("Shrink");
    // Shrink raises the upper end of the range by a factor of 1.2, which makes the curve look
    // smaller. Enlarge divides by the same factor, so the pair returns to the start within
    // rounding.
    EXPECT_NEAR(dlg->m_plotSignal.GetYDataRange().high, before.high * 1.2, 1e-12);
    Press("Enlarge");
    EXPECT_NEAR(dlg->m_plotSignal.GetYDataRange().high, before.high, 1e-12);
}

TEST_F(LoadDbTest, PreconditionsAnswerWithTheirMessages)
{
    // These buttons need a database, so the table is run before the first Load.
    struct Case { const char* button; const char* body; } before[] = {
        {"Save DB", "No database is loaded."}, {"Notes", "No database is loaded."},
        {"Process", "No database is loaded."}, {"Parameters", "No database is loaded."},
        {"CIMEL", "No database is loaded."},   {"Filter", "No database is loaded."},
        {"Left", "No database is loaded."},    {"Delimiter", "No database is loaded."},
        {"Right", "No database is loaded."}};
    for (const Case& c : before) {
        const size_t n = prompter.messages.size();
        Press(c.button);
        // Exactly one message per press. The assertion stops the test before LastBody could return
        // the text of an earlier button.
        ASSERT_EQ(prompter.messages.size(), n + 1) << c.button;
        EXPECT_TRUE(LastBody().contains(c.body)) << c.button;
        EXPECT_EQ(prompter.messages.back().caption, "Warning");
    }
    Load(Sample(kSampleFileName));
    const size_t n = prompter.messages.size();
    Press("Process");
    // No record is marked either, yet the answer names the library: that check comes first.
    EXPECT_TRUE(LastBody().contains("No processing library is loaded."));
    EXPECT_TRUE(LastBody().contains("Can't perform calculations:"));
    Press("Notes");
    EXPECT_TRUE(LastBody().contains("Record is not selected."));
    Press("Save DB");
    EXPECT_TRUE(LastBody().contains("Empty recordset."));
    // Three presses, three messages; a second warning from one press would show up here.
    EXPECT_EQ(prompter.messages.size(), n + 3);
    // Cancelling the file dialog changes nothing.
    const QString title = dlg->windowTitle();
    Press("Load DB");
    EXPECT_EQ(dlg->windowTitle(), title);
    EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51);
}

TEST_F(LoadDbTest, BadRawDatabasesEndWithAMessageAndLeaveTheProgramUsable)
{
    RAW_SAMPLE_OPTIONS noGeneral;
    noGeneral.records = 3;
    noGeneral.omitGeneral = true;
    RAW_SAMPLE_OPTIONS noColumn;
    noColumn.records = 3;
    noColumn.omitColumn = "Board";
    // The name follows the raw database pattern, so the load has to fail on the content and not on
    // the name.
    const std::string notADatabase = (dir / "MS1004#99.mdb").string();
    std::ofstream(notADatabase) << "this is a text file, not a database\n";
    struct Case { const char* name; std::string path; const char* expect; } cases[] = {
        {"no General", Sample("MS1004#01.mdb", noGeneral), "Can't open database file:"},
        {"missing column", Sample("MS1004#02.mdb", noColumn), "Can't open database file:"},
        {"not a database", notADatabase, "Can't open database file:"},
        {"unreadable", (dir / "MS1004#77.mdb").string(), "Can't open database file:"},
    };
    const std::string good = Sample(kSampleFileName);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a good database means the failing load has an open one to replace, and
        // each case begins from the same state.
        Load(good);
        ASSERT_EQ(dlg->m_recordTable.GetRowCount(), 51);
        const size_t n = prompter.messages.size();
        Load(c.path);
        ASSERT_EQ(prompter.messages.size(), n + 1);
        EXPECT_TRUE(LastBody().contains(c.expect)) << LastBody().toStdString();
        EXPECT_EQ(prompter.messages.back().caption, "Error");
        // Clicks and plot notifications after the failure are harmless.
        dlg->m_recordTable.SelectCell(1, 0, true);
        dlg->OnPlotterNotify(PN_SIG_CURSOR, 10);
        // And a good database loads again.
        Load(good);
        EXPECT_EQ(prompter.messages.size(), n + 1);
        EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51);
        EXPECT_EQ(dlg->m_nSelRow, 1);
    }

    // Record faults show up when the record is selected.
    RAW_SAMPLE_OPTIONS faults;
    faults.records = 4;
    // Records count from 0, so the swapped record 1 is grid row 2 and the short record 2 is grid
    // row 3.
    faults.swappedBinsRecord = 1;
    faults.shortDataRecord = 2;
    Load(Sample("MS1004#03.mdb", faults));
    // Taken after Load, which has already selected row 1, so the counts below cover only the
    // faulty rows.
    size_t n = prompter.messages.size();
    dlg->m_recordTable.SelectCell(2, 0, true);
    ASSERT_EQ(prompter.messages.size(), n + 1);
    EXPECT_TRUE(LastBody().contains("N1 = 2999 above N2 = 0")) << LastBody().toStdString();
    // With its bounds swapped the record has no usable range, so the previous curve is removed and
    // none takes its place.
    EXPECT_EQ(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent);
    dlg->m_recordTable.SelectCell(3, 0, true);
    ASSERT_EQ(prompter.messages.size(), n + 2);
    EXPECT_TRUE(LastBody().contains("holds 2000 of its 4000 values")) << LastBody().toStdString();
    // The missing half counts as zero: value = 0 - background.
    EXPECT_DOUBLE_EQ(dlg->m_plotSignal.GetSeriesValue(0, 3999), -dlg->m_currentParams.Background);
    // Record 3 is intact and must add no message after its two faulty neighbours.
    dlg->m_recordTable.SelectCell(4, 0, true);
    EXPECT_EQ(prompter.messages.size(), n + 2);
}
