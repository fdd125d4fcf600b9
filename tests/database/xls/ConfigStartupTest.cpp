// Start-up of the real main dialog with and without Config_ID.xls beside
// the program (a temporary program folder), prompts answered by a script.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ConfigStartupTest : public ProgramFolderTest {
protected:
    // Counts the recorded prompts with exactly this caption, so a test can tell one prompt from a
    // repeated one. Each comparison adds 0 or 1.
    int CountCaption(const QString& caption) const
    {
        int n = 0;
        for (const PromptMessage& m : prompter.messages)
            n += m.caption == caption;
        return n;
    }
};

TEST_F(ConfigStartupTest, MissingWorkbookShowsTheCriticalErrorOnceAndStartUpGoesOn)
{
    // a Config_ID.xls in the current directory does not count
    COrvDlg dlg;
    // Constructing the dialog is not enough; the workbook is looked for and the prompts appear
    // during this call.
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.IsConfigOk());
    // An assertion, because with no such message the loop below would check nothing and still
    // pass.
    ASSERT_EQ(CountCaption("Critical Error"), 1);
    for (const PromptMessage& m : prompter.messages)
        if (m.caption == "Critical Error") {
            EXPECT_TRUE(m.html.contains("Can't find Config_ID.xls file!")) << m.html.toStdString();
            EXPECT_TRUE(m.html.contains("Place this one into the current folder and restart programm."));
            // Only bits 4 to 7 of the style are compared, so the other bits may change without
            // failing the test.
            EXPECT_EQ(m.style & 0xF0u, 0x10u);
            EXPECT_EQ(m.extra, 5);
        }
    EXPECT_TRUE(dlg.m_configIds.isEmpty());
    EXPECT_EQ(dlg.ButtonCount(), 16);   // the rest of the start-up ran
}

TEST_F(ConfigStartupTest, SampleWorkbookListsItsStations)
{
    // The workbook must be in the program folder before the dialog starts up, since that is when
    // it is read.
    fs::copy_file(std::string(ORV_SOURCE_DIR) + "/samples/Config_ID.xls", dir / "Config_ID.xls");
    COrvDlg dlg;
    dlg.OnInitDialog();
    EXPECT_TRUE(dlg.IsConfigOk());
    EXPECT_EQ(dlg.m_configIds, (QStringList{"MS", "ZR"}));
    EXPECT_EQ(CountCaption("Critical Error"), 0);
    // The workbook stays open after start-up, not just long enough to list its stations.
    EXPECT_TRUE(dlg.m_configBook.IsOpen());
}

TEST_F(ConfigStartupTest, FileThatIsNoWorkbookShowsTheEngineTextOnce)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // dialog opens the file.
    std::ofstream(dir / "Config_ID.xls") << "this is not a workbook";
    COrvDlg dlg;
    dlg.OnInitDialog();
    EXPECT_FALSE(dlg.IsConfigOk());
    // The file exists, so the message about a missing one must not appear. The failure comes from
    // the reader instead and is recognised by its text below.
    EXPECT_EQ(CountCaption("Critical Error"), 0);
    int engine = 0;
    for (const PromptMessage& m : prompter.messages)
        engine += m.html.contains("not an Excel 97-2003 workbook");
    EXPECT_EQ(engine, 1);
    EXPECT_FALSE(dlg.m_configBook.IsOpen());
    // The same 16 buttons as without a workbook: a bad file doesn't stop the rest of the start-up
    // either.
    EXPECT_EQ(dlg.ButtonCount(), 16);
}

} // namespace
