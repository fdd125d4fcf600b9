// Save DB end to end: the real window processes records of the sample and
// saves them; the monthly results file is then read with mdbtools, with
// mdb-reader and with our engine. Also the results file that cannot be
// opened at start-up, and the notes that a row carries.
#include "tests/support/MainWindowTest.h"

#include "database/CDaoFile.h"
#include "retrieval/ResultsRow.h"
#include "tests/database/jet/JetTestUtil.h"
#include "ui/CNotesDlg.h"
#include "ui/CProgressWindow.h"

#include <QTimer>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace jettest;

// Every test starts with an open window, the sample database loaded and the Klett library in
// place. The usual path is MarkProcess, then Save DB, then reading the file at ResultsPath, often
// after dlg.reset() has released it, so the file's name has to outlive the window.
class SaveTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Load(Sample());
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
        LoadLib(LibPath("klett"));
        ASSERT_TRUE(dlg->m_bLibLoaded);
        // The return value is not needed here: the call fills m_name while dlg exists, so that
        // ResultsPath still works after a test has reset the window.
        ResultsName();
    }
    // Formed while the window is open (its settings name the file).
    std::string ResultsName()
    {
        if (dlg)
            m_name = FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId);
        return m_name;
    }
    std::string ResultsPath() { return (dir / (ResultsName() + ".mdb")).string(); }
    std::string m_name;
    // Marks are numbered from 1 in the order of the list, not of the table: {1, 5, 2} gives row 5
    // mark 2 and row 2 mark 3. A failed ASSERT in here ends only this helper; the calling test
    // goes on.
    void MarkProcess(std::initializer_list<int> rows)
    {
        int n = 1;
        for (int row : rows)
            Mark(row, n++);
        Press("Process");
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    }
    std::vector<CJson> Rows(const RunResult& r)
    {
        EXPECT_EQ(r.status, 0) << r.out;
        return ParseLines(r.out);
    }
    // A column missing from the exported row reads as "<absent>", which keeps it apart from a
    // column holding an empty text.
    static std::string Text(const CJson& row, const char* column)
    {
        const CJson* v = row.Find(column);
        return v ? v->text : std::string("<absent>");
    }
};

