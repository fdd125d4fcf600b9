// What the window says when a first-time user gets something wrong: a
// results database or a missing file given to Load DB, a file that is not a
// library given to Load Lib, a station without a configuration sheet,
// prm.ini values that are not numbers, a row that cannot be saved. Each
// message names the thing once and says what is wrong.
#include "tests/support/MainWindowTest.h"

#include "base/OrvLog.h"

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class OperatorMessagesTest : public MainWindowTest {
protected:
    size_t Count(const QString& text) const
    {
        size_t n = 0;
        for (const PromptMessage& m : prompter.messages)
            n += m.html.contains(text) ? 1 : 0;
        return n;
    }
    // Loads the sample and processes records 0 and 1 with the Fernald library.
    void LoadAndProcess()
    {
        Load(Sample());
        ASSERT_EQ(dlg->m_recordTable.GetRowCount(), 51) << AllMessages().toStdString();
        Mark(1, 1);
        Mark(2, 2);
        LoadLib(LibPath("fernald"));
        Press("Process");
        ASSERT_EQ(dlg->UnsavedResultCount(), 2) << AllMessages().toStdString();
        prompter.messages.clear();
    }
};

} // namespace

TEST_F(OperatorMessagesTest, LoadDbOfWhatIsNotARawDatabaseSaysWhatItIs)
{
    LoadAndProcess();
    // A results database (this program folder's own month file), renamed
    // like a raw one: it is said to be one, and the loaded database stays.
    const fs::path results = [&] {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".mdb" && e.path().filename().string().find('$') != std::string::npos)
                return e.path();
        return fs::path();
    }();
    ASSERT_FALSE(results.empty());
    const fs::path asRaw = dir / "MS1004#77.mdb";
    fs::copy_file(results, asRaw);
    // A text file; a file that is not there.
    const fs::path text = dir / "MS1004#99.mdb";
    std::ofstream(text) << "this is a text file, not a database\n";
    const fs::path missing = dir / "MS1004#00.mdb";

    const struct {
        fs::path file;
        const char* says;
        const char* notSaid;
    } cases[] = {
        {asRaw, "This is a results database (the rows Save DB appends), not a raw measurement database (??????#*.mdb).",
         "no column"},
        {text, "not an Access database", "results database"},
        {missing, "no such file", "results database"},
        {results, "This is a results database", "already in use"}, // the month's own, held by the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        prompter.messages.clear();
        Load(c.file.string());
        ASSERT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
        const QString body = LastBody();
        EXPECT_TRUE(body.contains("Can't open database file:")) << body.toStdString();
        EXPECT_TRUE(body.contains(c.says)) << body.toStdString();
        EXPECT_FALSE(body.contains(c.notSaid)) << body.toStdString();
        // The path once.
        const QString path = QString::fromStdString(c.file.string()).toHtmlEscaped();
        EXPECT_EQ(body.count(path), 1) << body.toStdString();
        // Nothing of the loaded database went.
        EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51);
        EXPECT_EQ(dlg->UnsavedResultCount(), 2);
        EXPECT_TRUE(dlg->windowTitle().endsWith(QString::fromStdString(kSampleFileName)));
    }
    // The same from the command line, with no database loaded before.
    dlg.reset();
    prompter.messages.clear();
    OpenWindow();
    dlg->OpenStartFile(QString::fromStdString(missing.string()));
    EXPECT_TRUE(LastBody().contains("no such file")) << AllMessages().toStdString();
}

TEST_F(OperatorMessagesTest, LoadLibOfAFileThatIsNotALibraryAddsWhyToTheLoadersMessage)
{
    const std::string notALibrary = (dir / "lib" / "notes.so").string();
    std::ofstream(notALibrary) << "these are notes, not a library\n";
    const std::string empty = (dir / "lib" / "empty.so").string();
    std::ofstream{empty};
    for (const std::string& path : {notALibrary, empty}) {
        SCOPED_TRACE(path);
        prompter.messages.clear();
        LoadLib(path);
        ASSERT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
        const PromptMessage& m = prompter.messages.back();
        EXPECT_EQ(m.caption, "Error");
        EXPECT_EQ(m.style & 0xF0u, 0x40u); // the loader's information icon
        EXPECT_TRUE(m.html.startsWith(QString("Unable to load %1. <br>Error code: 0<br>not a shared library (or DLL)")
                                          .arg(QString::fromStdString(path).toHtmlEscaped())))
            << m.html.toStdString();
        EXPECT_FALSE(dlg->m_bLibLoaded);
    }
    // A real library loads without a word.
    prompter.messages.clear();
    LoadLib(LibPath("klett"));
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    EXPECT_TRUE(dlg->m_bLibLoaded);
}

