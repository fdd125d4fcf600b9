// The main window's everyday behaviour end to end: keyboard selection, what
// a parameter cell keeps after an edit, a failed Load DB, the question
// before unsaved results go, the export, the start with a file and the
// folders the file dialogs open in.
#include "tests/support/MainWindowTest.h"

#include "app/COrvApp.h"
#include "tests/support/CsvCells.h"
#include "tests/support/RunCommand.h"

#include <QImage>
#include <QMenu>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Added to a table row these give the numbers of its curves in the backscatter plot: row 2 has
// 10002 for the backscatter and 20002 for its error. In the signal plot, series 0 is the selected
// record.
constexpr int kBsc = 10000, kErr = 20000;

// The sample file is written before each test but not loaded, so that a test can also begin with
// an empty window. Tests that need records call LoadSample first, and ProcessTwo after it when
// they need unsaved results.
class UxTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        samplePath = Sample();
    }
    void LoadSample()
    {
        Load(samplePath);
        // The header counts as a row: 51 rows are 50 records, and table row r shows record r - 1.
        ASSERT_EQ(dlg->m_recordTable.GetRowCount(), 51) << AllMessages().toStdString();
    }
    // Marks rows 1 and 2, loads the Fernald library and processes them.
    void ProcessTwo()
    {
        Mark(1, 1);
        Mark(2, 2);
        LoadLib(LibPath("fernald"));
        ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
        Press("Process");
        ASSERT_EQ(dlg->UnsavedResultCount(), 2) << AllMessages().toStdString();
    }
    // The Base cell is not stored as such. It is the record's raw Background less the background
    // in use: with a raw value of 10 and 7.5 in use the cell reads 2.5. A marked row uses its
    // entry's block, an unmarked one the window's current block.
    double BaseInUse() const
    {
        const _PARAM_ENTRY* e = dlg->FindEntryByRow(dlg->m_nSelRow);
        const _PARAM& p = e ? e->param : dlg->m_currentParams;
        return double(dlg->m_rawDb.GetFloat("Background")) - p.Background;
    }
    size_t Count(const QString& text) const
    {
        size_t n = 0;
        for (const PromptMessage& m : prompter.messages)
            n += m.html.contains(text) ? 1 : 0;
        return n;
    }

    std::string samplePath;
};

} // namespace

// Row 8 is first selected by Select and what it shows is kept. The test then goes to row 7 and
// reaches row 8 with the Down key, which must leave the same parameters, curve and labels.
TEST_F(UxTest, ARowReachedByTheKeyboardIsTheSelectedRecord)
{
    LoadSample();
    // What a click on row 8 shows, for comparison.
    Select(8);
    // Taken by value, since selecting row 7 next replaces the current block.
    const _PARAM clicked8 = dlg->m_currentParams;
    const PlotRangeInt bins8 = dlg->m_plotSignal.GetSeriesBinRange(0);
    const double value8 = dlg->m_plotSignal.GetSeriesValue(0, 500);
    const QString lidarRatio8 = Label(IDC_VAL_LIDAR_RATIO);

    Select(7);
    ASSERT_EQ(dlg->m_nSelRow, 7);
    // If both rows had the same wavelength, the checks after the key press could pass without the
    // record having changed.
    ASSERT_NE(dlg->m_currentParams.Lambda, clicked8.Lambda); // rows alternate 532 / 1064 nm
    dlg->m_recordTable.setFocus();
    QTest::keyClick(&dlg->m_recordTable, Qt::Key_Down);
    QApplication::processEvents();
    EXPECT_EQ(dlg->m_nSelRow, 8);
    // Records count from 0 and rows from 1 below the header, so row 8 is record 7.
    EXPECT_EQ(dlg->m_nSelRecord, 7);
    EXPECT_DOUBLE_EQ(dlg->m_currentParams.Lambda, clicked8.Lambda);
    EXPECT_EQ(dlg->m_currentParams.N2, clicked8.N2);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesBinRange(0), bins8);
    EXPECT_EQ(dlg->m_plotSignal.GetSeriesValue(0, 500), value8);
    EXPECT_EQ(Label(IDC_VAL_LIDAR_RATIO), lidarRatio8);

    // And back up: row 7 again.
    QTest::keyClick(&dlg->m_recordTable, Qt::Key_Up);
    QApplication::processEvents();
    EXPECT_EQ(dlg->m_nSelRow, 7);
    EXPECT_EQ(dlg->m_nSelRecord, 6);
    EXPECT_NE(dlg->m_currentParams.Lambda, clicked8.Lambda);
}

