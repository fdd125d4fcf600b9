// What the operator sees of the main window and its model dialog: the
// record table fills its width without a needless scroll bar and keeps
// filling it after edits, the splitter gives the table more rows, the
// headers explain their columns, the model dialog's captions read on a dark
// background and its path field shows the file's name, and a start-up error
// names its file once.
#include "retrieval/CAtm.h"
#include "tests/support/MainWindowTest.h"
#include "ui/CModelDlg.h"
#include "ui/kit/CPPMessageBox.h"
#include "ui/kit/CSplitterBar.h"

#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTextCursor>
#include <fstream>
#include <gtest/gtest.h>


// Waits for a condition while events are processed. (QTRY_* would return
// from the test without failing it: they report to QTest, not GoogleTest.)
#define ORV_WAIT(cond, ms) static_cast<void>(QTest::qWaitFor([&] { return bool(cond); }, ms))

namespace {
class MainWindowLookTest : public MainWindowTest {
protected:
    // A wide screen on which all the columns fit.
    void Reopen(const QRect& work)
    {
        dlg.reset();
        COrvDlg::SetWorkAreaForTesting(work);
        OpenWindow();
    }
    // The columns end exactly at the viewport's right edge.
    static void ExpectFillsWidth(const CGridCtrl& g, const char* when)
    {
        SCOPED_TRACE(when);
        QApplication::processEvents();
        EXPECT_FALSE(g.horizontalScrollBar()->isVisible());
        EXPECT_EQ(g.GetVirtualWidth(), g.viewport()->width() + g.verticalHeader()->width() -
                                            (g.verticalHeader()->isVisible() ? 0 : g.verticalHeader()->width()));
        int right = g.verticalHeader()->isVisible() ? g.verticalHeader()->width() : 0;
        for (int c = 1; c < g.GetColumnCount(); ++c)
            right += g.GetColumnWidth(c);
        EXPECT_EQ(right, g.width() - 2 * g.frameWidth() -
                             (g.verticalScrollBar()->isVisible() ? g.verticalScrollBar()->width() : 0));
    }
};

double Luminance(QRgb c)
{
    return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
}
} // namespace

TEST_F(MainWindowLookTest, TheRecordTableFillsItsWidthWithoutAHorizontalBar)
{
    Reopen(QRect(0, 0, 2600, 1000));
    RAW_SAMPLE_OPTIONS o;
    o.records = 50;
    o.withRealSignals = false;
    Load(Sample(kSampleFileName, o));
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    const CGridCtrl& g = dlg->m_recordTable;
    ASSERT_EQ(g.GetRowCount(), 51);
    ASSERT_TRUE(g.verticalScrollBar()->isVisible()); // fifty rows do not fit
    ExpectFillsWidth(g, "after loading");
    // Edits size the columns to their contents again; the last one still fills.
    Select(2);
    Type(2, "RG1", "3");
    ASSERT_EQ(Cell(2, "RG1"), "3");
    ExpectFillsWidth(g, "after an edit");
    Type(2, "Nonlinear", "0.123456789");
    ExpectFillsWidth(g, "after a wider text");
    // The window's size changes: the table follows.
    dlg->resize(2400, 1000);
    ORV_WAIT(dlg->width() == 2400, 5000);
    ASSERT_EQ(dlg->width(), 2400);
    ExpectFillsWidth(g, "after a resize");
}

