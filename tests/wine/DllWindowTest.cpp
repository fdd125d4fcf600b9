// The whole road in the main window offscreen with the Klett DLL: Load DB,
// marking, Load Lib of the DLL, Process. Its records come out as with the
// Klett shared object; a DLL that crashes or cannot be loaded leaves the
// window to go on with a shared object; closing the window leaves no Wine
// process behind.
#include "tests/proclib/SameOutputs.h"
#include "tests/support/MainWindowTest.h"
#include "tests/wine/WineTestPrefix.h"

#include "base/OrvLog.h"
#include "retrieval/CFortDLL.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Holds copies of what one Process run left in a record, so that a later run, which refills the
// same entries, can be compared with it.
struct Outputs {
    _PARAM param;
    std::vector<double> backscatter, error, lidarRatio;
    std::vector<QString> cells; // the record table's row
};

class DllWindowTest : public MainWindowTest {
protected:
    // The prefix is checked before the window is set up: without a usable one ASSERT_TRUE leaves
    // at once. The links and copies follow the base SetUp because they go into dir and its lib
    // folder, and nothing here creates those.
    void SetUp() override
    {
        ASSERT_TRUE(prefix.Ready());
        MainWindowTest::SetUp();
        const fs::path program(ORV_PROGRAM_DIR);
        fs::create_symlink(program / "orv-winrunner.exe", dir / "orv-winrunner.exe");
        for (const char* name : {"orvproc_fernald", "orvproc_klett"})
            fs::create_symlink(program / "lib" / (std::string(name) + ".dll"), dir / "lib" / (std::string(name) + ".dll"));
        fs::copy_file(std::string(ORV_BADDLL_DIR) + "/orvbad_nullderef.dll", dir / "lib" / "crashes.dll");
        fs::copy_file(std::string(ORV_BADDLL_DIR) + "/orvbad_probe64.dll", dir / "lib" / "wide.dll");
        Load(Sample());
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
        Mark(1, 1);
        Mark(6, 2); // a joined record
        Mark(2, 3);
        // The checks below loop over m_entries and would pass on an empty list, so all three marks
        // have to be there.
        ASSERT_EQ(dlg->m_entries.size(), 3u);
    }
    std::string DllPath(const std::string& name) const { return (dir / "lib" / ("orvproc_" + name + ".dll")).string(); }
    // Keyed by grid row, so that two runs are matched row by row whatever the order of m_entries.
    // It expects one entry per row: a second one would replace the vectors but append its cells to
    // the first one's.
    std::map<int, Outputs> Collect() const
    {
        std::map<int, Outputs> out;
        for (const _PARAM_ENTRY* e : dlg->m_entries) {
            Outputs& o = out[e->nGridRow];
            o.param = e->param;
            o.backscatter = e->backscatter;
            o.error = e->error;
            o.lidarRatio = e->lidarRatio;
            for (int c = 0; c < dlg->m_recordTable.GetColumnCount(); ++c)
                o.cells.push_back(dlg->m_recordTable.GetItemText(e->nGridRow, c));
        }
        return out;
    }
    // Loads the library and processes the marked records, accepting no message from either step.
    // The old messages are cleared first, since a message from an earlier failure would fail the
    // check here. A failed ASSERT ends only this helper, and the calling test goes on.
    void ProcessWith(const std::string& path, int version)
    {
        prompter.messages.clear();
        LoadLib(path);
        ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
        Press("Process");
        ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
        for (const _PARAM_ENTRY* e : dlg->m_entries) {
            ASSERT_EQ(e->bProcessed, 1) << e->nGridRow;
            ASSERT_EQ(e->nVersion, version) << e->nGridRow;
        }
    }

    winetest::WineTestPrefix prefix;
};

TEST_F(DllWindowTest, TheKlettDllGivesTheRecordsOfTheKlettSharedObject)
{
    std::vector<std::string> log;
    LogSink before = SetLogSink([&](std::string_view l) { log.emplace_back(l); });
    const std::string klettDll = DllPath("klett");
    ProcessWith(klettDll, 3);
    ASSERT_TRUE(dlg->GetProcessingLibrary()->IsWindowsLibrary());
    EXPECT_EQ(dlg->GetProcessingLibrary()->Path(), klettDll);
    // Copied now, because processing with the shared object below writes its results into the same
    // entries.
    const std::map<int, Outputs> fromDll = Collect();
    // What the window shows after Process, and the log that names the DLL.
    const fs::path show = fs::path(ORV_BINARY_DIR) / "show";
    fs::create_directories(show);
    EXPECT_TRUE(dlg->grab().save(QString::fromStdString((show / "window-klett-dll.png").string())));
    // The sink holds a reference to the local log, so the earlier sink has to be back before the
    // test returns. Put back here, it also keeps the shared object's run out of the log.
    SetLogSink(std::move(before));
    bool named = false;
    for (const std::string& l : log)
        named = named || l.find(klettDll) != std::string::npos;
    EXPECT_TRUE(named) << "no log line names " << klettDll;
    {
        // Written even when the check above failed, as EXPECT_TRUE does not end the test; the log
        // then shows what was said instead.
        std::ofstream f(show / "window-klett-dll.log");
        for (const std::string& l : log)
            f << l << "\n";
    }

    ProcessWith(LibPath("klett"), 3);
    EXPECT_FALSE(dlg->GetProcessingLibrary()->IsWindowsLibrary());
    const std::map<int, Outputs> fromSo = Collect();
    // With equal sizes, and at() throwing for a row that is not there, both runs must have the
    // same set of rows.
    ASSERT_EQ(fromDll.size(), fromSo.size());
    for (const auto& [row, d] : fromDll) {
        SCOPED_TRACE(row);
        const Outputs& s = fromSo.at(row);
        // Flags have to be equal exactly; the computed numbers go through the comparisons of
        // SameOutputs.h.
        EXPECT_EQ(d.param.BadParameters, s.param.BadParameters);
        EXPECT_EQ(d.param.RetrievalFault, s.param.RetrievalFault);
        EXPECT_EQ(d.param.Calibrated, s.param.Calibrated);
        EXPECT_EQ(d.param.ColourFlag1, s.param.ColourFlag1);
        EXPECT_EQ(d.param.ColourFlag2, s.param.ColourFlag2);
        EXPECT_TRUE(orvtest::SameValue("Integral", d.param.Integral, s.param.Integral));
        EXPECT_TRUE(orvtest::SameValue("CalTau", d.param.CalTau, s.param.CalTau));
        EXPECT_TRUE(orvtest::SameProfile("backscatter", d.backscatter, s.backscatter));
        EXPECT_TRUE(orvtest::SameProfile("error", d.error, s.error));
        EXPECT_TRUE(orvtest::SameProfile("lidar ratio", d.lidarRatio, s.lidarRatio));
        // Two runs that computed nothing would agree as well, so the integral has to be positive.
        EXPECT_GT(d.param.Integral, 0.0);
        // The record table's rows, as printed.
        EXPECT_EQ(d.cells, s.cells);
    }
}

TEST_F(DllWindowTest, BadDllsEndWithTheirMessageAndTheWindowGoesOnWithASharedObject)
{
    struct Case {
        const char* file;
        const char* afterLoad; // the message of Load Lib, or null when it loads
        const char* afterProcess;
    };
    // A null afterLoad means that the DLL loads and the fault shows only in Process. For wide.dll
    // the load itself fails, so its afterProcess is not read.
    const Case cases[] = {
        {"crashes.dll", nullptr, "::FORT_DLL()"},
        {"wide.dll", "64-bit Windows DLL", nullptr},
    };
    // Both cases use the same window, one after the other, and each ends with a good run of the
    // Fernald shared object.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (dir / "lib" / c.file).string();
        prompter.messages.clear();
        LoadLib(path);
        if (c.afterLoad) {
            // In the second round the Fernald shared object was loaded just before, so this also
            // shows that a refused DLL does not leave the former library marked as loaded.
            EXPECT_FALSE(dlg->m_bLibLoaded);
            ASSERT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
            EXPECT_EQ(prompter.messages[0].caption, "Error");
            EXPECT_TRUE(LastBody().contains("Unable to load")) << LastBody().toStdString();
            EXPECT_TRUE(LastBody().contains("Error code: 193")) << LastBody().toStdString();
            EXPECT_TRUE(LastBody().contains(c.afterLoad)) << LastBody().toStdString();
        } else {
            ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
            Press("Process");
            EXPECT_TRUE(AllMessages().contains(QString::fromStdString("internal error in " + path + c.afterProcess)))
                << AllMessages().toStdString();
            // The crash must not leave a record marked as processed.
            for (const _PARAM_ENTRY* e : dlg->m_entries)
                EXPECT_EQ(e->bProcessed, 0);
        }
        ProcessWith(LibPath("fernald"), 2);
    }
}

TEST_F(DllWindowTest, ClosingTheWindowLeavesNoWineProcess)
{
    ProcessWith(DllPath("fernald"), 2);
    // Shows that the search does find processes while the DLL is loaded; otherwise the empty list
    // after Exit would prove nothing.
    EXPECT_FALSE(winetest::ProcessesInPrefix(prefix.Path()).empty());
    // Exit, agreeing to lose the unsaved results.
    prompter.questionAnswers.push_back(true);
    // The answer has to be queued before this, because the question is asked while the button
    // press is being handled.
    Press("Exit");
    EXPECT_EQ(dlg->GetProcessingLibrary(), nullptr);
    std::string left;
    // The processes are joined into one text, so that a failure prints which ones are left.
    for (const std::string& p : winetest::ProcessesInPrefix(prefix.Path()))
        left += p + "\n";
    EXPECT_EQ(left, "");
    EXPECT_TRUE(winetest::SharedFilesOfThisProcess().empty());
}

} // namespace