TEST_F(UxTest, AParameterCellShowsTheValueInUse)
{
    LoadSample();
    // Unmarked row 1 (the current block), then a marked row 2 (its entry).
    for (int row : {1, 2}) {
        SCOPED_TRACE(row);
        if (row == 2)
            Mark(2, 1);
        Select(row);
        _PARAM_ENTRY* e = dlg->FindEntryByRow(row);
        ASSERT_EQ(e != nullptr, row == 2);
        // A reference, so each check below sees the block as the latest edit left it.
        _PARAM& p = e ? e->param : dlg->m_currentParams;

        // Gives the cell a known good value for the refused edit to fall back to.
        Type(row, "CTau", "0.25");
        ASSERT_DOUBLE_EQ(p.CTau, 0.25);
        const size_t before = prompter.messages.size();
        // Nothing readable: refused with a message, the previous text back.
        Type(row, "CTau", "abc");
        EXPECT_EQ(Cell(row, "CTau"), "0.25");
        EXPECT_DOUBLE_EQ(p.CTau, 0.25);
        ASSERT_EQ(prompter.messages.size(), before + 1);
        EXPECT_TRUE(LastBody().contains("abc")) << LastBody().toStdString();
        EXPECT_EQ(prompter.messages.back().caption, "Warning");
        // More after the number: the number read, exactly.
        Type(row, "CTau", "1,5");
        EXPECT_EQ(Cell(row, "CTau"), "1");
        EXPECT_DOUBLE_EQ(p.CTau, 1.0);
        Type(row, "Base", "2.5abc");
        EXPECT_EQ(Cell(row, "Base"), "2.5");
        EXPECT_NEAR(BaseInUse(), 2.5, 1e-6);
        Type(row, "Base", "xyz");
        EXPECT_EQ(Cell(row, "Base"), "2.5");
        EXPECT_NEAR(BaseInUse(), 2.5, 1e-6);
        // All these digits are read before the letters end the number. They round to the same
        // double as 0.1, so the cell shows the short form and the value can be compared exactly.
        Type(row, "CLR", "0.1000000000000000055511151231257827xyz");
        EXPECT_EQ(Cell(row, "CLR"), "0.1");
        EXPECT_EQ(p.CLR, 0.1);
        // Two messages in all, for "abc" and "xyz". An edit that starts with a readable number is
        // taken without one.
        EXPECT_EQ(prompter.messages.size(), before + 2) << AllMessages().toStdString();
        // RD1 keeps its silent bounds.
        Type(row, "RD1", "4000");
        // A value beyond the bounds ends as 0 and, unlike unreadable text, brings no message.
        EXPECT_EQ(Cell(row, "RD1"), "0");
        EXPECT_EQ(prompter.messages.size(), before + 2);
    }
}

TEST_F(UxTest, AFailedLoadDbLeavesTheLoadedDatabaseAsItWas)
{
    LoadSample();
    ProcessTwo();
    // The cursor readouts show values of the loaded database.
    dlg->OnPlotterNotify(PN_SIG_CURSOR, 300);
    dlg->OnPlotterNotify(PN_BSC_CURSOR, 300);
    const QString distance = Label(IDC_VAL_DISTANCE), integral = Label(IDC_VAL_INTEGRAL);
    ASSERT_NE(distance, "N/A");
    ASSERT_NE(integral, "N/A");
    const QString title = dlg->windowTitle();
    const int signalCurves = dlg->m_plotSignal.SeriesCount(), resultCurves = dlg->m_plotBackscatter.SeriesCount();

    // A text file named like a raw database: refused before anything goes,
    // so the question about the unsaved results is not even asked.
    const std::string bad = (dir / "MS1004#99.mdb").string();
    std::ofstream(bad) << "this is a text file, not a database\n";
    Load(bad);
    ASSERT_TRUE(LastBody().contains("Can't open database file:")) << AllMessages().toStdString();
    EXPECT_TRUE(prompter.questions.empty());
    QApplication::processEvents();

    EXPECT_EQ(dlg->windowTitle(), title);
    EXPECT_TRUE(dlg->m_rawDb.IsOpen());
    EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51);
    EXPECT_EQ(dlg->m_entries.size(), 2u);
    EXPECT_EQ(dlg->UnsavedResultCount(), 2);
    EXPECT_EQ(dlg->m_plotSignal.SeriesCount(), signalCurves);
    EXPECT_EQ(dlg->m_plotBackscatter.SeriesCount(), resultCurves);
    EXPECT_EQ(Label(IDC_VAL_DISTANCE), distance);
    EXPECT_EQ(Label(IDC_VAL_INTEGRAL), integral);
    EXPECT_EQ(Cell(1, "Mark"), "1");
    // The loaded database still works: its results save.
    prompter.messages.clear();
    Press("Save DB");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(dlg->UnsavedResultCount(), 0);
}

