// The quicklook window opened from the real main window (offscreen) on a
// generated raw database with a layer in three records: Ctrl+K builds it
// without blocking the window, a click on the layer selects that record in
// the record table, a right click only moves the cursor, another channel
// reads the other records, bad colour limits are refused, and Export writes
// the picture.
#include "tests/support/MainWindowTest.h"
#include "tests/support/QtWait.h"
#include "ui/CQuicklookDlg.h"
#include "ui/CQuicklookView.h"

#include <QComboBox>
#include <chrono>
#include <filesystem>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <set>

namespace {

const std::set<int> kLayered = {8, 10, 12};

class QuicklookWindowTest : public MainWindowTest {
protected:
    std::string LayeredSample()
    {
        RAW_SAMPLE_OPTIONS o;
        o.records = 40;
        o.withRealSignals = false;
        o.shapeCounts = [](int record, int n1, std::vector<float>& counts) {
            if (kLayered.count(record))
                for (int b = 395; b <= 405; ++b)
                    counts[size_t(b - n1)] += 1000.0f;
        };
        return Sample(kSampleFileName, o);
    }
    CQuicklookDlg* OpenQuicklook()
    {
        QTest::keyClick(dlg.get(), Qt::Key_K, Qt::ControlModifier);
        CQuicklookDlg* q = dlg->Quicklook();
        if (!q)
            return nullptr;
        EXPECT_TRUE(q->IsBuilding() || q->Data()) << "the read runs on its own thread";
        (void)QTest::qWaitFor([&] { return !q->IsBuilding() && q->Data(); }, 20000);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(q));
        return q;
    }
    // The widget point inside record `record`'s column at height metres.
    static QPoint PointIn(CQuicklookDlg* q, int record, double height)
    {
        for (const QUICKLOOK_COLUMN& c : q->Data()->columns)
            if (c.record == record)
                return q->View()->PointOf(0.5 * (c.start + c.stop), height);
        return QPoint(-1, -1);
    }
};

} // namespace

TEST_F(QuicklookWindowTest, ClickOnTheLayerSelectsItsRecord)
{
    Load(LayeredSample());
    ASSERT_EQ(dlg->m_nSelRecord, 0);
    CQuicklookDlg* q = OpenQuicklook();
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->Data());
    EXPECT_EQ(q->ChannelBox()->count(), 2);
    EXPECT_EQ(q->ChannelBox()->currentText(), "532 nm, polar 1, PMT");
    EXPECT_EQ(q->Data()->columns.size(), 20u);
    EXPECT_TRUE(q->StatusLabel()->text().startsWith("20 records")) << q->StatusLabel()->text().toStdString();
    q->resize(900, 500);
    QApplication::processEvents();

    // The layer's colour at 3 km in record 12, not in record 14.
    const QImage shot = q->View()->grab().toImage();
    const QPoint in = PointIn(q, 12, 3000.0), beside = PointIn(q, 14, 3000.0);
    ASSERT_TRUE(q->View()->ImageRect().contains(in));
    const double low = q->View()->Low(), high = q->View()->High();
    EXPECT_EQ(shot.pixel(in), CQuicklookView::ColourOf(float(high * 2), low, high)) << "the layer saturates the scale";
    EXPECT_NE(shot.pixel(beside), shot.pixel(in));
    if (const char* out = std::getenv("ORV_SHOT_DIR"))
        shot.save(QString(out) + "/quicklook-layer.png");

    // A right click moves the cursor only.
    QTest::mouseClick(q->View(), Qt::RightButton, {}, in);
    QApplication::processEvents();
    EXPECT_EQ(q->View()->Cursor(), in);
    EXPECT_TRUE(q->CursorLabel()->text().contains("record 12")) << q->CursorLabel()->text().toStdString();
    EXPECT_TRUE(q->CursorLabel()->text().contains(" km")) << q->CursorLabel()->text().toStdString();
    EXPECT_EQ(dlg->m_nSelRecord, 0);

    // A left click selects the record in the main window's table, as a
    // click on its row does.
    QTest::mouseClick(q->View(), Qt::LeftButton, {}, in);
    ORV_TRY_EQ(dlg->m_nSelRecord, 12);
    EXPECT_EQ(dlg->m_nSelRow, 13);
    // A click in a pause between records selects nothing new.
    const QPoint pause = q->View()->PointOf(q->Data()->columns[7].stop + 4.0 / 1440.0, 1000.0);
    EXPECT_EQ(q->View()->RecordAt(pause), -1);
    QTest::mouseClick(q->View(), Qt::LeftButton, {}, pause);
    QApplication::processEvents();
    EXPECT_EQ(dlg->m_nSelRecord, 12);
}

TEST_F(QuicklookWindowTest, ChannelLimitsAndExport)
{
    Load(LayeredSample());
    CQuicklookDlg* q = OpenQuicklook();
    ASSERT_TRUE(q && q->Data());

    q->ChannelBox()->setCurrentIndex(1);
    (void)QTest::qWaitFor([&] { return !q->IsBuilding() && q->Data() && q->Data()->channel == 1; }, 20000);
    ASSERT_EQ(q->Data()->channel, 1);
    EXPECT_EQ(q->ChannelBox()->currentText(), "1064 nm, polar 0, APD");
    for (const QUICKLOOK_COLUMN& c : q->Data()->columns)
        EXPECT_EQ(c.record % 2, 1);

    // Limits: a scale from 0 or upside down is refused, a good one taken.
    const double low = q->View()->Low();
    for (const char* bad : {"0", "-5", "abc"}) {
        q->LowEdit()->setText(bad);
        emit q->LowEdit()->editingFinished();
        EXPECT_DOUBLE_EQ(q->View()->Low(), low) << bad;
        EXPECT_EQ(q->LowEdit()->text(), QString::asprintf("%.3g", low)) << bad;
    }
    q->LowEdit()->setText("1e3");
    q->HighEdit()->setText("1e9");
    emit q->HighEdit()->editingFinished();
    EXPECT_DOUBLE_EQ(q->View()->Low(), 1e3);
    EXPECT_DOUBLE_EQ(q->View()->High(), 1e9);

    const std::string png = (dir / "ql.png").string();
    prompter.saveAnswers.push_back(QString::fromStdString(png));
    q->OnExport();
    QImage saved(QString::fromStdString(png));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), q->View()->size());
    // A second export to the same file asks first; No leaves the file alone.
    const auto written = std::filesystem::last_write_time(png);
    prompter.saveAnswers.push_back(QString::fromStdString(png));
    prompter.questionAnswers.push_back(false);
    std::filesystem::last_write_time(png, written - std::chrono::hours(1));
    q->OnExport();
    ASSERT_EQ(prompter.questions.size(), 1u);
    EXPECT_TRUE(prompter.questions[0].contains("Replace ql.png?"));
    EXPECT_EQ(std::filesystem::last_write_time(png), written - std::chrono::hours(1));

    // The main window still holds its database: the record table reads on.
    Select(5);
    EXPECT_EQ(dlg->m_nSelRecord, 4);
}

TEST_F(QuicklookWindowTest, WithoutDatabaseSaysSo)
{
    QTest::keyClick(dlg.get(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(dlg->Quicklook());
    EXPECT_TRUE(LastBody().contains("No database is loaded.")) << LastBody().toStdString();
}
