// The batch processor against the real window: the same records of the
// sample, the same settings and library, processed and saved once through
// the window (offscreen, its buttons pressed) and once through orv-process.
// The rows must be the same values; the profiles the same bytes. Also the
// texts that the tool takes for the record table's cells, against the
// table the window fills.
#include "tests/support/MainWindowTest.h"

#include "base/CIniEx.h"
#include "retrieval/RecordPreparation.h"
#include "retrieval/ResultsRow.h"
#include "retrieval/RetrievalRun.h"
#include "tests/database/jet/JetTestUtil.h"
#include "tests/tools/batch/BatchTestUtil.h"
#include "ui/CPrmDlg.h"
#include "ui/kit/CGridCtrl.h"

#include <QTimer>

#include <fstream>

namespace {

using namespace batchtest;

// Runs answer on the first visible dialog of type T as soon as it is up.
template <class T> void WhenShown(std::function<void(T*)> answer)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                poll->stop();
                poll->deleteLater();
                answer(d);
                return;
            }
    });
    poll->start();
}

// A Boolean as an export gives it: true/false, or 1/0.
bool Truth(const CJson* v)
{
    return v && (v->kind == CJson::Bool ? v->boolean : v->kind == CJson::Number && v->number != 0);
}

class BatchWindowTest : public MainWindowTest {
protected:
    // Settings that differ from every default, so that a tool that ignored
    // prm.ini (or an override) would write other values.
    static void WritePrm(const std::string& path)
    {
        std::ofstream f(path);
        f << "[LOCATION]\nmanager_ID=ops\nexecutive_ID=0007\nmanager_location=XY\n"
             "[PARAMETERS]\np=42.5\nnr=900\nbr=2.5e-08\nteta=0.3\ndbr=2e-09\nfi=0.02\ng=0.5\n"
             "[CIMEL]\nd_tau=0.15\nw_p=0.2\ncf_br=1.1\ncf_pl=0.9\nbs_min=-1.5\nbs_max=1.5\np_min=0.5\n"
             "p_max=3.5\neffect=0.7\n[PLOT]\nnormalization=50\n";
    }
    // Every value of two rows equal, "Local" apart; the profiles compared
    // byte for byte on their own.
    static void ExpectSameRow(const Row& window, const Row& tool, size_t i)
    {
        ASSERT_EQ(window.size(), tool.size()) << i;
        for (const auto& [name, v] : window) {
            if (name == "TEXT_02")
                continue; // "Local": the clock's month and the file's count
            const auto it = tool.find(name);
            ASSERT_NE(it, tool.end()) << name;
            EXPECT_TRUE(v == it->second) << "row " << i << " column " << name << ": window " << v.ToString()
                                         << ", tool " << it->second.ToString();
        }
        for (const char* blob : {"OLE_01", "OLE_02"}) {
            const std::vector<uint8_t>& a = window.at(blob).BytesVal();
            const std::vector<uint8_t>& b = tool.at(blob).BytesVal();
            EXPECT_FALSE(a.empty()) << blob;
            EXPECT_TRUE(a == b) << "row " << i << ": " << blob << " differs (" << a.size() << " / " << b.size()
                                << " bytes)";
        }
    }
};