// Goes through five questions in turn: No to Load DB, to Exit and to closing the window, then Yes
// to Load DB and to Exit. The running count of questions shows that each action asks exactly once,
// and the entries show whether the answer was followed.
TEST_F(UxTest, UnsavedResultsAreNotThrownAwaySilently)
{
    LoadSample();
    // Marked but not processed: nothing to lose, no question.
    Mark(3, 1);
    // Loading drops the marked entry without asking, because only processed records count as
    // unsaved results.
    Load(samplePath);
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_TRUE(dlg->m_entries.empty());

    ProcessTwo();
    // Load DB: No keeps everything as it was.
    prompter.questionAnswers.push_back(false);
    Load(samplePath);
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_EQ(prompter.questions[0], "2 processed records are not saved. Discard them?");
    EXPECT_EQ(dlg->UnsavedResultCount(), 2);
    // After No the curves must still be drawn too, not just the entries kept: this is row 1's
    // backscatter, series 10001.
    EXPECT_NE(dlg->m_plotBackscatter.FindSeries(1 + kBsc), CPlotter::kAbsent);

    // Exit and a close request: No returns to the window.
    prompter.questionAnswers.push_back(false);
    dlg->reject();
    QApplication::processEvents();
    EXPECT_EQ(prompter.questions.size(), 2u);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_NE(dlg->CommandButton(0), nullptr);
    prompter.questionAnswers.push_back(false);
    dlg->close();
    QApplication::processEvents();
    EXPECT_EQ(prompter.questions.size(), 3u);
    EXPECT_TRUE(dlg->isVisible());
    // The settings file is written when the window really ends. A refused Exit must not have
    // written it, whereas after the accepted one below it exists.
    EXPECT_FALSE(fs::exists(dir / "prm.ini"));

    // Load DB: Yes loads the file anew.
    prompter.questionAnswers.push_back(true);
    Load(samplePath);
    EXPECT_EQ(prompter.questions.size(), 4u);
    EXPECT_EQ(dlg->UnsavedResultCount(), 0);
    EXPECT_TRUE(dlg->m_entries.empty());

    // One processed record, then Exit with Yes: asked once, the window ends.
    Mark(1, 1);
    Press("Process");
    ASSERT_EQ(dlg->UnsavedResultCount(), 1);
    dlg->reject();
    QApplication::processEvents();
    ASSERT_EQ(prompter.questions.size(), 5u);
    // One record has its own wording, in the singular throughout.
    EXPECT_EQ(prompter.questions[4], "1 processed record is not saved. Discard it?");
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_TRUE(fs::exists(dir / "prm.ini"));
}