TEST_F(OperatorMessagesTest, AStationWithoutAConfigurationSheetIsWarnedOncePerLoad)
{
    std::vector<std::string> logged;
    const LogSink before = SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
    const std::string ar = Sample("AR1004#15.mdb");
    const std::string ms = Sample();
    struct Step {
        std::string file;
        size_t warnings; // warnings about a missing sheet so far
    } steps[] = {{ms, 0}, {ar, 1}, {ar, 2}, {ms, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.file);
        Load(s.file);
        EXPECT_EQ(dlg->m_recordTable.GetRowCount(), 51) << AllMessages().toStdString();
        EXPECT_EQ(Count("No configuration sheet:"), s.warnings) << AllMessages().toStdString();
    }
    SetLogSink(before);
    const QString book = QString::fromStdString((dir / "Config_ID.xls").string()).toHtmlEscaped();
    EXPECT_EQ(Count("Station AR has no sheet in " + book), 2u) << AllMessages().toStdString();
    size_t inLog = 0;
    for (const std::string& l : logged)
        inLog += l.find("Station AR has no sheet in " + (dir / "Config_ID.xls").string()) != std::string::npos;
    EXPECT_EQ(inLog, 2u);
}

TEST_F(OperatorMessagesTest, PrmIniValuesThatAreNotNumbersAreNamedInOneWarningAtStartUp)
{
    dlg.reset();
    prompter.messages.clear();
    std::ofstream(dir / "prm.ini") << "[LOCATION]\nexecutive_ID=99999999999\n[PARAMETERS]\np=abc\nnr=xyz\nteta=0.3sr\n";
    OpenWindow();
    ASSERT_EQ(Count("Settings not read:"), 1u) << AllMessages().toStdString();
    EXPECT_EQ(prompter.messages.size(), 1u) << AllMessages().toStdString();
    const QString body = LastBody();
    EXPECT_TRUE(body.contains("executive_ID=99999999999 (0001), p=abc (50.000000), nr=xyz (600)")) << body.toStdString();
    EXPECT_FALSE(body.contains("teta")) << body.toStdString();
    EXPECT_DOUBLE_EQ(dlg->DefaultParams().p, 50.0);
    EXPECT_EQ(dlg->DefaultParams().nr, 600);
    EXPECT_DOUBLE_EQ(dlg->DefaultParams().teta, 0.3);
    // The month's results database carries the default executive id.
    bool found = false;
    for (const auto& e : fs::directory_iterator(dir))
        found = found || e.path().filename().string().find("$0001.mdb") != std::string::npos;
    EXPECT_TRUE(found);
    // Exit writes the defaults back; the next start says nothing.
    dlg->reject();
    dlg.reset();
    CIniEx written;
    written.Open((dir / "prm.ini").string());
    EXPECT_EQ(written.GetValue("PARAMETERS", "p", ""), "50.000000");
    EXPECT_EQ(written.GetValue("PARAMETERS", "nr", ""), "600");
    prompter.messages.clear();
    OpenWindow();
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
}

TEST_F(OperatorMessagesTest, ARowThatCannotBeSavedIsNamedByItsRecordPositionOnce)
{
    LoadAndProcess();
    // The second processed record loses its lidar ratio profile: its row
    // fails the writer's checks.
    _PARAM_ENTRY* e = dlg->FindEntryByRow(2);
    ASSERT_NE(e, nullptr);
    e->lidarRatio.clear();
    Press("Save DB");
    ASSERT_EQ(Count("Can't save results:"), 1u) << AllMessages().toStdString();
    const QString body = LastBody();
    EXPECT_TRUE(body.contains("Record 1: the retrieval interval")) << body.toStdString();
    EXPECT_EQ(body.count("ecord"), 2) << body.toStdString(); // "Record 1:" and "records were saved"
    EXPECT_TRUE(body.contains("1 of 2 records were saved")) << body.toStdString();
}

TEST_F(OperatorMessagesTest, AStationsFileOverTheSizeCapIsSaidAtStartUp)
{
    dlg.reset();
    prompter.messages.clear();
    {
        std::ofstream out(dir / "stations.ini", std::ios::binary);
        out << "[STATIONS]\nar=Arvale, Norland\n";
        const std::string filler = "; " + std::string(1000, 'x') + "\n";
        for (size_t written = 0; written <= CIniEx::kMaxFileSize; written += filler.size())
            out << filler;
        out << "zz=Beyond the cap, Nowhere\n";
    }
    OpenWindow();
    ASSERT_EQ(Count("Settings file not read whole:"), 1u) << AllMessages().toStdString();
    EXPECT_TRUE(LastBody().contains(QString::fromStdString((dir / "stations.ini").string()).toHtmlEscaped()));
    EXPECT_TRUE(LastBody().contains("larger than 16 MB"));
    // What lies within the cap is read; what lies beyond it is not.
    EXPECT_EQ(dlg->m_stations.GetName("ar"), "Arvale, Norland");
    EXPECT_EQ(dlg->m_stations.GetName("zz"), "Unknown");
}