TEST_F(BatchWindowTest, TheToolWritesTheRowsTheWindowWrites)
{
    // The window with these settings: rows 1, 5 and 8 (records 0, 4 - a
    // joined one - and 7, whose bins start at 10) processed with each
    // reference library and saved, one library after the other.
    const char* const libraries[] = {"klett", "fernald", "iteration"};
    dlg.reset();
    WritePrm((dir / "prm.ini").string());
    OpenWindow();
    const std::string raw = Sample();
    Load(raw);
    for (const char* lib : libraries) {
        LoadLib(LibPath(lib));
        ASSERT_TRUE(dlg->m_bLibLoaded) << lib;
        int n = 1;
        for (int row : {1, 5, 8})
            Mark(row, n++);
        Press("Process");
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
        for (const _PARAM_ENTRY* e : dlg->m_entries)
            ASSERT_EQ(e->bProcessed, 1) << lib << " " << e->nRecord;
        Press("Save DB");
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    }
    const std::string windowFile =
        (dir / (FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId) + ".mdb")).string();
    dlg.reset(); // Exit: the results file is released
    const std::vector<Row> window = ReadRows(windowFile);
    ASSERT_EQ(window.size(), 9u);
    const std::string name = FormatResultsNameNow("XY", 7);

    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(libraries[k]);
        // The tool in the same program folder, into a file of its own.
        const std::string toolFile = (dir / (std::string("tool_") + libraries[k] + ".mdb")).string();
        const ToolRun a = RunTool({"--program-dir", dir.string(), "--lib", LibPath(libraries[k]), "--records",
                                   "0,4,7", "--results", toolFile, "--quiet", "--save-faults", raw});
        ASSERT_EQ(a.status, 0) << a.out << a.err;
        const std::vector<Row> tool = ReadRows(toolFile);
        ASSERT_EQ(tool.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            ExpectSameRow(window[3 * k + i], tool[i], i);
            // "Local": the same results name, each file counting its own rows.
            EXPECT_EQ(tool[i].at("TEXT_02").TextVal(), name + ".00" + std::to_string(i));
            EXPECT_EQ(window[3 * k + i].at("TEXT_02").TextVal(), name + ".00" + std::to_string(3 * k + i));
        }
    }
    EXPECT_EQ(window[0].at("TEXT_08").TextVal().rfind("Klett", 0), 0u);
    EXPECT_EQ(window[3].at("TEXT_08").TextVal(), "Fernald");
    EXPECT_EQ(window[6].at("TEXT_08").TextVal(), "Iteration");

    // The tool in a fresh folder without prm.ini, given the same settings
    // on its command line (records listed in another order).
    const std::string other = (dir / "other").string();
    MakeProgramFolder(other);
    const std::string setFile = (dir / "set.mdb").string();
    std::vector<std::string> args = {"--program-dir", other, "--records", "7,0,4", "--results", setFile,
                                     "--save-faults"};
    for (const char* kv : {"manager_ID=ops", "executive_ID=7", "manager_location=XY", "p=42.5", "nr=900",
                           "br=2.5e-08", "teta=0.3", "dbr=2e-09", "fi=0.02", "g=0.5", "d_tau=0.15", "w_p=0.2",
                           "cf_br=1.1", "cf_pl=0.9", "bs_min=-1.5", "bs_max=1.5", "p_min=0.5", "p_max=3.5",
                           "effect=0.7"}) {
        args.push_back("--set");
        args.push_back(kv);
    }
    args.push_back(raw);
    const ToolRun b = RunTool(args);
    ASSERT_EQ(b.status, 0) << b.out << b.err;
    const std::vector<Row> set = ReadRows(setFile);
    ASSERT_EQ(set.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameRow(window[i], set[i], i);

    // The settings reached the rows: the reference point nr, the joined
    // record, the bins of record 7 from 10.
    EXPECT_EQ(window[0].at("SHORT_03").ShortVal(), 900);
    EXPECT_EQ(window[1].at("TEXT_11").TextVal(), "Joined");
    EXPECT_EQ(window[2].at("SHORT_01").ShortVal(), 10);
}