TEST_F(MainWindowLookTest, TheSplitterShowsMoreRecordsAndTheHeadersExplainTheirColumns)
{
    RAW_SAMPLE_OPTIONS o;
    o.records = 50;
    o.withRealSignals = false;
    Load(Sample(kSampleFileName, o));
    ASSERT_TRUE(prompter.messages.empty()) << AllMessages().toStdString();
    CGridCtrl& g = dlg->m_recordTable;
    auto visibleRows = [&] {
        QApplication::processEvents();
        int n = 0;
        for (int r = 0; r < 50; ++r)
            if (g.rowViewportPosition(r) >= 0 && g.rowViewportPosition(r) + g.rowHeight(r) <= g.viewport()->height())
                ++n;
        return n;
    };
    const int before = visibleRows();
    EXPECT_LE(before, 8);
    dlg->SetTableHeight(dlg->TableHeight() + 400);
    EXPECT_GE(visibleRows(), before + 10);
    EXPECT_EQ(dlg->Splitter()->Line(), 60 + dlg->TableHeight());

    const auto tip = [&](const char* caption) {
        const int col = dlg->FindColumnByCaption(caption);
        return g.model()->headerData(col - 1, Qt::Horizontal, Qt::ToolTipRole).toString();
    };
    EXPECT_TRUE(tip("Step").contains("metres"));
    EXPECT_TRUE(tip("Lambda").contains("nm"));
    EXPECT_TRUE(tip("RG1").contains("half-width"));
    for (int c = 1; c < g.GetColumnCount(); ++c)
        EXPECT_FALSE(g.model()->headerData(c - 1, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty())
            << g.GetItemText(0, c).toStdString();
}

TEST_F(MainWindowLookTest, TheModelDialogReadsAndShowsTheFileName)
{
    CAtm atm;
    const std::string longPath =
        "/data/lidar/stations/observatory-north/atmosphere/climatology/2026/custom_model_july.xls";
    atm.SetCustomPath(longPath);
    CModelDlg model(atm, dlg.get());
    model.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&model));
    QApplication::processEvents();
    const QImage shot = model.grab().toImage();
    // The captions' light grey text lies on a dark background.
    for (int i = 0; i < 3; ++i) {
        CStaticCustom* c = model.Caption(i);
        const QRect r(c->mapTo(&model, QPoint(0, 0)), c->size());
        double darkest = 255, lightest = 0, sum = 0;
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const double l = Luminance(shot.pixel(x, y));
                darkest = std::min(darkest, l);
                lightest = std::max(lightest, l);
                sum += l;
                ++n;
            }
        EXPECT_LT(sum / n, 110) << "caption " << i << ": the background is light";
        EXPECT_GT(lightest, 200) << "caption " << i << ": no light text";
        EXPECT_EQ(c->GetTextClr(), QColor(240, 240, 240));
    }
    // The whole path is the text; the field shows its end.
    CEditCustom* edit = model.PathEdit();
    EXPECT_EQ(edit->toPlainText().toStdString(), longPath);
    ASSERT_GT(edit->horizontalScrollBar()->maximum(), 0) << "the path fits: the test shows nothing";
    EXPECT_EQ(edit->horizontalScrollBar()->value(), edit->horizontalScrollBar()->maximum());
    QTextCursor end = edit->textCursor();
    end.movePosition(QTextCursor::End);
    const QRect endRect = edit->cursorRect(end);
    // The end of the text is at the field's right edge, its start scrolled away.
    EXPECT_LE(endRect.left(), edit->viewport()->width()) << "the file name is cut off";
    EXPECT_GT(endRect.left(), edit->viewport()->width() * 3 / 4);
    QTextCursor start = edit->textCursor();
    start.movePosition(QTextCursor::Start);
    EXPECT_LT(edit->cursorRect(start).left(), 0);
    // The font is still the large bold serif one, and one line fits the field's height.
    EXPECT_NEAR(QFontMetrics(edit->font()).height(), 20, 2);
    EXPECT_EQ(edit->font().family(), "Times New Roman");
    EXPECT_TRUE(edit->font().bold());
    EXPECT_GE(edit->viewport()->height(), QFontMetrics(edit->font()).height() - 2);
    model.CancelButton()->click();
}

TEST_F(MainWindowLookTest, AStartUpErrorNamesItsFileOnce)
{
    // A Config_ID.xls that is no workbook, one cut in half and an empty one.
    const auto original = std::filesystem::path(ORV_SOURCE_DIR) / "samples" / "Config_ID.xls";
    std::string whole;
    {
        std::ifstream in(original, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string damaged[] = {std::string(4096, 'x'), whole.substr(0, whole.size() / 2),
                                   whole.substr(0, 1536), std::string()};
    const QString path = QString::fromStdString((dir / "Config_ID.xls").string());
    bool named = false;
    for (const std::string& bytes : damaged) {
        dlg.reset();
        std::filesystem::remove(dir / "Config_ID.xls");
        std::ofstream(dir / "Config_ID.xls", std::ios::binary) << bytes;
        prompter.messages.clear();
        OpenWindow();
        EXPECT_FALSE(prompter.messages.empty()) << bytes.size();
        for (const PromptMessage& m : prompter.messages) {
            if (m.html.contains("Config_ID.xls")) {
                named = true;
                EXPECT_LE(m.html.count("Config_ID.xls"), 1) << m.html.toStdString();
                // And as the box shows it.
                EXPECT_LE(CPPMessageBox(nullptr, m).RenderedText().count("Config_ID.xls"), 1);
            }
        }
    }
    EXPECT_TRUE(named);
    std::filesystem::copy_file(original, dir / "Config_ID.xls", std::filesystem::copy_options::overwrite_existing);
    dlg.reset();
    OpenWindow();

    // A damaged results database of the month.
    std::string results;
    for (const auto& f : std::filesystem::directory_iterator(dir))
        if (f.path().extension() == ".mdb")
            results = f.path().string();
    ASSERT_FALSE(results.empty());
    dlg.reset();
    std::ofstream(results, std::ios::binary | std::ios::trunc) << std::string(8192, 'y');
    prompter.messages.clear();
    OpenWindow();
    named = false;
    for (const PromptMessage& m : prompter.messages) {
        if (m.html.contains(".mdb")) {
            named = true;
            EXPECT_EQ(m.html.count(QString::fromStdString(results)), 1) << m.html.toStdString();
        }
    }
    EXPECT_TRUE(named);
}