TEST_F(SaveTest, SavedRowsReachTheFileInOrderAndTheirRecordsAreCleared)
{
    // Row 5 is marked before row 2 on purpose. The rows must be stored in mark order, so row 5 is
    // expected second in the file; in table order it would be third.
    MarkProcess({1, 5, 2});
    Mark(10, 9); // marked, never processed
    ASSERT_EQ(dlg->m_entries.size(), 4u);
    std::strcpy(dlg->FindEntryByRow(5)->notes, "thin cirrus above 9 km");
    // A copy, not a reference: Save DB removes the entries, and these values are compared with the
    // file afterwards.
    const _PARAM first = dlg->FindEntryByRow(1)->param;
    // The readouts at the cursor show results before the save.
    dlg->OnPlotterNotify(PN_BSC_CURSOR, (first.Left + first.Right) / 2);
    // Without results showing now, the "0" and "N/A" expected after the save would prove nothing.
    ASSERT_NE(Cell(2, "BckSc"), "0");
    ASSERT_NE(Label(IDC_VAL_BACKSCATTERING), "N/A");
    Press("Save DB");
    EXPECT_EQ(Label(IDC_VAL_BACKSCATTERING), "N/A");
    EXPECT_EQ(Label(IDC_VAL_ERROR), "N/A");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    // Everything is cleared: entries, curves, marks.
    EXPECT_TRUE(dlg->m_entries.empty());
    EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), 0);
    for (int row : {1, 2, 5, 10}) {
        EXPECT_EQ(Cell(row, "Mark"), "") << row;
        EXPECT_EQ(Cell(row, "BckSc"), "0") << row;
        EXPECT_EQ(Cell(row, "Integral"), "0") << row;
        EXPECT_EQ(dlg->m_plotSignal.FindSeries(row), CPlotter::kAbsent) << row;
    }

    // The checks up to here need only the window; those below read the file with outside tools, so
    // their presence is asked for first.
    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    const std::vector<CJson> tools = Rows(MdbJsonExport(ResultsPath(), "Specific"));
    const std::vector<CJson> reader = Rows(MdbReaderExport(ResultsPath(), "Specific"));
    ASSERT_EQ(tools.size(), 3u);
    ASSERT_EQ(reader.size(), 3u);
    const std::string name = ResultsName();
    for (size_t i = 0; i < 3; ++i) {
        // The suffix is the row's place in the file, counted from zero in three digits, whatever
        // its row in the table.
        EXPECT_EQ(Text(tools[i], "TEXT_02"), name + (i == 0 ? ".000" : i == 1 ? ".001" : ".002")) << i;
        // An empty string means that both readers agree on the row.
        EXPECT_EQ(CompareRows(reader[i], tools[i], true), "") << i;
    }
    // The first row is record 0 (row 1), its values from its block.
    EXPECT_EQ(tools[0].Find("SHORT_01")->number, first.Left);
    EXPECT_EQ(tools[0].Find("SHORT_02")->number, first.Right);
    EXPECT_EQ(Text(tools[0], "TEXT_08"), first.Calibrated ? "Klett & calibration by radiometer data" : "Klett");
    EXPECT_EQ(tools[0].Find("SHORT_11")->number, 3);
    EXPECT_EQ(Text(tools[0], "TEXT_07"), "MS");
    EXPECT_EQ(Text(tools[0], "TEXT_09"), "Marsden Hill, Estmark");
    // Row 5 (record 4) is joined and carries its notes.
    EXPECT_EQ(Text(tools[1], "TEXT_11"), "Joined");
    EXPECT_EQ(Text(reader[1], "MEMO_01"), "thin cirrus above 9 km");
    EXPECT_EQ(Text(tools[0], "MEMO_01"), "<absent>");
    ASSERT_TRUE(reader[0].Find("OLE_01") && reader[0].Find("OLE_01")->Find("$binary"));
    ASSERT_TRUE(reader[0].Find("OLE_02") && reader[0].Find("OLE_02")->Find("$binary"));
    const std::vector<uint8_t> data = CJson::FromBase64(reader[0].Find("OLE_01")->Find("$binary")->text);
    const std::vector<uint8_t> ratio = CJson::FromBase64(reader[0].Find("OLE_02")->Find("$binary")->text);
    // Both ends of the range count: Left 100 and Right 199 would give 100 bins. OLE_01 then holds
    // 800 bytes, two floats a bin (backscatter and error), and OLE_02 holds 400, one 4-byte value
    // a bin.
    const size_t n = size_t(first.Right - first.Left + 1);
    EXPECT_EQ(data.size(), 8 * n);
    EXPECT_EQ(ratio.size(), 4 * n);
    const std::vector<CJson> general = Rows(MdbJsonExport(ResultsPath(), "General"));
    ASSERT_EQ(general.size(), 1u);
    EXPECT_EQ(Text(general[0], "TEXT_01"), name);

    // A later Save DB continues the numbering; a new start adds no General row.
    prompter.messages.clear();
    MarkProcess({3});
    Press("Save DB");
    // Closing, opening and closing again makes one more start on an existing results file, which
    // must leave its single General row alone. The window is gone afterwards, so ResultsPath
    // relies on the stored name.
    dlg.reset();
    OpenWindow();
    dlg.reset();
    const std::vector<CJson> after = Rows(MdbJsonExport(ResultsPath(), "Specific"));
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(Text(after[3], "TEXT_02"), name + ".003");
    EXPECT_EQ(Rows(MdbReaderExport(ResultsPath(), "General")).size(), 1u);
}

// The blob holds all backscatter values first and then all errors, not pairs per bin. The plotted
// values are narrowed to float just as they are stored, so the comparison can be exact.
TEST_F(SaveTest, TheSavedCurvesAreThePlottedOnes)
{
    MarkProcess({2});
    const _PARAM_ENTRY* e = dlg->FindEntryByRow(2);
    const int left = e->param.Left, right = e->param.Right;
    std::vector<float> expected;
    // A row's curves are numbered row + 10000 for backscatter and row + 20000 for the error, here
    // 10002 and 20002. They are collected before the save because it removes the series.
    for (int b = left; b <= right; ++b)
        expected.push_back(float(dlg->m_plotBackscatter.GetSeriesValue(2 + 10000, b)));
    for (int b = left; b <= right; ++b)
        expected.push_back(float(dlg->m_plotBackscatter.GetSeriesValue(2 + 20000, b)));
    Press("Save DB");
    dlg.reset(); // releases the results file
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(ResultsPath()));
    db.OpenTable("Specific");
    db.MoveFirst();
    CVariant v;
    db.GetVariant("OLE_01", v);
    // This must stop the test on a mismatch: the copy below takes the blob's own length into a
    // buffer sized from the expected values.
    ASSERT_EQ(v.BytesVal().size(), expected.size() * 4);
    std::vector<float> stored(expected.size());
    std::memcpy(stored.data(), v.BytesVal().data(), v.BytesVal().size());
    EXPECT_EQ(stored, expected);
}

