#pragma once
// The real main window in a program folder of its own, as a user finds it:
// the sample Config_ID.xls, the library runner and the reference processing
// libraries beside it, every dialog answered by the scripted prompter. The
// helpers press buttons, type into cells and load files as a user does.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <memory>

class MainWindowTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        CopySample("Config_ID.xls");
        namespace fs = std::filesystem;
        const fs::path program(ORV_PROGRAM_DIR);
        fs::create_symlink(program / "orv-procrunner", dir / "orv-procrunner");
        fs::create_directories(dir / "lib");
        for (const char* name : {"orvproc_iteration", "orvproc_fernald", "orvproc_klett"})
            fs::create_symlink(program / "lib" / (std::string(name) + ".so"), dir / "lib" / (std::string(name) + ".so"));
        OpenWindow();
    }
    void TearDown() override
    {
        dlg.reset();
        ProgramFolderTest::TearDown();
    }
    void OpenWindow()
    {
        dlg = std::make_unique<COrvDlg>();
        dlg->OnInitDialog();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }

    std::string Sample(const std::string& name = kSampleFileName, const RAW_SAMPLE_OPTIONS& o = {})
    {
        const std::string path = (dir / name).string();
        WriteRawSample(path, o);
        return path;
    }
    // Clicks a command button by its caption.
    void Press(const char* caption)
    {
        for (int i = 0; i < dlg->ButtonCount(); ++i)
            if (dlg->CommandButton(i)->text() == caption) {
                QTest::mouseClick(dlg->CommandButton(i), Qt::LeftButton);
                QApplication::processEvents();
                return;
            }
        FAIL() << "no button " << caption;
    }
    void Load(const std::string& path)
    {
        prompter.fileAnswers.push_back(QString::fromStdString(path));
        Press("Load DB");
    }
    // name: iteration, fernald or klett.
    std::string LibPath(const std::string& name) const { return (dir / "lib" / ("orvproc_" + name + ".so")).string(); }
    void LoadLib(const std::string& path)
    {
        prompter.fileAnswers.push_back(QString::fromStdString(path));
        Press("Load Lib");
    }
    // Selects a row by clicking its first cell.
    void Select(int row)
    {
        dlg->m_recordTable.SelectCell(row, 0, true);
        QApplication::processEvents();
    }
    // Types text into a cell of the selected row through the grid's editor.
    void Type(int row, const QString& caption, const QString& text)
    {
        const int col = dlg->FindColumnByCaption(caption);
        ASSERT_GE(col, 0) << caption.toStdString();
        ASSERT_TRUE(dlg->m_recordTable.EditCell(row, col)) << caption.toStdString();
        QLineEdit* edit = dlg->m_recordTable.findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void Mark(int row, int number = 1)
    {
        Select(row);
        Type(row, "Mark", QString::number(number));
    }
    QString Cell(int row, const QString& caption) const
    {
        return dlg->m_recordTable.GetItemText(row, dlg->FindColumnByCaption(caption));
    }
    QString Label(int id) const { return dlg->GetDlgItemAs<QLabel>(id)->text(); }
    QString LastBody() const { return prompter.messages.empty() ? QString() : prompter.messages.back().html; }
    QString AllMessages() const
    {
        QString all;
        for (const PromptMessage& m : prompter.messages)
            all += m.caption + ": " + m.html + "\n";
        return all;
    }

    std::unique_ptr<COrvDlg> dlg;
};