// The save clears the entries, which brings the unsaved count to 0, so Exit has nothing to ask
// about.
TEST_F(UxTest, SavedResultsCloseWithoutAQuestion)
{
    LoadSample();
    ProcessTwo();
    Press("Save DB");
    ASSERT_EQ(dlg->UnsavedResultCount(), 0) << AllMessages().toStdString();
    dlg->reject();
    QApplication::processEvents();
    EXPECT_TRUE(prompter.questions.empty());
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(UxTest, ExportWritesBothPlotsAndTheSelectedRecordsSeries)
{
    LoadSample();
    ProcessTwo();
    Select(2);
    const std::string csv = (dir / "out" / "rec.csv").string();
    fs::create_directories(dir / "out");
    prompter.saveAnswers.push_back(QString::fromStdString(csv));
    // Ctrl+E in the window.
    dlg->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
    QTest::keyClick(dlg.get(), Qt::Key_E, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_EQ(prompter.saveAsks.size(), 1u);
    EXPECT_EQ(prompter.saveAsks[0].title, "Export");
    EXPECT_TRUE(prompter.saveAsks[0].filter.contains("*.csv"));
    ASSERT_TRUE(fs::exists(csv)) << AllMessages().toStdString();

    // Both pictures open and have the plots' sizes.
    const QImage signal(QString::fromStdString((dir / "out" / "rec-signal.png").string()));
    const QImage backscatter(QString::fromStdString((dir / "out" / "rec-backscatter.png").string()));
    ASSERT_FALSE(signal.isNull());
    ASSERT_FALSE(backscatter.isNull());
    EXPECT_EQ(signal.size(), dlg->m_plotSignal.size() * dlg->m_plotSignal.devicePixelRatio());
    EXPECT_EQ(backscatter.size(), dlg->m_plotBackscatter.size() * dlg->m_plotBackscatter.devicePixelRatio());

    // The CSV starts with the record's metadata as '#' lines.
    const _PARAM_ENTRY* e = dlg->FindEntryByRow(2);
    ASSERT_TRUE(e);
    std::vector<std::string> comments;
    {
        std::ifstream in(csv);
        std::string line;
        while (std::getline(in, line) && line.rfind("#", 0) == 0)
            comments.push_back(line);
    }
    auto comment = [&](const std::string& key) {
        for (const std::string& c : comments)
            if (c.rfind("# " + key + ": ", 0) == 0)
                return c.substr(key.size() + 4);
        return std::string("(missing)");
    };
    EXPECT_EQ(comment("Local ID"), dlg->GetSelectedCellText("Local ID").toStdString());
    EXPECT_EQ(comment("date and time"),
              (dlg->GetSelectedCellText("Date") + " " + dlg->GetSelectedCellText("Time")).toStdString());
    EXPECT_EQ(comment("Left, Right (bins)"), std::to_string(e->param.Left) + ", " + std::to_string(e->param.Right));
    EXPECT_NE(comment("parameters").find("nr=" + std::to_string(e->param.nr) + " "), std::string::npos);
    EXPECT_EQ(comment("library"), LibPath("fernald") + ", version " + std::to_string(e->nVersion));
    EXPECT_EQ(comment("flags").rfind("BadParameters=" + std::to_string(e->param.BadParameters), 0), 0u);

    // Then the columns: the series, value for value.
    auto rows = CsvFileCells(csv);
    ASSERT_GT(rows.size(), comments.size());
    rows.erase(rows.begin(), rows.begin() + long(comments.size()));
    EXPECT_EQ(rows[0], (std::vector<std::string>{"bin", "distance (m)", "height (km)", "prepared signal (raw units)",
                                                 "molecular backscatter (m^-1 sr^-1)", "backscatter (m^-1 sr^-1)",
                                                 "error (m^-1 sr^-1)", "lidar ratio (sr)"}));
    const PlotRangeInt bins = dlg->m_plotSignal.GetSeriesBinRange(0);
    ASSERT_EQ(rows.size(), size_t(bins.high - bins.low + 2));
    const double* divisors = dlg->m_plotSignal.GetSeriesDivisors(0);
    int withResults = 0;
    for (size_t r = 1; r < rows.size(); ++r) {
        const int b = bins.low + int(r) - 1;
        SCOPED_TRACE(b);
        ASSERT_EQ(rows[r].size(), 8u);
        EXPECT_EQ(std::atoi(rows[r][0].c_str()), b);
        EXPECT_EQ(std::strtod(rows[r][1].c_str(), nullptr), b * e->param.Step);
        // The height the plots' readout shows for that bin, in km.
        EXPECT_NEAR(std::strtod(rows[r][2].c_str(), nullptr),
                    (std::sin((90 - e->param.Zenith) * M_PI / 180) * b * e->param.Step + e->param.Altitude) / 1000, 1e-12);
        EXPECT_EQ(std::strtod(rows[r][3].c_str(), nullptr), dlg->m_plotSignal.GetSeriesValue(0, b));
        EXPECT_EQ(std::strtod(rows[r][4].c_str(), nullptr), divisors[b - bins.low]);
        if (b < e->param.Left || b > e->param.Right) {
            EXPECT_EQ(rows[r][5], "");
            continue;
        }
        ++withResults;
        EXPECT_EQ(std::strtod(rows[r][5].c_str(), nullptr), dlg->m_plotBackscatter.GetSeriesValue(2 + kBsc, b));
        EXPECT_EQ(std::strtod(rows[r][6].c_str(), nullptr), dlg->m_plotBackscatter.GetSeriesValue(2 + kErr, b));
        EXPECT_EQ(std::strtod(rows[r][7].c_str(), nullptr), e->lidarRatio[size_t(b - e->param.N1)]);
    }
    EXPECT_EQ(withResults, e->param.Right - e->param.Left + 1);

    // An unprocessed record: the signal and molecular columns only, through
    // the info bar's context menu.
    Select(5);
    const std::string csv2 = (dir / "out" / "unprocessed").string();
    prompter.saveAnswers.push_back(QString::fromStdString(csv2));
    QWidget* bar = dlg->m_plotBackscatter.InfoBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->contextMenuPolicy(), Qt::CustomContextMenu);
    // Its tooltip names the command, its shortcut and the tool for saved results.
    for (const char* text : {"Export (Ctrl+E", "height (km)", "orv-results"})
        EXPECT_TRUE(bar->toolTip().contains(text)) << text;
    emit bar->customContextMenuRequested(QPoint(5, 5));
    QApplication::processEvents();
    auto* menu = bar->findChild<QMenu*>();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Export...");
    menu->actions().first()->trigger();
    menu->close();
    QApplication::processEvents();
    ASSERT_EQ(prompter.saveAsks.size(), 2u);
    auto rows2 = CsvFileCells(csv2 + ".csv");
    const auto header = std::find_if(rows2.begin(), rows2.end(), [](const auto& r) { return !r.empty() && r[0] == "bin"; });
    ASSERT_NE(header, rows2.end());
    EXPECT_TRUE(std::all_of(rows2.begin(), header, [](const auto& r) { return !r.empty() && r[0].rfind("#", 0) == 0; }));
    EXPECT_NE(std::find(rows2.begin(), header, std::vector<std::string>{"# library: not processed"}), header);
    rows2.erase(rows2.begin(), header);
    ASSERT_EQ(rows2.size(), size_t(dlg->m_plotSignal.GetSeriesBinRange(0).high - dlg->m_plotSignal.GetSeriesBinRange(0).low + 2));
    EXPECT_EQ(rows2[0].size(), 5u);
    EXPECT_EQ(rows2[0][3], "prepared signal (raw units)");
    EXPECT_TRUE(fs::exists(dir / "out" / "unprocessed-signal.png"));

    // Cancel writes nothing.
    Select(6);
    dlg->OnExport();
    EXPECT_EQ(prompter.saveAsks.size(), 3u);

    // Exporting over existing files asks once, naming each; "no" leaves
    // all three as they were, "yes" replaces them.
    const auto before = fs::last_write_time(csv2 + ".csv");
    const auto sizeBefore = fs::file_size(csv2 + ".csv");
    Select(2);
    for (bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        prompter.questions.clear();
        prompter.saveAnswers.push_back(QString::fromStdString(csv2 + ".csv"));
        prompter.questionAnswers.push_back(answer);
        dlg->OnExport();
        ASSERT_EQ(prompter.questions.size(), 1u);
        for (const char* f : {"unprocessed.csv", "unprocessed-signal.png", "unprocessed-backscatter.png"})
            EXPECT_TRUE(prompter.questions[0].contains(f)) << prompter.questions[0].toStdString();
        if (!answer) {
            EXPECT_EQ(fs::last_write_time(csv2 + ".csv"), before);
            EXPECT_EQ(fs::file_size(csv2 + ".csv"), sizeBefore);
        } else {
            EXPECT_NE(fs::file_size(csv2 + ".csv"), sizeBefore);   // now record 2's processed columns
        }
    }
}

TEST_F(UxTest, ExportNeedsADatabaseAndARecord)
{
    dlg->OnExport();
    EXPECT_TRUE(LastBody().contains("No database is loaded.")) << AllMessages().toStdString();
    // The check for a database comes before the file dialog, so no name was asked for.
    EXPECT_TRUE(prompter.saveAsks.empty());
}

TEST_F(UxTest, StartingWithAFileComesUpLoaded)
{
    // A relative path as typed on the command line.
    const fs::path old = fs::current_path();
    // The working folder belongs to the whole process. It is changed just for this call and put
    // back at once; the title checked below shows that the relative name became a full path.
    fs::current_path(dir);
    dlg->OpenStartFile(QString::fromStdString(kSampleFileName));
    fs::current_path(old);
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_EQ(dlg->windowTitle(), QString::fromStdString("Orvane - " + samplePath));
    EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51);
    EXPECT_EQ(dlg->m_nSelRow, 1);
    EXPECT_NE(dlg->m_plotSignal.FindSeries(0), CPlotter::kAbsent);
    // The next Load DB opens in the file's folder.
    Press("Load DB");
    ASSERT_EQ(prompter.fileAsks.size(), 1u);
    EXPECT_EQ(prompter.fileAsks[0].folder, QString::fromStdString(dir.string()));

    // A file that is not there: Load DB's own message, nothing loaded.
    dlg.reset();
    // A fresh window, so that the single header row below cannot be what a former load left
    // behind.
    OpenWindow();
    dlg->OpenStartFile(QString::fromStdString((dir / "MS1004#00.mdb").string()));
    EXPECT_TRUE(LastBody().contains("Can't open database file:")) << AllMessages().toStdString();
    EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 1);
}

