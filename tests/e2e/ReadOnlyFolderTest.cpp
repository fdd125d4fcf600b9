// The program in a program folder it cannot write: one clear message at
// start-up for the results database, the program usable, Save DB refused
// with a message, and at Exit one warning naming the prm.ini that could not
// be written.
//
// The folder must really be unwritable. As root a permission bit stops
// nothing, so the window runs in a child process of this same test program
// under an unprivileged user (setpriv), in a folder owned by root with mode
// 0755; as any other user the folder gets mode 0555. The child runs only the
// disabled test below, selected by a filter and told its folders through the
// environment.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "tests/support/RunCommand.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFolderVar = "ORV_READONLY_PROGRAM_FOLDER";
constexpr const char* kDataVar = "ORV_READONLY_DATA_FOLDER";

size_t CountContaining(const CScriptedPrompter& p, const QString& text)
{
    size_t n = 0;
    for (const PromptMessage& m : p.messages)
        n += m.html.contains(text) ? 1 : 0;
    return n;
}

std::string All(const CScriptedPrompter& p)
{
    std::string all;
    for (const PromptMessage& m : p.messages)
        all += (m.caption + ": " + m.html + "\n").toStdString();
    return all;
}

} // namespace

// Runs only inside the child (the parent test selects it by name).
TEST(DISABLED_ReadOnlyChild, Run)
{
    const char* folder = std::getenv(kFolderVar);
    const char* data = std::getenv(kDataVar);
    ASSERT_TRUE(folder && data) << "run by ReadOnlyProgramFolder only";
    const fs::path dir(folder);
    // The folder really cannot be written by this process.
    {
        const std::string probe = (dir / "probe.tmp").string();
        FILE* f = std::fopen(probe.c_str(), "w");
        const bool writable = f != nullptr;
        if (f)
            std::fclose(f);
        ASSERT_FALSE(writable) << dir << " is writable: the test would prove nothing";
    }
    SetProgramFolderForTesting(dir.string() + "/");
    CScriptedPrompter prompter;
    CPrompter::SetInstance(&prompter);
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1280, 800));
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        // Start-up: one clear message, about the results database.
        ASSERT_EQ(prompter.messages.size(), 1u) << All(prompter);
        EXPECT_EQ(prompter.messages[0].caption, "Error");
        EXPECT_TRUE(prompter.messages[0].html.contains("Can't open results database:")) << All(prompter);

        // The program is usable: a raw database from elsewhere loads.
        const std::string raw = (fs::path(data) / kSampleFileName).string();
        prompter.fileAnswers.push_back(QString::fromStdString(raw));
        for (int i = 0; i < dlg.ButtonCount(); ++i)
            if (dlg.CommandButton(i)->text() == "Load DB")
                QTest::mouseClick(dlg.CommandButton(i), Qt::LeftButton);
        ASSERT_EQ(dlg.m_recordTable.GetRowCount(), 51) << All(prompter);
        ASSERT_EQ(dlg.m_nSelRow, 1);
        // Mark record 0 through its cell, then Save DB: refused with a message.
        const int markCol = dlg.FindColumnByCaption("Mark");
        ASSERT_TRUE(dlg.m_recordTable.EditCell(1, markCol));
        QLineEdit* edit = dlg.m_recordTable.findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        edit->setText("1");
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        ASSERT_EQ(dlg.m_entries.size(), 1u);
        const size_t before = prompter.messages.size();
        for (int i = 0; i < dlg.ButtonCount(); ++i)
            if (dlg.CommandButton(i)->text() == "Save DB")
                QTest::mouseClick(dlg.CommandButton(i), Qt::LeftButton);
        ASSERT_EQ(prompter.messages.size(), before + 1) << All(prompter);
        EXPECT_TRUE(prompter.messages.back().html.contains("The results database is not open")) << All(prompter);
        EXPECT_EQ(dlg.m_entries.size(), 1u); // nothing was thrown away

        // Exit: the settings cannot be written; one warning names the file.
        dlg.m_sliderNorm->setValue(77);
        const size_t atExit = prompter.messages.size();
        dlg.reject();
        QApplication::processEvents();
        EXPECT_TRUE(dlg.SettingsWriteFailed());
        ASSERT_EQ(prompter.messages.size(), atExit + 1) << All(prompter);
        const PromptMessage& w = prompter.messages.back();
        EXPECT_EQ(w.caption, "Warning");
        EXPECT_TRUE(w.html.contains("Can't save settings:")) << w.html.toStdString();
        EXPECT_TRUE(w.html.contains(QString::fromStdString((dir / "prm.ini").string()))) << w.html.toStdString();
        EXPECT_EQ(CountContaining(prompter, "Can't save settings:"), 1u);
        EXPECT_FALSE(fs::exists(dir / "prm.ini"));
    }
    CPrompter::SetInstance(nullptr);
    SetProgramFolderForTesting("");
}

TEST(ReadOnlyProgramFolder, OneMessageAtStartUsableRefusedSaveAndAWarningAtExit)
{
    const fs::path base = fs::temp_directory_path() / ("orv_readonly_" + std::to_string(::getpid()));
    const fs::path folder = base / "program";
    const fs::path data = base / "data";
    fs::remove_all(base);
    fs::create_directories(folder);
    fs::create_directories(data);
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "samples" / "Config_ID.xls", folder / "Config_ID.xls");
    WriteRawSample((data / kSampleFileName).string(), RAW_SAMPLE_OPTIONS{});
    // The data folder is the child's to write (the engine's lock beside the
    // file); the program folder is not.
    ::chmod(base.c_str(), 0755);
    ::chmod(data.c_str(), 0777);
    ::chmod((data / kSampleFileName).c_str(), 0666);

    char self[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string command = std::string(kFolderVar) + "='" + folder.string() + "' " + kDataVar + "='" +
                          data.string() + "' QT_QPA_PLATFORM=offscreen ";
    if (::geteuid() == 0) {
        ::chmod(folder.c_str(), 0755); // root's folder: others may read, not write
        command = "env " + command + "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    } else {
        ::chmod(folder.c_str(), 0555);
        command = "env " + command;
    }
    command += std::string("'") + self + "' --gtest_also_run_disabled_tests --gtest_filter=DISABLED_ReadOnlyChild.Run 2>&1";
    const RunResult r = RunCommand(command);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.out;
    // The child really ran the test.
    EXPECT_NE(r.out.find("[       OK ] DISABLED_ReadOnlyChild.Run"), std::string::npos) << r.out;
    std::error_code ec;
    fs::remove_all(base, ec);
}
