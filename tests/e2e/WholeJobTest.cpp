// The whole job from the screen, offscreen: every command of the panel in
// the order an operator uses them, each sub-dialog answered as a user would
// (by clicking its buttons), and the results file then read with mdbtools
// and mdb-reader. Every step must leave a mark on the window.
#include "tests/support/MainWindowTest.h"

#include "retrieval/ResultsRow.h"
#include "tests/database/jet/JetTestUtil.h"
#include "ui/CModelDlg.h"
#include "ui/CNotesDlg.h"
#include "ui/COrvAbout.h"
#include "ui/CPrmDlg.h"

#include <QTimer>

namespace {

using namespace jettest;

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

class WholeJobTest : public MainWindowTest {};

TEST_F(WholeJobTest, EveryCommandInTheOrderOfTheJob)
{
    const std::string results =
        (dir / (FormatResultsNameNow(dlg->m_managerLocation.toStdString(), dlg->m_executiveId) + ".mdb")).string();
    // Load DB.
    Load(Sample());
    ASSERT_EQ(dlg->windowTitle(), "Orvane - " + QString::fromStdString((dir / kSampleFileName).string()));
    ASSERT_GT(dlg->m_recordTable.GetRowCount(), 40);

    // Model: Custom with the model workbook, then OK.
    CopySample("StandardAtmosphereModel.xls");
    prompter.fileAnswers.push_back(QString::fromStdString((dir / "StandardAtmosphereModel.xls").string()));
    WhenShown<CModelDlg>([](CModelDlg* d) {
        QTest::mouseClick(d->BrowseButton(), Qt::LeftButton);
        QTest::mouseClick(d->Selector(2), Qt::LeftButton);
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    Press("Model");
    EXPECT_EQ(dlg->m_atm.GetMode(), 2);

    // Mark three records; the selected one gets notes.
    Mark(1, 1);
    Mark(3, 2);
    Mark(5, 3);
    ASSERT_EQ(dlg->m_entries.size(), 3u);
    WhenShown<CNotesDlg>([](CNotesDlg* d) {
        d->Editor()->setPlainText("clear sky");
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    Press("Notes");
    EXPECT_STREQ(dlg->FindEntryByRow(5)->notes, "clear sky");

    // Parameters: the first record's reference point.
    const _PARAM before = dlg->m_entries[0]->param;
    const int nr = before.Left + 200;
    WhenShown<CPrmDlg>([nr](CPrmDlg* d) {
        d->UpperGrid()->SetItemText(1, 1, QString::number(nr));
        QTest::mouseClick(d->OkButton(), Qt::LeftButton);
    });
    Press("Parameters");
    EXPECT_EQ(dlg->m_entries[0]->param.nr, nr);

    // CIMEL and Filter only check that a database is loaded.
    Press("CIMEL");
    Press("Filter");
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();

    // Shrink and Enlarge scale the signal plot and come back.
    const PlotRangeReal y = dlg->m_plotSignal.GetYDataRange();
    Press("Shrink");
    EXPECT_DOUBLE_EQ(dlg->m_plotSignal.GetYDataRange().high, y.high * 1.2);
    Press("Enlarge");
    EXPECT_NEAR(dlg->m_plotSignal.GetYDataRange().high, y.high, 1e-9 * std::abs(y.high));

    // Left, Right and Delimiter on the selected record (row 5) from the cursor.
    _PARAM& sel = dlg->FindEntryByRow(5)->param;
    dlg->m_plotSignal.SetCursorBin(sel.nr - 100);
    Press("Left");
    EXPECT_EQ(sel.Left, sel.nr - 100);
    dlg->m_plotSignal.SetCursorBin(sel.nr + 700);
    Press("Right");
    EXPECT_EQ(sel.Right, sel.nr + 700);
    dlg->m_plotSignal.SetCursorBin(sel.nr);
    Press("Delimiter");
    EXPECT_EQ(sel.PD, sel.nr);

    const int selLeft = sel.Left;

    // Load Lib, Process.
    LoadLib(LibPath("klett"));
    ASSERT_TRUE(dlg->m_bLibLoaded);
    Press("Process");
    EXPECT_EQ(dlg->UnsavedResultCount(), 3) << AllMessages().toStdString();

    // Save DB.
    Press("Save DB");
    EXPECT_TRUE(dlg->m_entries.empty());
    EXPECT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();

    // About, then Exit.
    WhenShown<COrvAbout>([](COrvAbout* d) { d->accept(); });
    Press("About");
    Press("Exit");
    EXPECT_FALSE(dlg->isVisible());
    dlg.reset();
    EXPECT_TRUE(std::filesystem::exists(dir / "prm.ini"));

    ORACLE_OR_SKIP(HaveMdbTools(), "mdbtools");
    ORACLE_OR_SKIP(HaveMdbReader(), "mdb-reader");
    const RunResult tools = MdbJsonExport(results, "Specific");
    const RunResult reader = MdbReaderExport(results, "Specific");
    ASSERT_EQ(tools.status, 0);
    ASSERT_EQ(reader.status, 0);
    const std::vector<CJson> t = ParseLines(tools.out), r = ParseLines(reader.out);
    ASSERT_EQ(t.size(), 3u);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(t[0].Find("SHORT_03")->number, nr);
    EXPECT_EQ(t[0].Find("TEXT_10")->text, "Custom");
    EXPECT_EQ(r[2].Find("MEMO_01")->text, "clear sky");
    EXPECT_EQ(t[2].Find("SHORT_01")->number, selLeft);
}

} // namespace
