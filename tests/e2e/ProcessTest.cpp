// Process end to end: the real main window offscreen loads the sample,
// marks records, loads a processing library through Load Lib and runs
// Process; the results reach the backscatter plot, the record table and
// the statistics column. Misbehaving libraries leave the window alive and
// the records unprocessed.
#include "tests/support/MainWindowTest.h"

#include "base/OrvLog.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/LibraryResults.h"
#include "ui/CProgressWindow.h"
#include "ui/CStatisticsFormat.h"
#include "ui/kit/CStaticCustom.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Added to a table row to form the ids of its two plot series: row 2 has its backscatter curve
// under 10002 and its error curve under 20002. The gap keeps the two kinds apart for row numbers
// below 10000.
constexpr int kBsc = 10000, kErr = 20000;

class ProcessTest : public MainWindowTest {
protected:
    // The base SetUp comes first, since Load needs the window. Loading must be silent: some tests
    // below count messages without clearing them first.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        Load(Sample());
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    }
    // Marks rows 1, 2 and 6 (record 5 is joined) and selects row 2.
    void MarkThree()
    {
        // Row 2 is marked last, which leaves it as the selected one; the colour and panel checks
        // depend on that. The function returns void because ASSERT_EQ can only be used in such a
        // function.
        Mark(1, 1);
        Mark(6, 2);
        Mark(2, 3);
        ASSERT_EQ(dlg->m_entries.size(), 3u);
    }
    bool HasCurves(int row) const
    {
        // A record with only one of its two curves counts as having none.
        return dlg->m_plotBackscatter.FindSeries(row + kBsc) != CPlotter::kAbsent &&
               dlg->m_plotBackscatter.FindSeries(row + kErr) != CPlotter::kAbsent;
    }
    QColor SeriesColour(int id) const
    {
        const int i = dlg->m_plotBackscatter.FindSeries(id);
        // An absent series gives an invalid colour, which equals none of the expected ones, so the
        // comparison fails instead of reading a series that is not there.
        if (i == CPlotter::kAbsent)
            return QColor();
        const uint32_t ref = dlg->m_plotBackscatter.SeriesAt(i)->m_colour; // red in the low byte
        // A stored 0x0028E6F5 gives red 0xF5 = 245, green 0xE6 = 230 and blue 0x28 = 40, the
        // yellow of the selected record.
        return QColor(int(ref & 0xff), int((ref >> 8) & 0xff), int((ref >> 16) & 0xff));
    }
    int ProcessedCount() const
    {
        int n = 0;
        for (const _PARAM_ENTRY* e : dlg->m_entries)
            n += e->bProcessed ? 1 : 0;
        return n;
    }
};

// Runs three libraries one after the other over the same marked records, so from the second pass
// on each run also has to replace the results of the one before.
TEST_F(ProcessTest, EachReferenceLibraryFillsThePlotTheTableAndThePanel)
{
    MarkThree();
    struct Lib {
        const char* name;
        int version;
    };
    for (const Lib lib : {Lib{"iteration", 1}, Lib{"fernald", 2}, Lib{"klett", 3}}) {
        SCOPED_TRACE(lib.name);
        prompter.messages.clear();
        LoadLib(LibPath(lib.name));
        ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
        Press("Process");
        EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
        for (const _PARAM_ENTRY* e : dlg->m_entries) {
            EXPECT_EQ(e->bProcessed, 1);
            // The version tells whose results these are: a record left over from the previous pass
            // would still carry that library's number.
            EXPECT_EQ(e->nVersion, lib.version);
            ASSERT_TRUE(HasCurves(e->nGridRow));
            // The curve holds the smoothed library output of Left ... Right.
            const int mid = (e->param.Left + e->param.Right) / 2;
            // The result array starts at bin N1 while the plot is asked by absolute bin. With Left
            // 100, Right 201 and N1 20, mid is 150 and its value lies at index 130.
            EXPECT_EQ(dlg->m_plotBackscatter.GetSeriesValue(e->nGridRow + kBsc, mid),
                      e->backscatter[size_t(mid - e->param.N1)]);
            // The library output may cover more bins than are drawn; the curve has to end exactly
            // at Left and Right.
            EXPECT_EQ(dlg->m_plotBackscatter.GetSeriesBinRange(e->nGridRow + kBsc),
                      PlotRangeInt(e->param.Left, e->param.Right));
            EXPECT_GT(e->param.Integral, 0.0);
        }
        // The selected record (row 2) yellow and red, the others dimmed.
        EXPECT_EQ(SeriesColour(2 + kBsc), QColor(245, 230, 40));
        EXPECT_EQ(SeriesColour(2 + kErr), QColor(200, 0, 0));
        EXPECT_EQ(SeriesColour(1 + kBsc), QColor(0, 200, 200));
        EXPECT_EQ(SeriesColour(6 + kErr), QColor(100, 0, 0));
        EXPECT_GT(dlg->m_plotBackscatter.GetScale(), 0.0);

        // The panel shows the selected record's block.
        const _PARAM_ENTRY* sel = dlg->FindEntryByRow(2);
        const STATISTICS_TEXTS t = CStatisticsFormat::Format(sel->param, true, true);
        EXPECT_EQ(Label(IDC_VAL_INTEGRAL), t.integral);
        // Compared with a literal format as well as with CStatisticsFormat, because a changed
        // formatter would alter both sides of the check above and go unnoticed.
        EXPECT_EQ(Label(IDC_VAL_INTEGRAL), QString::asprintf("%.3e", sel->param.Integral));
        EXPECT_EQ(Label(IDC_VAL_OPTICAL_THICKNESS), t.opticalThickness);
        EXPECT_EQ(Label(IDC_VAL_LIDAR_RATIO), t.lidarRatio);
        EXPECT_EQ(Label(IDC_VAL_DIVERGENCE), t.divergence);
        // Icon 157 belongs to a flag equal to 1, icon 158 to every other value.
        EXPECT_EQ(dlg->m_lightBadParams->GetIconId(), sel->param.BadParameters == 1 ? 157 : 158);
        EXPECT_EQ(dlg->m_lightRetrievalFault->GetIconId(), sel->param.RetrievalFault == 1 ? 157 : 158);

        // The readouts at the backscatter cursor, inside and outside Left ... Right.
        const int b = (sel->param.Left + sel->param.Right) / 2;
        // The cursor notification is handed to the window directly, so bin b is exact and no mouse
        // or repaint is involved.
        dlg->OnPlotterNotify(PN_BSC_CURSOR, b);
        EXPECT_EQ(Label(IDC_VAL_BACKSCATTERING),
                  QString::asprintf("%.3e", dlg->m_plotBackscatter.GetSeriesValue(2 + kBsc, b)));
        EXPECT_EQ(Label(IDC_VAL_ERROR), QString::asprintf("%.3e", dlg->m_plotBackscatter.GetSeriesValue(2 + kErr, b)));
        EXPECT_EQ(Cell(2, "BckSc"), QString::asprintf("%.3e", dlg->m_plotBackscatter.GetSeriesValue(2 + kBsc, b)));
        // The table cell shows one digit less than the panel: 0.0012367 reads 1.24e-03 here and
        // 1.237e-03 there.
        EXPECT_EQ(Cell(2, "Integral"), QString::asprintf("%.2e", sel->param.Integral));
        // Five bins past Right there is no result, so both readouts must change to N/A and not
        // keep the value of bin b.
        dlg->OnPlotterNotify(PN_BSC_CURSOR, sel->param.Right + 5);
        EXPECT_EQ(Label(IDC_VAL_BACKSCATTERING), "N/A");
        EXPECT_EQ(Cell(2, "BckSc"), "N/A");
    }
}

TEST_F(ProcessTest, TheInfoBarHidesTheErrorCurves)
{
    MarkThree();
    LoadLib(LibPath("fernald"));
    // Checked before Process, when no curves exist yet, so the error series created by the run
    // must take over the hidden state.
    dlg->m_plotBackscatter.InfoBar()->SetCheck(true);
    Press("Process");
    for (int row : {1, 2, 6}) {
        const int i = dlg->m_plotBackscatter.FindSeries(row + kErr);
        // Hidden does not mean absent: the series has to be in the plot with its flag set.
        ASSERT_NE(i, CPlotter::kAbsent);
        EXPECT_TRUE(dlg->m_plotBackscatter.SeriesAt(i)->m_bHidden) << row;
    }
}

// Walks through the conditions of Process in the order it tests them: a library, then marked
// records, then each record's reference point against its bounds.
TEST_F(ProcessTest, PreconditionsAndTheReferenceCheck)
{
    // No library: M4 before the check of marked records.
    Press("Process");
    // Neither a library nor a marked record is there, yet only one message may come. The count
    // relies on SetUp having left the list empty.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(LastBody().contains("No processing library is loaded.")) << LastBody().toStdString();
    LoadLib(LibPath("fernald"));
    Press("Process");
    EXPECT_TRUE(LastBody().contains("Empty recordset.")) << LastBody().toStdString();

    // The second of three records has nr below Left: nothing is processed.
    MarkThree();
    prompter.messages.clear();
    _PARAM_ENTRY* second = dlg->m_entries[1];
    // One bin below the lower bound: with Left 100, nr becomes 99.
    second->param.nr = second->param.Left - 1;
    Press("Process");
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].caption, "Error");
    EXPECT_TRUE(LastBody().contains(QString::asprintf("Can't perform calculations for record: %d", second->nRecord)));
    EXPECT_TRUE(LastBody().contains("Reference point is out of bondaries."));
    // The bad record is the second one, so a count of 0 shows that all records are checked before
    // the first is calculated; otherwise the first would already be processed.
    EXPECT_EQ(ProcessedCount(), 0);
    EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), 0);
    // nr exactly at Left passes.
    second->param.nr = second->param.Left;
    prompter.messages.clear();
    Press("Process");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), 3);
}

// Each step starts from three processed records, changes one input and expects the results that
// depended on it to be dropped, flag and curves alike.
TEST_F(ProcessTest, ResultsOfChangedInputsGoAway)
{
    MarkThree();
    LoadLib(LibPath("fernald"));
    // Run again before each step, because the step before has cleared at least one record and a
    // check for cleared results would then prove nothing.
    auto processAll = [&] {
        Press("Process");
        ASSERT_EQ(ProcessedCount(), 3) << AllMessages().toStdString();
    };
    // A cell edit that prepares the record again.
    processAll();
    Select(2);
    Type(2, "Base", "1.5");
    EXPECT_EQ(dlg->FindEntryByRow(2)->bProcessed, 0);
    EXPECT_FALSE(HasCurves(2));
    // Only the edited record loses its results; the curves of row 1 stay.
    EXPECT_TRUE(HasCurves(1));
    // Left from the cursor.
    processAll();
    _PARAM_ENTRY* e = dlg->FindEntryByRow(2);
    const int newLeft = e->param.Left + 10;
    // Left may not pass the reference point. If the sample left less than 10 bins of room, the
    // button would refuse the move and the checks below would fail for the wrong reason.
    ASSERT_LE(newLeft, e->param.nr);
    dlg->m_plotSignal.SetCursorBin(newLeft);
    Press("Left");
    EXPECT_EQ(e->param.Left, newLeft);
    EXPECT_EQ(Cell(2, "Left"), QString::number(newLeft));
    EXPECT_EQ(e->bProcessed, 0);
    EXPECT_FALSE(HasCurves(2));
    // Delimiter.
    processAll();
    dlg->m_plotSignal.SetCursorBin(e->param.Left + 50);
    Press("Delimiter");
    EXPECT_EQ(e->param.PD, e->param.Left + 50);
    EXPECT_EQ(Cell(2, "PD"), QString::number(e->param.Left + 50));
    EXPECT_EQ(e->bProcessed, 0);
    // A new model prepares every marked record again.
    processAll();
    prompter.messages.clear();
    dlg->m_atm.SetMode(0);
    // Setting the mode is followed here by preparing each record explicitly; it is PrepareSignal
    // that discards a record's old results.
    for (_PARAM_ENTRY* x : dlg->m_entries)
        dlg->PrepareSignal(x);
    EXPECT_EQ(ProcessedCount(), 0);
    EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), 0);
}

// No record is marked here, so the buttons work on the window's current parameters for the
// selected row rather than on an entry of m_entries.
TEST_F(ProcessTest, BoundsFromTheCursorFollowTheReferencePointAndTheStoredBins)
{
    Select(2);
    // A reference and not a copy, so every later read of p sees what the button has just changed.
    _PARAM& p = dlg->m_currentParams;
    const int oldLeft = p.Left;
    // Beyond the reference point: refused, the cursor goes back.
    dlg->m_plotSignal.SetCursorBin(p.nr + 5);
    Press("Left");
    EXPECT_EQ(p.Left, oldLeft);
    EXPECT_EQ(dlg->m_plotSignal.GetCursorBin(), oldLeft);
    EXPECT_TRUE(LastBody().contains("Can't perform action:"));
    EXPECT_TRUE(LastBody().contains("Reference point is out of bondaries."));
    // Beyond the stored bins: refused as well.
    prompter.messages.clear();
    const int oldRight = p.Right;
    // Right is tried 20 bins past N2, the last stored bin; the old value must stay and exactly one
    // message appear.
    dlg->m_plotSignal.SetCursorBin(p.N2 + 20);
    Press("Right");
    EXPECT_EQ(p.Right, oldRight);
    EXPECT_EQ(prompter.messages.size(), 1u);
    // Inside: taken, the cell flagged modified.
    prompter.messages.clear();
    dlg->m_plotSignal.SetCursorBin(p.nr - 3);
    Press("Left");
    EXPECT_EQ(p.Left, p.nr - 3);
    EXPECT_TRUE(dlg->m_recordTable.GetModified(2, dlg->FindColumnByCaption("Left")));
    EXPECT_TRUE(prompter.messages.empty());
}

// Cancels ahead of the third record. The first two keep their results, and the plot scale must
// still be set although the run did not reach its end.
TEST_F(ProcessTest, ARunCancelledMidwayKeepsTheRecordsDoneAndRefreshesThePanel)
{
    MarkThree();
    LoadLib(LibPath("fernald"));
    CProgressWindow::SetCancelBeforeForTesting(3);
    Press("Process");
    // The hook is static and would otherwise cancel the runs of later tests too; 0 switches it
    // off.
    CProgressWindow::SetCancelBeforeForTesting(0);
    EXPECT_EQ(dlg->m_entries[0]->bProcessed, 1);
    EXPECT_EQ(dlg->m_entries[1]->bProcessed, 1);
    EXPECT_EQ(dlg->m_entries[2]->bProcessed, 0);
    EXPECT_FALSE(HasCurves(dlg->m_entries[2]->nGridRow));
    EXPECT_GT(dlg->m_plotBackscatter.GetScale(), 0.0);
}

TEST_F(ProcessTest, TheProgressWindowAppearsOnLongRuns)
{
    MarkThree();
    LoadLib(LibPath("iteration"));
    CProgressWindow progress(dlg.get(), "Processing", 3);
    // The number passed in is shown as it is, so records count from 1 in this text.
    EXPECT_EQ(progress.Text(2), "Processing record 2 of 3");
    CProgressWindow::SetDelayForTesting(0);
    Press("Process");
    // The delay is static as well: 0 holds for this one run, and -1 puts the normal delay back for
    // the tests that follow.
    CProgressWindow::SetDelayForTesting(-1);
    EXPECT_EQ(ProcessedCount(), 3);
}

// Misbehaving libraries built by the loader's tests.
struct BadLib {
    // Looked up in ORV_BADLIB_DIR; the part before the dot also names the test. A non-empty atLoad
    // means that loading itself must fail, and atProcess is then not used.
    const char* file;
    const char* atLoad;    // message expected at Load Lib ("" none)
    const char* atProcess; // message expected at Process
};

// Deriving from ProcessTest gives every parameter a fresh window with the sample loaded.
class BadLibraryTest : public ProcessTest, public ::testing::WithParamInterface<BadLib> {};

// GoogleTest prints a failing parameter through this function instead of dumping its bytes. It is
// found by argument lookup, so it has to stay in the namespace of BadLib.
void PrintTo(const BadLib& b, std::ostream* os) { *os << b.file; }

TEST_P(BadLibraryTest, LeavesTheWindowAliveAndTheRecordsUnprocessed)
{
    const BadLib& bad = GetParam();
    // Limits a library call to 1.5 seconds, so that a library which never returns ends in a
    // message and does not hold up the test. Set before the library is loaded.
    setenv("ORV_LIB_CALL_LIMIT_MS", "1500", 1);
    MarkThree();
    const std::string path = std::string(ORV_BADLIB_DIR) + "/" + bad.file;
    LoadLib(path);
    if (*bad.atLoad) {
        EXPECT_FALSE(dlg->m_bLibLoaded);
        EXPECT_TRUE(LastBody().contains(bad.atLoad)) << AllMessages().toStdString();
        // Messages are HTML, so the path has to be escaped before it is searched for.
        EXPECT_TRUE(LastBody().contains(QString::fromStdString(path).toHtmlEscaped())) << LastBody().toStdString();
    } else {
        ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
        prompter.messages.clear();
        Press("Process");
        EXPECT_TRUE(AllMessages().contains(bad.atProcess)) << AllMessages().toStdString();
        EXPECT_FALSE(dlg->m_bLibLoaded);
        // The window's flag and the library object each keep a loaded state; both have to change,
        // or Process would take a dead library for a usable one.
        EXPECT_FALSE(dlg->GetProcessingLibrary()->IsLoaded());
        EXPECT_EQ(ProcessedCount(), 0);
        EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), 0);
    }
    // Process now answers M4, and a good library processes the records.
    prompter.messages.clear();
    // The marked records outlive the failure: first the missing library is reported, then a good
    // one processes the same three without marking them again.
    Press("Process");
    EXPECT_TRUE(LastBody().contains("No processing library is loaded.")) << AllMessages().toStdString();
    LoadLib(LibPath("fernald"));
    prompter.messages.clear();
    Press("Process");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), 3);
    // The environment belongs to the whole test process, so the limit is removed for the tests
    // that follow.
    unsetenv("ORV_LIB_CALL_LIMIT_MS");
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, BadLibraryTest,
    ::testing::Values(BadLib{"notalib.so", "Unable to load ", ""},
                      BadLib{"orvbad_nofortdll.so", "Unable to find function FORT_DLL in ", ""},
                      BadLib{"orvbad_nullderef.so", "", "::FORT_DLL()"},
                      BadLib{"orvbad_abort.so", "", "::FORT_DLL()"},
                      BadLib{"orvbad_divzero.so", "", "::FORT_DLL()"},
                      BadLib{"orvbad_loop.so", "", "::FORT_DLL()"},
                      BadLib{"orvbad_wildwrite.so", "", "::FORT_DLL()"}),
    [](const ::testing::TestParamInfo<BadLib>& info) {
        // GoogleTest accepts only letters, digits and underscores in a test name, so the extension
        // is cut: orvbad_abort.so becomes orvbad_abort.
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        return n;
    });

// The processes of a process group (the runner's pid is its group's id).
std::vector<pid_t> GroupMembers(pid_t group)
{
    std::vector<pid_t> out;
    // No runner has such an id. Without this, group 0 would match the kernel's own threads.
    if (group <= 0)
        return out;
    for (const auto& d : std::filesystem::directory_iterator("/proc")) {
        const std::string name = d.path().filename().string();
        // In /proc only the directories named entirely by digits are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream f(d.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then skipped as already gone.
        if (!std::getline(f, line))
            continue;
        // The command name stands in parentheses and may itself hold spaces or a closing
        // parenthesis, so the last one is taken. From "812 (a) b) S 1 800" the rest is "S 1 800":
        // state S, parent 1, group 800.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        // A zombie has ended and only waits to be reaped; counting it would make the group seem
        // alive.
        if (pgrp == group && state != 'Z')
            out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// Waits up to five seconds for the group to be empty.
bool GroupGone(pid_t group)
{
    // Processes end some time after they are told to, hence polling: up to 500 rounds of 10 ms,
    // left as soon as the group is empty.
    for (int i = 0; i < 500; ++i) {
        if (GroupMembers(group).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Misbehaving libraries that the window survives: what it says, how many of
// the three marked records end processed, and whether the library stays.
struct Misbehaving {
    const char* name;
    // Also selects the extra checks made for "print" and "forkchild".
    const char* kind;   // orvbad_<kind>.so
    const char* env;    // NAME=VALUE set while the library is loaded, or ""
    const char* said;   // in the messages of Process ("" none at all)
    // Either all three or none in this table; the plot must hold two series for each.
    int processed;
    // False where the runner ended or gave no answer in time; a library that merely returns bad
    // data remains loaded.
    bool staysLoaded;
};

void PrintTo(const Misbehaving& m, std::ostream* os) { *os << m.name; }

class MisbehavingLibraryTest : public ProcessTest, public ::testing::WithParamInterface<Misbehaving> {
protected:
    // GoogleTest calls this even after a failed ASSERT, so the variables never reach the next
    // test, whichever row had set them.
    void TearDown() override
    {
        for (const char* v : {"ORV_BAD_FIELD", "ORV_BAD_NONFINITE", "ORV_BAD_PIDFILE", "ORV_LIB_CALL_LIMIT_MS"})
            unsetenv(v);
        ProcessTest::TearDown();
    }
};

TEST_P(MisbehavingLibraryTest, TheWindowSaysWhatHappenedKeepsItsOwnValuesAndLeavesNoProcess)
{
    const Misbehaving& m = GetParam();
    if (*m.env) {
        const std::string env = m.env;
        // Split at the first equals sign: "ORV_BAD_FIELD=132:4" sets ORV_BAD_FIELD to "132:4".
        setenv(env.substr(0, env.find('=')).c_str(), env.substr(env.find('=') + 1).c_str(), 1);
    }
    setenv("ORV_BAD_PIDFILE", (dir / "pids").c_str(), 1);
    std::vector<std::string> logged;
    // Each line is copied into a string, since a string_view does not own its text.
    const LogSink previous = SetLogSink([&logged](std::string_view l) { logged.emplace_back(l); });
    MarkThree();
    // What the blocks hold before the library sees them.
    std::vector<_PARAM> before;
    // Copied after marking, which creates the entries, and before the library is loaded, for the
    // byte comparison after the run.
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        before.push_back(e->param);
    LoadLib(std::string(ORV_BADLIB_DIR) + "/orvbad_" + m.kind + ".so");
    ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
    // Taken now because the runner may be gone after Process, and its group is still looked for at
    // the end.
    const pid_t runner = dlg->GetProcessingLibrary()->RunnerPid();
    prompter.messages.clear();
    Press("Process");
    // The sink writes into a local vector, so the previous one has to be back before this function
    // returns.
    SetLogSink(previous);
    EXPECT_TRUE(dlg->isVisible());
    if (*m.said)
        EXPECT_TRUE(AllMessages().contains(m.said)) << AllMessages().toStdString();
    else
        EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), m.processed) << AllMessages().toStdString();
    EXPECT_EQ(dlg->m_bLibLoaded, m.staysLoaded);
    EXPECT_EQ(dlg->GetProcessingLibrary()->IsLoaded(), m.staysLoaded);
    EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), 2 * m.processed);
    for (size_t i = 0; i < dlg->m_entries.size(); ++i) {
        const _PARAM_ENTRY* e = dlg->m_entries[i];
        // The program's own inputs, whatever the library wrote.
        EXPECT_EQ(std::memcmp(&before[i], &e->param, offsetof(_PARAM, Integral)), 0) << i;
        // Holds for unprocessed records too: rejected values may not stay behind in the entry.
        EXPECT_EQ(FindNonFiniteResults(*e), "") << i;
        if (!e->bProcessed)
            continue;
        EXPECT_TRUE(HasCurves(e->nGridRow));
        const PlotRangeInt bins = dlg->m_plotBackscatter.GetSeriesBinRange(e->nGridRow + kBsc);
        // The curve must span the bounds shown in the table, even where the library wrote another
        // Left or Right into its block.
        EXPECT_EQ(bins.low, Cell(e->nGridRow, "Left").toInt());
        EXPECT_EQ(bins.high, Cell(e->nGridRow, "Right").toInt());
    }
    if (std::string(m.kind) == "print") {
        // Bounded, into the log.
        size_t bytes = 0;
        for (const std::string& l : logged)
            bytes += l.size();
        // The lower limit shows that the library's output reaches the log, the upper one that it
        // is cut off and cannot fill it.
        EXPECT_GT(bytes, 60000u);
        EXPECT_LT(bytes, 80000u);
    }
    if (std::string(m.kind) == "forkchild") {
        // The children sleep in the runner's group until it is ended.
        std::ifstream pids(dir / "pids");
        int child = 0;
        ASSERT_TRUE(pids >> child);
        // Looked up while the library is still loaded. Only if the child is in the runner's group
        // now does the empty group further down prove that it was ended as well.
        const std::vector<pid_t> members = GroupMembers(runner);
        EXPECT_NE(std::find(members.begin(), members.end(), pid_t(child)), members.end()) << child;
    }
    // The next library loaded works, and nothing of the last one is left.
    LoadLib(LibPath("fernald"));
    EXPECT_TRUE(GroupGone(runner)) << runner;
    prompter.messages.clear();
    Press("Process");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), 3);
}

// The changefield rows expect three processed records, as the window keeps its own inputs and only
// names the changed field. Non-finite results leave 0 processed with the library still loaded; a
// crash or hang in GET_VERSION leaves 0 and unloads it.
INSTANTIATE_TEST_SUITE_P(
    Table, MisbehavingLibraryTest,
    ::testing::Values(
        Misbehaving{"RightPlus50", "changefield", "ORV_BAD_FIELD=132:4",
                    "changed input fields of the parameter block (Right)", 3, true},
        Misbehaving{"LeftFarBelow", "changefield", "ORV_BAD_FIELD=128:4:-100000",
                    "changed input fields of the parameter block (Left)", 3, true},
        Misbehaving{"RightTwoBillion", "changefield", "ORV_BAD_FIELD=132:4:2000000000",
                    "changed input fields of the parameter block (Right)", 3, true},
        Misbehaving{"N2", "changefield", "ORV_BAD_FIELD=92:4", "(N2)", 3, true},
        Misbehaving{"RegNumber", "changefield", "ORV_BAD_FIELD=56:32", "(RegNumber)", 3, true},
        Misbehaving{"Step", "changefield", "ORV_BAD_FIELD=0:8", "(Step)", 3, true},
        Misbehaving{"BlockOfOnes", "fillff", "",
                    "the library returned non-finite values in Integral, CalTau, CalBackscatter, CalLidarRatio", 0,
                    true},
        Misbehaving{"NaNBackscatter", "nonfinite", "ORV_BAD_NONFINITE=backscatter",
                    "the library returned non-finite values in bins ", 0, true},
        Misbehaving{"InfError", "nonfinite", "ORV_BAD_NONFINITE=error",
                    "the library returned non-finite values in bin ", 0, true},
        Misbehaving{"NaNLidarRatio", "nonfinite", "ORV_BAD_NONFINITE=lidarratio",
                    "the library returned non-finite values in bin ", 0, true},
        Misbehaving{"InfIntegral", "nonfinite", "ORV_BAD_NONFINITE=integral",
                    "the library returned non-finite values in Integral", 0, true},
        Misbehaving{"Prints30MiBPerCall", "print", "", "", 3, true},
        Misbehaving{"ForksASleepingChild", "forkchild", "", "", 3, true},
        Misbehaving{"GetVersionCrashes", "versioncrash", "",
                    "The processing library's runner has ended (signal 11); load the library again.", 0, false},
        Misbehaving{"GetVersionHangs", "versionhang", "ORV_LIB_CALL_LIMIT_MS=1500",
                    "The processing library's runner did not answer GET_VERSION within 1500 ms", 0, false}),
    [](const ::testing::TestParamInfo<Misbehaving>& info) { return std::string(info.param.name); });

// The runner dies while no call is under way. Unlike a crash inside a call, this must not cost any
// record its earlier results.
TEST_F(ProcessTest, ARunnerKilledBetweenTwoProcessCommandsIsSaidAndNothingChanges)
{
    MarkThree();
    LoadLib(LibPath("fernald"));
    Press("Process");
    ASSERT_EQ(ProcessedCount(), 3);
    // The table's result cells as the backscatter cursor fills them.
    dlg->m_plotBackscatter.SetCursorBin(dlg->m_entries[0]->param.Left + 40);
    // Lets pending events run, so the cells are filled before they are recorded.
    QApplication::processEvents();
    std::vector<QString> cells;
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        cells.push_back(Cell(e->nGridRow, "BckSc") + "|" + Cell(e->nGridRow, "Integral"));
    const int series = dlg->m_plotBackscatter.SeriesCount();
    const pid_t runner = dlg->GetProcessingLibrary()->RunnerPid();
    ASSERT_EQ(kill(runner, SIGKILL), 0);
    // Waits until the runner has really ended, so that Process meets a dead one and not one still
    // dying.
    for (int i = 0; i < 500 && !GroupMembers(runner).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    prompter.messages.clear();
    Press("Process");
    // One message for the whole run, not one for each of the three records.
    ASSERT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
    EXPECT_EQ(prompter.messages[0].html,
              "The processing library's runner has ended (signal 9); load the library again.");
    EXPECT_FALSE(dlg->m_bLibLoaded);
    // Plots, cells and unsaved results as they were.
    EXPECT_EQ(ProcessedCount(), 3);
    EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), series);
    for (size_t i = 0; i < dlg->m_entries.size(); ++i) {
        const _PARAM_ENTRY* e = dlg->m_entries[i];
        EXPECT_TRUE(HasCurves(e->nGridRow));
        EXPECT_EQ(Cell(e->nGridRow, "BckSc") + "|" + Cell(e->nGridRow, "Integral"), cells[i]);
    }
    // Process again: no library.
    Press("Process");
    EXPECT_TRUE(LastBody().contains("No processing library is loaded.")) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), 3);
    // Exit asks before the results go; No keeps the window.
    prompter.questionAnswers.push_back(false);
    dlg->reject();
    QApplication::processEvents();
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0], "3 processed records are not saved. Discard them?");
    EXPECT_TRUE(dlg->isVisible());
    // The next library loaded works.
    LoadLib(LibPath("klett"));
    prompter.messages.clear();
    Press("Process");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), 3);
}

// Shows how far a crash reaches: the record being calculated loses its old results, and the run
// stops before the others are touched.
TEST_F(ProcessTest, ALibraryLostMidRunLeavesTheRecordsItDidNotReachAsTheyWere)
{
    MarkThree();
    LoadLib(LibPath("fernald"));
    Press("Process");
    ASSERT_EQ(ProcessedCount(), 3);
    // A library that crashes on every call: the first record fails, its old
    // results go (curves and cells), the other two keep theirs.
    setenv("ORV_LIB_CALL_LIMIT_MS", "1500", 1);
    LoadLib(std::string(ORV_BADLIB_DIR) + "/orvbad_nullderef.so");
    ASSERT_TRUE(dlg->m_bLibLoaded);
    prompter.messages.clear();
    Press("Process");
    unsetenv("ORV_LIB_CALL_LIMIT_MS");
    EXPECT_TRUE(AllMessages().contains("::FORT_DLL()")) << AllMessages().toStdString();
    const _PARAM_ENTRY* first = dlg->m_entries[0];
    EXPECT_EQ(first->bProcessed, 0);
    EXPECT_FALSE(HasCurves(first->nGridRow));
    EXPECT_EQ(Cell(first->nGridRow, "BckSc"), "0");
    EXPECT_EQ(Cell(first->nGridRow, "Integral"), "0");
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(dlg->m_entries[i]->bProcessed, 1) << i;
        EXPECT_TRUE(HasCurves(dlg->m_entries[i]->nGridRow)) << i;
        // Still version 2, the one fernald reports, so these are the results of the first run.
        EXPECT_EQ(dlg->m_entries[i]->nVersion, 2) << i;
    }
    // The failed record no longer counts as unsaved, since it has no results left to save.
    EXPECT_EQ(dlg->UnsavedResultCount(), 2);
}

// GET_VERSION is optional: without it the library loads and processes silently, and -1 is stored
// as its version.
TEST_F(ProcessTest, ALibraryWithoutGetVersionProcessesWithVersionMinusOne)
{
    MarkThree();
    LoadLib(std::string(ORV_BADLIB_DIR) + "/orvbad_probe.so");
    ASSERT_TRUE(dlg->m_bLibLoaded);
    Press("Process");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(ProcessedCount(), 3);
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        EXPECT_EQ(e->nVersion, -1);
}

TEST_F(ProcessTest, TheLibraryDialogOpensInLibAndFiltersSharedObjects)
{
    Press("Load Lib"); // cancelled
    // Two requests, because SetUp has already asked for the database file; the library dialog is
    // therefore at index 1.
    ASSERT_EQ(prompter.fileAsks.size(), 2u);
    EXPECT_EQ(prompter.fileAsks[1].title, "Load processing library file");
    EXPECT_EQ(prompter.fileAsks[1].filter, "Library files (*.so *.dll) (*.so *.dll)");
    EXPECT_EQ(prompter.fileAsks[1].folder, QString::fromStdString((dir / "lib").string()));
    EXPECT_FALSE(dlg->m_bLibLoaded);
    // An unreadable file: M6 with the path.
    LoadLib((dir / "lib" / "missing.so").string());
    EXPECT_EQ(prompter.messages.back().caption, "Error");
    EXPECT_TRUE(LastBody().contains("Can't open library file:"));
    EXPECT_FALSE(dlg->m_bLibLoaded);
}

} // namespace