TEST_F(UxTest, TheCommandLine)
{
    // error: the start of the reason a wrong line gives; "" for a right line.
    struct Case { QStringList args; bool help; const char* file; const char* error; } cases[] = {
        {{}, false, "", ""},
        {{"MS1004#15.mdb"}, false, "MS1004#15.mdb", ""},
        {{"--help"}, true, "", ""},
        {{"-h", "a.mdb"}, true, "a.mdb", ""},
        {{"--bogus", "a.mdb"}, false, "a.mdb", "unknown option --bogus"},
        {{"a.mdb", "-x"}, false, "a.mdb", "unknown option -x"},
        {{"a.mdb", "b.mdb"}, false, "a.mdb", "one database is loaded at a time (a.mdb, b.mdb)"},
        {{"--", "-odd#name.mdb"}, false, "-odd#name.mdb", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ORV_COMMAND_LINE line = COrvApp::ParseCommandLine(c.args);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.file, QString(c.file));
        EXPECT_EQ(line.error, QString(c.error));
    }
    // The program itself answers --help with its usage, without a window.
    const RunResult r = RunCommand(std::string(ORV_PROGRAM_DIR) + "/orvane --help 2>&1");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("usage: orvane [FILE.mdb]"), std::string::npos) << r.out;
}

// Each opening of the dialog is recorded, those made by Load included: ask 0 is the first
// cancelled press, ask 1 the load from elsewhere, and asks 2 and 3 the two presses after it.
TEST_F(UxTest, TheDatabaseDialogOpensInSamplesThenInTheFolderLastUsed)
{
    Press("Load DB"); // cancelled
    ASSERT_EQ(prompter.fileAsks.size(), 1u);
    EXPECT_EQ(prompter.fileAsks[0].folder, QString::fromStdString((dir / "samples").string()));
    fs::create_directories(dir / "elsewhere");
    const std::string other = Sample("elsewhere/MS1004#16.mdb");
    Load(other);
    EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51);
    Press("Load DB");
    ASSERT_EQ(prompter.fileAsks.size(), 3u);
    EXPECT_EQ(prompter.fileAsks[2].folder, QString::fromStdString((dir / "elsewhere").string()));
    // A cancelled dialog does not move it.
    Press("Load DB");
    EXPECT_EQ(prompter.fileAsks[3].folder, QString::fromStdString((dir / "elsewhere").string()));
}