TEST_F(BatchWindowTest, AParamsFileGivesTheToolTheRowsTheWindowSavesAfterTheSameEdits)
{
    // Three records edited in the window: cells (preparation and others),
    // Left, Right and Delimiter from the cursor, the parameters dialog with
    // a range triple; then the same choices as a --params file.
    dlg.reset();
    WritePrm((dir / "prm.ini").string());
    OpenWindow();
    const std::string raw = Sample();
    Load(raw);
    LoadLib(LibPath("klett"));
    ASSERT_TRUE(dlg->m_bLibLoaded);
    Mark(1, 1); // record 0
    Mark(5, 2); // record 4, joined
    Mark(8, 3); // record 7, bins from 10
    ASSERT_EQ(dlg->m_entries.size(), 3u);

    Select(1);
    Type(1, "Base", "0.5");
    Type(1, "RG1", "3");
    Type(1, "PG", "4");
    Type(1, "CTau", "0.25");
    dlg->m_plotSignal.SetCursorBin(400);
    Press("Left");
    dlg->m_plotSignal.SetCursorBin(1500);
    Press("Right");

    Select(5);
    Type(5, "Nonlinear", "0.001");
    Type(5, "RD1", "200");
    Type(5, "RD2", "800");
    Type(5, "RG2", "4");
    dlg->m_plotSignal.SetCursorBin(1800);
    Press("Right");

    Select(8);
    Type(8, "CLR", "55");
    Type(8, "Sync", "0.9");
    dlg->m_plotSignal.SetCursorBin(1000);
    Press("Delimiter");

    // The dialog: record 4's reference point, lidar ratio and first range
    // triple; record 7's reference backscatter (shown times 1e8).
    WhenShown<CPrmDlg>([](CPrmDlg* d) {
        d->UpperGrid()->SetItemText(2, 1, "700");
        d->UpperGrid()->SetItemText(2, 2, "35");
        d->LowerGrid()->SetItemText(2, 1, "450");
        d->LowerGrid()->SetItemText(2, 2, "700");
        d->LowerGrid()->SetItemText(2, 3, "30");
        d->UpperGrid()->SetItemText(3, 4, "3.5");
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    Press("Parameters");
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    const _PARAM_ENTRY* e4 = dlg->m_entries[1];
    ASSERT_EQ(e4->param.nr, 700);
    ASSERT_EQ(e4->range[0], 450);
    ASSERT_EQ(dlg->m_entries[0]->param.Left, 400);
    ASSERT_EQ(dlg->m_entries[2]->param.PD, 1000);
    ASSERT_EQ(dlg->m_entries[2]->param.br, 3.5e-8);

    Press("Process");
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        ASSERT_EQ(e->bProcessed, 1) << e->nRecord;
    Press("Save DB");
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    const std::string windowFile =
        (dir / (FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId) + ".mdb")).string();
    dlg.reset();
    const std::vector<Row> window = ReadRows(windowFile);
    ASSERT_EQ(window.size(), 3u);

    const std::string csv = (dir / "choices.csv").string();
    {
        std::ofstream f(csv);
        f << "record,Base,RG1,PG,CTau,Left,Right,Nonlinear,RD1,RD2,RG2,CLR,Sync,PD,nr,p,br,N1a,N2a,Pa\n"
             "0,0.5,3,4,0.25,400,1500,,,,,,,,,,,,,\n"
             "4,,,,,,1800,0.001,200,800,4,,,,700,35,,450,700,30\n"
             "7,,,,,,,,,,,55,0.9,1000,,,3.5e-08,,,\n";
    }
    const std::string toolFile = (dir / "tool.mdb").string();
    const ToolRun t = RunTool({"--program-dir", dir.string(), "--lib", LibPath("klett"), "--records", "0,4,7",
                               "--params", csv, "--results", toolFile, "--quiet", "--save-faults", raw});
    ASSERT_EQ(t.status, 0) << t.out << t.err;
    const std::vector<Row> tool = ReadRows(toolFile);
    ASSERT_EQ(tool.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        ExpectSameRow(window[i], tool[i], i);
    // The edits reached the rows.
    EXPECT_EQ(tool[0].at("SHORT_01").ShortVal(), 400);
    EXPECT_EQ(tool[0].at("SHORT_02").ShortVal(), 1500);
    EXPECT_EQ(tool[0].at("SHORT_10").ShortVal(), 4);
    EXPECT_EQ(tool[1].at("SHORT_03").ShortVal(), 700);
    EXPECT_EQ(tool[1].at("SHORT_04").ShortVal(), 200);
    EXPECT_EQ(tool[2].at("SHORT_09").ShortVal(), 1000);

    // Without the file the rows differ: the comparison can tell.
    const std::string plainFile = (dir / "plain.mdb").string();
    ASSERT_EQ(RunTool({"--program-dir", dir.string(), "--lib", LibPath("klett"), "--records", "0,4,7", "--results",
                       plainFile, "--quiet", "--save-faults", raw})
                  .status,
              0);
    const std::vector<Row> plain = ReadRows(plainFile);
    ASSERT_EQ(plain.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(plain[i].at("OLE_01").BytesVal() == window[i].at("OLE_01").BytesVal()) << i;
}

TEST_F(BatchWindowTest, AFailedRetrievalIsAskedAboutKeptOrSavedWithItsFlagsAndWithheldByTheTool)
{
    // Record 1 gets a lidar ratio of 0 in the parameters dialog: the library
    // refuses it with BadParameters.
    const std::string raw = Sample();
    Load(raw);
    LoadLib(LibPath("klett"));
    ASSERT_TRUE(dlg->m_bLibLoaded);
    Mark(1, 1);
    Mark(2, 2);
    Mark(3, 3);
    WhenShown<CPrmDlg>([](CPrmDlg* d) {
        d->UpperGrid()->SetItemText(2, 2, "0");
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    Press("Parameters");
    Press("Process");
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    ASSERT_EQ(dlg->m_entries.size(), 3u);
    _PARAM_ENTRY* bad = dlg->m_entries[1];
    ASSERT_EQ(bad->nRecord, 1);
    ASSERT_EQ(bad->bProcessed, 1);
    ASSERT_EQ(bad->param.BadParameters, 1);
    for (size_t i : {0u, 2u})
        ASSERT_FALSE(IsFlaggedRetrieval(dlg->m_entries[i]->param)) << i;
    const QString question = "1 processed records have a retrieval fault or bad parameters. Save them too?";

    // Cancel: nothing saved, every record as it was.
    prompter.choiceAnswers = {CPrompter::ANSWER_CANCEL};
    Press("Save DB");
    ASSERT_EQ(prompter.choices.size(), 1u);
    EXPECT_EQ(prompter.choices[0], question);
    EXPECT_EQ(dlg->m_entries.size(), 3u);
    EXPECT_EQ(dlg->m_resultsDb.GetRecordCount(), 0);
    for (const _PARAM_ENTRY* e : dlg->m_entries)
        EXPECT_EQ(e->bProcessed, 1);

    // No: the two others are saved; the flagged one stays marked with its
    // results and curves.
    prompter.choiceAnswers = {CPrompter::ANSWER_NO};
    Press("Save DB");
    ASSERT_EQ(prompter.choices.size(), 2u);
    EXPECT_EQ(dlg->m_resultsDb.GetRecordCount(), 2);
    ASSERT_EQ(dlg->m_entries.size(), 1u);
    EXPECT_EQ(dlg->m_entries[0], bad);
    EXPECT_EQ(bad->bProcessed, 1);
    EXPECT_EQ(Cell(bad->nGridRow, "Mark"), "2");
    EXPECT_EQ(Cell(1, "Mark"), "");
    EXPECT_EQ(Cell(3, "Mark"), "");
    EXPECT_GE(dlg->m_plotBackscatter.FindSeries(bad->nGridRow + kFirstResultSeriesId), 0);
    EXPECT_LT(dlg->m_plotBackscatter.FindSeries(1 + kFirstResultSeriesId), 0);

    // Yes: it is saved too, with its flag.
    prompter.choiceAnswers = {CPrompter::ANSWER_YES};
    Press("Save DB");
    ASSERT_EQ(prompter.choices.size(), 3u);
    EXPECT_EQ(dlg->m_resultsDb.GetRecordCount(), 3);
    EXPECT_TRUE(dlg->m_entries.empty());
    // A Save DB with nothing flagged asks nothing.
    Mark(4, 1);
    Press("Process");
    Press("Save DB");
    EXPECT_EQ(prompter.choices.size(), 3u);
    EXPECT_EQ(dlg->m_resultsDb.GetRecordCount(), 4);
    const std::string windowFile =
        (dir / (FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId) + ".mdb")).string();
    dlg.reset();

    // The flags read back by both readers: row 2 (record 1) BadParameters.
    ORACLE_OR_SKIP(jettest::HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(jettest::HaveMdbReader(), "mdb-reader");
    for (const auto& [reader, lines] :
         {std::pair{"mdb-json", jettest::MdbJsonExport(windowFile, "Specific")},
          std::pair{"mdb-reader", jettest::MdbReaderExport(windowFile, "Specific")}}) {
        SCOPED_TRACE(reader);
        const std::vector<CJson> rows = jettest::ParseLines(lines.out);
        ASSERT_EQ(rows.size(), 4u);
        const long records[4] = {0, 2, 1, 3};
        for (size_t i = 0; i < 4; ++i) {
            const bool flagged = records[i] == 1;
            EXPECT_EQ(Truth(rows[i].Find("BOOL_01")), flagged) << i;
            EXPECT_FALSE(Truth(rows[i].Find("BOOL_02"))) << i;
            EXPECT_FALSE(Truth(rows[i].Find("BOOL_03"))) << i; // Klett without the photometer
            EXPECT_EQ(rows[i].Find("SHORT_13")->number, 0) << i;
        }
    }

    // The tool with the same choice: record 1 withheld, named, exit 0.
    const std::string csv = (dir / "p0.csv").string();
    std::ofstream(csv) << "record,p\n1,0\n";
    const std::string toolFile = (dir / "tool.mdb").string();
    const ToolRun t = RunTool({"--program-dir", dir.string(), "--lib", LibPath("klett"), "--records", "0-2",
                               "--params", csv, "--results", toolFile, "--quiet", raw});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.out.find("3 processed, 2 saved to " + toolFile + ", 0 skipped, 0 failed, 1 withheld\n"),
              std::string::npos)
        << t.out;
    EXPECT_NE(t.out.find("record 1 withheld: the library flagged BadParameters"), std::string::npos) << t.out;
    EXPECT_EQ(ReadRows(toolFile).size(), 2u);
    const ToolRun strict = RunTool({"--program-dir", dir.string(), "--lib", LibPath("klett"), "--records", "1",
                                    "--params", csv, "--results", toolFile, "--quiet", "--save-faults", "--strict",
                                    raw});
    EXPECT_EQ(strict.status, 1);
    const std::vector<Row> rows = ReadRows(toolFile);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[2].at("BOOL_01").BoolVal(), 0);
}

TEST_F(BatchWindowTest, AWindowHoldingItsMonthsFileMakesTheRunWaitThenSayWhatToDo)
{
    // The open window holds its month's results file; the tool aims at it.
    const std::string raw = (dir / "MS1004#3.mdb").string();
    WriteRawSample(raw, RAW_SAMPLE_OPTIONS{});
    const std::string file =
        (dir / (FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId) + ".mdb")).string();
    const ToolRun r = RunTool({"--program-dir", dir.string(), "--wait", "0.3", "--records", "0", raw});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(file + ": the results database is held by another process"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--results"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("record 0 failed: not saved"), std::string::npos) << r.out;
    // With --results the run goes elsewhere while the window stays open.
    const ToolRun elsewhere =
        RunTool({"--program-dir", dir.string(), "--results", (dir / "mine.mdb").string(), "--records", "0", raw});
    EXPECT_EQ(elsewhere.status, 0) << elsewhere.err;
    dlg.reset();
    EXPECT_EQ(ReadRows(file).size(), 0u);
    EXPECT_EQ(ReadRows((dir / "mine.mdb").string()).size(), 1u);
}

TEST_F(BatchWindowTest, TheCellTextsOfTheToolAreThoseOfTheFilledTable)
{
    Load(Sample());
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    const int rows = dlg->m_recordTable.GetRowCount();
    ASSERT_GT(rows, 10);
    const int columns = dlg->m_recordTable.GetColumnCount();
    for (int r = 1; r < rows; ++r) {
        dlg->m_rawDb.MoveTo(r - 1);
        for (int c = 1; c < columns; ++c) {
            const std::string caption = dlg->m_recordTable.GetItemText(0, c).toStdString();
            EXPECT_EQ(InitialRecordCellText(dlg->m_rawDb, dlg->m_rawFields, caption),
                      dlg->m_recordTable.GetItemText(r, c).toStdString())
                << "row " << r << " caption " << caption;
        }
    }
    // A caption the table does not show has no text, as it has no column.
    EXPECT_EQ(InitialRecordCellText(dlg->m_rawDb, dlg->m_rawFields, "left"), "");
}

} // namespace