// Cancelling before the second record leaves the first one saved and cleared, and the other two
// still processed, marked and plotted. The second save adds just those two, so the file ends with
// 1 + 2 = 3 rows and no duplicate.
TEST_F(SaveTest, CancelKeepsTheRestForAnotherSave)
{
    MarkProcess({1, 2, 3});
    CProgressWindow::SetCancelBeforeForTesting(2);
    Press("Save DB");
    // The setting is static and would outlast this save, so it is put back before the second one,
    // which must run to its end.
    CProgressWindow::SetCancelBeforeForTesting(0);
    ASSERT_EQ(dlg->m_entries.size(), 2u);
    EXPECT_EQ(Cell(1, "Mark"), "");
    // The remaining marks are not renumbered: row 2 keeps its 2 although mark 1 is gone.
    EXPECT_EQ(Cell(2, "Mark"), "2");
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        EXPECT_EQ(e->bProcessed, 1);
    EXPECT_NE(dlg->m_plotBackscatter.FindSeries(2 + 10000), CPlotter::kAbsent);
    Press("Save DB");
    EXPECT_TRUE(dlg->m_entries.empty());
    dlg.reset();
    CDaoFile db;
    ASSERT_TRUE(db.OpenFile(ResultsPath()));
    db.OpenTable("Specific");
    EXPECT_EQ(db.GetRecordCount(), 3);
}

TEST_F(SaveTest, NotesCancelPutsTheTextBackAndOkKeepsTheEdit)
{
    Mark(2, 1);
    _PARAM_ENTRY* e = dlg->FindEntryByRow(2);
    std::strcpy(e->notes, "before");
    // Queues the typing and the click first and then opens the dialog. The zero timer fires once
    // events are processed with the dialog up, finds it among the visible top-level widgets and
    // closes it with the chosen button.
    auto typeThen = [&](const char* text, bool ok) {
        QTimer::singleShot(0, [text, ok] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* notes = qobject_cast<CNotesDlg*>(w); notes && notes->isVisible()) {
                    notes->Editor()->setPlainText(text);
                    QTest::mouseClick(ok ? notes->OkButton() : notes->CancelButton(), Qt::LeftButton);
                }
        });
        Press("Notes");
    };
    typeThen("edited", false);
    EXPECT_STREQ(e->notes, "before");
    typeThen("edited", true);
    EXPECT_STREQ(e->notes, "edited");
    // Without a marked selected record: M3.
    Select(3);
    Press("Notes");
    EXPECT_TRUE(LastBody().contains("Record is not selected."));
}

// A results file held by another process: one message at start-up, the
// program usable, Save DB refused.
class SaveRefusedTest : public MainWindowTest {};

TEST_F(SaveRefusedTest, AResultsFileHeldElsewhereIsReportedOnceAndSaveIsRefused)
{
    auto& f = *this;
    // The name is formed from the window's settings, so it has to be taken before the window is
    // reset.
    const std::string name = FormatResultsNameNow(f.dlg->m_managerLocation.toStdString(), f.dlg->m_executiveId);
    const std::string path = (f.dir / (name + ".mdb")).string();
    f.dlg.reset(); // the first start created the file
    // The child opens the file, takes an exclusive lock and sleeps until it is killed. The
    // parent's short wait gives it time to get the lock before the window opens again. The child
    // calls _exit, so none of the parent's Qt or test clean-up runs in it.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        flock(fd, LOCK_EX);
        pause();
        _exit(0);
    }
    ::usleep(200000);
    f.prompter.messages.clear();
    f.OpenWindow();
    ASSERT_EQ(f.prompter.messages.size(), 1u);
    EXPECT_TRUE(f.prompter.messages[0].html.contains("Can't open results database:"));
    f.prompter.messages.clear();
    f.Load(f.Sample());
    EXPECT_TRUE(f.prompter.messages.empty());
    f.LoadLib(f.LibPath("fernald"));
    f.Mark(1, 1);
    f.Press("Process");
    f.Press("Save DB");
    ASSERT_EQ(f.prompter.messages.size(), 1u);
    EXPECT_TRUE(f.prompter.messages[0].html.contains("The results database is not open"));
    EXPECT_EQ(f.dlg->m_entries.size(), 1u); // nothing lost
    // The child's end releases the lock, and waitpid collects it so that no zombie stays behind.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace
