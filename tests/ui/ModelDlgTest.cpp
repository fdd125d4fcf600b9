// The atmosphere model choice dialog, offscreen, with its prompts answered
// from a script and a temporary program folder.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "base/ProgramFolder.h"
#include "retrieval/CAtm.h"
#include "ui/CModelDlg.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test builds a CAtm, opens a CModelDlg on it and drives the dialog with simulated mouse
// clicks, then checks both the controls and what reached the CAtm. The CAtm is the state the tests
// and the dialog share: it sets what the dialog opens with, and its mode changes only after an OK
// whose model loads. Prompts go through the fixture's prompter, which hands out queued file
// answers and records questions and messages, so an answer has to be queued before the click that
// asks for it. Messages pile up within a test, so later checks count on from earlier ones.
class ModelDlgTest : public ProgramFolderTest {
protected:
    // Icon 157 marks the chosen selector and 158 the other two, so {158, 158, 157} means that
    // selector 2 is chosen.
    static std::vector<int> Icons(const CModelDlg& dlg)
    {
        return {dlg.Selector(0)->GetIconId(), dlg.Selector(1)->GetIconId(), dlg.Selector(2)->GetIconId()};
    }
    // Serves as the custom model in one test and, copied under another name, as CIRA.xls in
    // another.
    const std::string sample = std::string(ORV_SOURCE_DIR) + "/samples/StandardAtmosphereModel.xls";
};

TEST_F(ModelDlgTest, OpensWithTheCurrentModeAndItsControls)
{
    CAtm atm;
    // Mode and path are set before the dialog is built, because the test expects it to open
    // showing them.
    atm.SetMode(CAtm::MODE_CUSTOM);
    atm.SetCustomPath("/some/model.xls");
    CModelDlg dlg(atm);
    EXPECT_EQ(dlg.GetSelection(), 2);
    EXPECT_EQ(Icons(dlg), (std::vector<int>{158, 158, 157}));
    EXPECT_EQ(dlg.Caption(0)->text(), "Standard Atmosphere");
    EXPECT_EQ(dlg.Caption(1)->text(), "CIRA");
    EXPECT_EQ(dlg.Caption(2)->text(), "Custom");
    EXPECT_EQ(dlg.Caption(0)->GetTextClr(), QColor(240, 240, 240));
    EXPECT_EQ(dlg.PathEdit()->toPlainText(), "/some/model.xls");
    EXPECT_EQ(dlg.BrowseButton()->GetIconId(), 160);
    EXPECT_EQ(dlg.OkButton()->GetIconId(), 136);
    EXPECT_EQ(dlg.CancelButton()->GetIconId(), 135);
    EXPECT_EQ(dlg.OkButton()->GetShadeType(), 8);
    EXPECT_EQ(dlg.OkButton()->GetHighlight(), 25);
    EXPECT_EQ(dlg.OkButton()->GetShadeColor(), QColor(55, 55, 255));
    for (int id = 1040; id <= 1047; ++id)
        EXPECT_NE(dlg.GetDlgItem(id), nullptr) << id;

    // a click moves the selection
    QTest::mouseClick(dlg.Selector(0), Qt::LeftButton);
    EXPECT_EQ(dlg.GetSelection(), 0);
    EXPECT_EQ(Icons(dlg), (std::vector<int>{157, 158, 158}));
    // Cancel changes nothing
    QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // The click on selector 0 moved only the dialog's own selection, so after Cancel the CAtm
    // still holds the custom mode.
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_CUSTOM);
}

TEST_F(ModelDlgTest, SwitchesToCustomWithTheSampleModelAndBackToStandard)
{
    CAtm atm;
    {
        // The inner scope destroys the dialog before the CAtm is checked, so mode, path and models
        // must have been stored in the CAtm itself.
        CModelDlg dlg(atm);
        // browse: the chosen path goes into the edit
        prompter.fileAnswers.push_back(QString::fromStdString(sample));
        QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
        ASSERT_EQ(prompter.fileAsks.size(), 1u);
        EXPECT_EQ(prompter.fileAsks[0].title, "Load Atmosphere Model");
        EXPECT_EQ(prompter.fileAsks[0].filter, "Model files (*.xls)");
        EXPECT_EQ(dlg.PathEdit()->toPlainText(), QString::fromStdString(sample));
        // Browsing has only filled in the path; the test picks the Custom selector itself before
        // pressing OK.
        QTest::mouseClick(dlg.Selector(2), Qt::LeftButton);
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_CUSTOM);
    EXPECT_EQ(atm.GetCustomPath(), sample);
    EXPECT_EQ(atm.GetModels().size(), 12u);
    EXPECT_TRUE(prompter.messages.empty());
    {
        // A second dialog on the same CAtm starts from the custom mode the first one left.
        CModelDlg dlg(atm);
        QTest::mouseClick(dlg.Selector(0), Qt::LeftButton);
        QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_STANDARD);
}

