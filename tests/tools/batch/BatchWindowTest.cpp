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
#include "tests/tools/batch/BatchTestUtil.h"

#include <fstream>

namespace {

using namespace batchtest;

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
