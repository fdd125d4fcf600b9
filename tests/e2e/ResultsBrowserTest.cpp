// The results browser on the month's results database while the window
// holds it: it opens (Ctrl+R), lists the saved profiles, filters them,
// overlays the selection and exports it; the window's Save DB goes on
// working, and Reload shows the new rows.
#include "tests/support/MainWindowTest.h"
#include "tests/support/QtWait.h"
#include "ui/CResultsBrowserDlg.h"
#include "ui/CResultsPlotView.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <fstream>

namespace {
class ResultsBrowserTest : public MainWindowTest {
protected:
    void ProcessAndSave(std::initializer_list<int> rows)
    {
        int n = 1;
        for (int r : rows)
            Mark(r, n++);
        Press("Process");
        Press("Save DB");
    }
    static int ShownRows(QTableWidget* t)
    {
        int n = 0;
        for (int r = 0; r < t->rowCount(); ++r)
            n += t->isRowHidden(r) ? 0 : 1;
        return n;
    }
};
} // namespace

TEST_F(ResultsBrowserTest, OpensListsOverlaysWhileTheWindowHoldsAndSavesOn)
{
    Load(Sample());
    LoadLib(LibPath("klett"));
    ASSERT_TRUE(dlg->m_bLibLoaded);
    ProcessAndSave({1, 2, 3}); // records 0 (532 nm), 1 (1064 nm), 2 (532 nm)
    ASSERT_TRUE(dlg->m_entries.empty()) << AllMessages().toStdString();
    const std::string results = dlg->m_resultsDb.GetPath();
    CDaoFile other;
    EXPECT_THROW(other.OpenFile(results), CDaoException) << "the window holds its results file";

    QTest::keyClick(dlg.get(), Qt::Key_R, Qt::ControlModifier);
    CResultsBrowserDlg* b = dlg->ResultsBrowser();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Profiles().size(), 3u) << b->StatusLabel()->text().toStdString();
    EXPECT_TRUE(b->StatusLabel()->text().contains("snapshot"));
    QTableWidget* t = b->Table();
    ASSERT_EQ(t->rowCount(), 3);
    EXPECT_EQ(t->horizontalHeaderItem(0)->text(), "Local");
    EXPECT_EQ(t->item(0, 1)->text(), "MS") << "Original: the station";
    EXPECT_EQ(t->item(0, 2)->text(), "2010-04-15");
    EXPECT_EQ(t->item(0, 3)->text(), "06:00:00");
    EXPECT_EQ(b->WavelengthBox()->count(), 3); // all, 532, 1064

    // Sorting by wavelength puts the 1064 nm profile last.
    t->sortItems(4, Qt::AscendingOrder);
    EXPECT_EQ(t->item(2, 4)->data(Qt::DisplayRole).toDouble(), 1064.0);

    // All three overlaid, each with its levels.
    t->selectAll();
    QApplication::processEvents();
    ASSERT_EQ(b->Selected().size(), 3u);
    EXPECT_EQ(b->Plot()->CurveCount(), 3);
    size_t levels = 0;
    for (const RESULTS_PROFILE* p : b->Selected()) {
        EXPECT_GT(p->Levels(), 100u);
        EXPECT_EQ(p->Levels(), p->error.size());
        levels += p->Levels();
    }
    EXPECT_GT(b->Plot()->XHigh(), b->Plot()->XLow());
    b->resize(1200, 700);
    QApplication::processEvents();
    if (const char* out = std::getenv("ORV_SHOT_DIR"))
        b->grab().save(QString(out) + "/results-browser-three-profiles.png");

    // The CSV of the selection: a header and one line a level.
    const std::string csv = (dir / "sel.csv").string();
    ASSERT_TRUE(b->ExportCsv(QString::fromStdString(csv)));
    std::ifstream in(csv);
    std::string line;
    size_t lines = 0;
    std::getline(in, line);
    EXPECT_EQ(line.rfind("local,original,date,time,lambda_nm", 0), 0u) << line;
    while (std::getline(in, line))
        ++lines;
    EXPECT_EQ(lines, levels);
    ASSERT_TRUE(b->ExportPng(QString::fromStdString((dir / "sel.png").string())));

    // Filters: the 1064 nm profile alone; a date the file holds; back to all.
    b->SetWavelengthFilter("1064");
    EXPECT_EQ(ShownRows(t), 1);
    ASSERT_EQ(b->Selected().size(), 1u);
    EXPECT_EQ(b->Selected()[0]->lambda, 1064.0f);
    EXPECT_EQ(b->Plot()->CurveCount(), 1);
    b->SetWavelengthFilter("");
    b->SetDateFilter("2010-04-15");
    EXPECT_EQ(ShownRows(t), 3);

    // The window saves on while the browser has read the file.
    ProcessAndSave({5});
    EXPECT_TRUE(dlg->m_entries.empty()) << AllMessages().toStdString();
    ASSERT_TRUE(b->Reload());
    EXPECT_EQ(b->Profiles().size(), 4u);
    EXPECT_EQ(t->rowCount(), 4);
}

TEST_F(ResultsBrowserTest, AnotherFileAndAFileThatIsNoResultsDatabase)
{
    const std::string raw = Sample();
    QTest::keyClick(dlg.get(), Qt::Key_R, Qt::ControlModifier);
    CResultsBrowserDlg* b = dlg->ResultsBrowser();
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->Profiles().empty()) << "a new month's file holds no profiles";
    prompter.fileAnswers.push_back(QString::fromStdString(raw));
    b->OnOpenOther();
    EXPECT_TRUE(b->Profiles().empty());
    EXPECT_EQ(b->Table()->rowCount(), 0);
    EXPECT_TRUE(b->StatusLabel()->text().startsWith("Cannot read:")) << b->StatusLabel()->text().toStdString();
}