TEST_F(ModelDlgTest, BrowseAddsTheDefaultExtensionAndCancelKeepsThePath)
{
    CAtm atm;
    CModelDlg dlg(atm);
    prompter.fileAnswers.push_back("/data/models/winter");
    QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.PathEdit()->toPlainText(), "/data/models/winter.xls");
    // The only queued answer was used up by the first click, so this one gets none and the path
    // has to stay.
    QTest::mouseClick(dlg.BrowseButton(), Qt::LeftButton);   // cancelled
    EXPECT_EQ(dlg.PathEdit()->toPlainText(), "/data/models/winter.xls");
}

TEST_F(ModelDlgTest, MissingCiraFallsBackWithTheMainWindowsMessage)
{
    COrvDlg mainWindow;   // the main window shows the message
    CAtm atm;
    atm.SetMode(CAtm::MODE_STANDARD);
    CModelDlg dlg(atm);
    QTest::mouseClick(dlg.Selector(1), Qt::LeftButton);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_STANDARD);
    // The failed OK also moves the selection back, from 1 to 0, so the dialog again agrees with
    // the unchanged mode.
    EXPECT_EQ(dlg.GetSelection(), 0);
    EXPECT_EQ(Icons(dlg), (std::vector<int>{157, 158, 158}));
    ASSERT_EQ(prompter.messages.size(), 1u);
    const PromptMessage& m = prompter.messages[0];
    EXPECT_EQ(m.caption, "Error");
    const QString cira = QString::fromStdString(dir.string()) + "/CIRA.xls";
    EXPECT_TRUE(m.html.contains("Can't open file: " + cira)) << m.html.toStdString();
    EXPECT_TRUE(m.html.contains("Switched back to previous model.")) << m.html.toStdString();
    // The mask keeps bits 4 to 7 of the style, so other bits may differ without failing the test.
    EXPECT_EQ(m.style & 0xF0u, 0x10u);
    EXPECT_EQ(m.extra, 3);

    // a custom workbook that does not load: the previous mode stays too
    atm.SetMode(CAtm::MODE_STANDARD);
    // The same dialog is used again after its failed OK; the selection went back to 0, so Custom
    // has to be clicked anew.
    QTest::mouseClick(dlg.Selector(2), Qt::LeftButton);
    dlg.PathEdit()->setPlainText(QString::fromStdString(dir.string()) + "/nothing.xls");
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_STANDARD);
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_TRUE(prompter.messages[1].html.contains("nothing.xls"));

    // a workbook that reads but cannot be an atmosphere: the reason is shown
    const QString celsius =
        QString(ORV_BINARY_DIR) + "/obj/tests/retrieval/atm/fixtures/atm_broken_Celsius.xls";
    QTest::mouseClick(dlg.Selector(2), Qt::LeftButton);
    dlg.PathEdit()->setPlainText(celsius);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_STANDARD);
    ASSERT_EQ(prompter.messages.size(), 3u);
    EXPECT_TRUE(prompter.messages[2].html.contains("Sheet 'Celsius', row 2: temperature 15"))
        << prompter.messages[2].html.toStdString();
    EXPECT_TRUE(prompter.messages[2].html.contains("Switched back to previous model."));

    // with CIRA.xls beside the program, CIRA loads
    fs::copy_file(sample, dir / "CIRA.xls");
    // The dialog was built before CIRA.xls existed, so this passes only if the file is looked for
    // again on OK.
    QTest::mouseClick(dlg.Selector(1), Qt::LeftButton);
    QTest::mouseClick(dlg.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(atm.GetMode(), CAtm::MODE_CIRA);
}

} // namespace
