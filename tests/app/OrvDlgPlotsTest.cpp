// The main dialog's plots and statistics panel: the two plots created at
// start-up, their label answers, the statistics labels and lights, the
// colouring of the selected record's curves and the normalization trackbar.
#include "app/COrvDlg.h"
#include "tests/support/ProgramFolderTest.h"
#include "base/ProgramFolder.h"
#include "ui/CStatisticsFormat.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
class OrvDlgPlotsTest : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        dlg = std::make_unique<COrvDlg>();
        dlg->OnInitDialog();
        dlg->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        dlg.reset();
        ProgramFolderTest::TearDown();
    }
    CStaticCustom* Label(int id) const { return dlg->GetDlgItemAs<CStaticCustom>(id); }
    // A marked, processed record in grid row 3 with its two result curves.
    _PARAM_ENTRY* AddProcessedEntry()
    {
        auto* e = new _PARAM_ENTRY;
        e->nRecord = 2;
        e->nGridRow = 3;
        e->bProcessed = 1;
        dlg->m_entries.push_back(e);
        dlg->m_plotBackscatter.AddSeries(10003, PlotRangeInt(0, 50), 7.5, QColor(0, 200, 200));
        dlg->m_plotBackscatter.AddSeries(20003, PlotRangeInt(0, 50), 7.5, QColor(100, 0, 0));
        dlg->m_nSelRow = 3;
        dlg->m_nSelRecord = 2;
        return e;
    }
    QColor SeriesColour(int id) const
    {
        const CPlotter& p = dlg->m_plotBackscatter;
        return ColorFromRef(p.SeriesAt(p.FindSeries(id))->m_colour);
    }
    bool SeriesHidden(int id) const
    {
        const CPlotter& p = dlg->m_plotBackscatter;
        return p.SeriesAt(p.FindSeries(id))->m_bHidden;
    }

    std::unique_ptr<COrvDlg> dlg;
};
} // namespace

TEST_F(OrvDlgPlotsTest, BothPlotsAreCreatedOverTheirPlaceholders)
{
    CPlotter& sig = dlg->m_plotSignal;
    CPlotter& bsc = dlg->m_plotBackscatter;
    EXPECT_EQ(sig.FrameId(), 1025);
    EXPECT_EQ(bsc.FrameId(), 1029);
    EXPECT_EQ(sig.parentWidget(), dlg.get());
    EXPECT_EQ(bsc.parentWidget(), dlg.get());
    const QRect sigFrame = dlg->m_frameSignal->geometry();
    const QRect bscFrame = dlg->m_frameBackscatter->geometry();
    // The signal plot: sliders, no info bar; its window is the frame less
    // the slider strips.
    EXPECT_FALSE(sig.InfoBar());
    ASSERT_TRUE(sig.HSlider() && sig.VSlider());
    EXPECT_EQ(sig.geometry(), QRect(sigFrame.left(), sigFrame.top(), sigFrame.width() - 21, sigFrame.height() - 21));
    // The backscatter plot: the info bar along the bottom of its frame.
    ASSERT_TRUE(bsc.InfoBar());
    EXPECT_EQ(bsc.InfoBar()->geometry(),
              QRect(bscFrame.left(), bscFrame.bottom() + 1 - 22, bscFrame.width(), 22));
    EXPECT_EQ(bsc.geometry(),
              QRect(bscFrame.left(), bscFrame.top(), bscFrame.width() - 21, bscFrame.height() - 23 - 21));
    EXPECT_TRUE(sig.isVisible());
    EXPECT_TRUE(bsc.isVisible());
    // Both plots start with the trackbar's position.
    EXPECT_EQ(sig.GetNormalization(), dlg->NormalizationPosition());
    EXPECT_EQ(bsc.GetNormalization(), dlg->NormalizationPosition());
    EXPECT_TRUE(prompter.messages.empty() ||
                prompter.messages.back().html.indexOf("Error creating") < 0);
}

TEST_F(OrvDlgPlotsTest, WithoutADatabaseTheLabelRequestsAreLeftUnanswered)
{
    // The plots ask the dialog for every tick and cursor text; with no raw
    // database loaded the dialog ignores them and the texts stay empty, while
    // the plot itself still moves its cursor.
    CPlotter& sig = dlg->m_plotSignal;
    sig.SetXDataRange(PlotRangeInt(0, 1000), 0);
    sig.SetXViewRange(PlotRangeInt(0, 1000), false);
    sig.SetYViewRange(PlotRangeReal(-1, 9), false);
    sig.AddSeries(0, PlotRangeInt(0, 1000), 0.0075, Qt::yellow);
    const int builds = sig.BackgroundBuildCount();
    sig.repaint();
    EXPECT_EQ(sig.BackgroundBuildCount(), builds + 1); // the tick labels were asked for
    EXPECT_EQ(sig.GetLabelText(), "");

    CPlotter& bsc = dlg->m_plotBackscatter;
    bsc.SetXDataRange(PlotRangeInt(0, 1000), 0);
    bsc.SetXViewRange(PlotRangeInt(0, 1000), false);
    const PlotRect r = bsc.PlotRectangle();
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(r.right + 5, r.top + 5), QPointF(), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&bsc, &right);
    EXPECT_EQ(bsc.GetCursorBin(), 1000);
    EXPECT_EQ(bsc.GetLabelText(), "");
    EXPECT_EQ(sig.GetCursorBin(), 0); // the other plot follows only with a database
}

TEST_F(OrvDlgPlotsTest, StatisticsPanelShowsTheSelectedBlock)
{
    // An unmarked row: the current block, black calibrated values.
    dlg->m_nSelRow = 5;
    _PARAM& p = dlg->m_currentParams;
    p.Integral = 0.5;
    p.CalTau = 0.3;
    p.CalLidarRatio = 60.0;
    p.CalBackscatter = 1.5e-6;
    p.CTau = 0.25;
    p.CLR = 55.0;
    p.Calibrated = 1;
    p.ColourFlag1 = 1;
    p.RetrievalFault = 1;
    p.BadParameters = 0;
    dlg->UpdateStatisticsPanel();
    EXPECT_EQ(Label(IDC_VAL_INTEGRAL)->text(), "5.000e-01");
    EXPECT_EQ(Label(IDC_VAL_LIDAR_RATIO)->text(), "60.000");
    EXPECT_EQ(Label(IDC_VAL_REF_BACKSCATTERING)->text(), "1.500e-06");
    EXPECT_EQ(Label(IDC_VAL_OPTICAL_THICKNESS)->text(), "30.000");
    EXPECT_EQ(Label(IDC_VAL_DIVERGENCE)->text(), "0.2000");
    EXPECT_EQ(Label(IDC_VAL_DIVERGENCE)->GetTextClr(), QColor(200, 0, 0));
    EXPECT_EQ(Label(IDC_VAL_LIDAR_RATIO)->GetTextClr(), QColor(0, 0, 0));
    EXPECT_EQ(dlg->m_lightRetrievalFault->GetIconId(), 157);
    EXPECT_EQ(dlg->m_lightBadParams->GetIconId(), 158);

    // The same results in a marked, processed entry of the row: coloured.
    _PARAM_ENTRY* e = AddProcessedEntry();
    dlg->m_nSelRow = 3;
    e->param = p;
    e->param.CalTau = -1.0;
    e->param.p = 40.0;
    e->param.RetrievalFault = 0;
    dlg->UpdateStatisticsPanel();
    EXPECT_EQ(Label(IDC_VAL_LIDAR_RATIO)->text(), "N/A");
    EXPECT_EQ(Label(IDC_VAL_REF_BACKSCATTERING)->text(), "N/A");
    EXPECT_EQ(Label(IDC_VAL_DIVERGENCE)->text(), "N/A");
    EXPECT_EQ(Label(IDC_VAL_OPTICAL_THICKNESS)->text(), "20.000");
    EXPECT_EQ(Label(IDC_VAL_LIDAR_RATIO)->GetTextClr(), QColor(0, 200, 0));
    EXPECT_EQ(Label(IDC_VAL_REF_BACKSCATTERING)->GetTextClr(), QColor(200, 0, 0));
    EXPECT_EQ(dlg->m_lightRetrievalFault->GetIconId(), 158);
}

TEST_F(OrvDlgPlotsTest, SelectedCurvesAreHighlightedAndDimmed)
{
    _PARAM_ENTRY* e = AddProcessedEntry();
    dlg->HighlightSelectedSeries();
    EXPECT_EQ(SeriesColour(10003), QColor(245, 230, 40));
    EXPECT_EQ(SeriesColour(20003), QColor(200, 0, 0));
    EXPECT_FALSE(SeriesHidden(20003));
    dlg->DimSelectedSeries();
    EXPECT_EQ(SeriesColour(10003), QColor(0, 200, 200));
    EXPECT_EQ(SeriesColour(20003), QColor(100, 0, 0));

    // With the info bar checked the error curve is hidden instead.
    dlg->m_plotBackscatter.InfoBar()->SetCheck(1);
    dlg->HighlightSelectedSeries();
    EXPECT_EQ(SeriesColour(10003), QColor(245, 230, 40));
    EXPECT_TRUE(SeriesHidden(20003));

    // A record that is not processed, or no entry for the selected record:
    // nothing changes.
    dlg->DimSelectedSeries();
    e->bProcessed = 0;
    dlg->HighlightSelectedSeries();
    EXPECT_EQ(SeriesColour(10003), QColor(0, 200, 200));
    e->bProcessed = 1;
    dlg->m_nSelRecord = 9;
    dlg->HighlightSelectedSeries();
    EXPECT_EQ(SeriesColour(10003), QColor(0, 200, 200));
}

namespace {
// Where the trackbar's thumb is drawn.
QRect ThumbRect(QSlider* s)
{
    QStyleOptionSlider opt;
    opt.initFrom(s);
    opt.orientation = s->orientation();
    opt.minimum = s->minimum();
    opt.maximum = s->maximum();
    opt.sliderPosition = s->sliderPosition();
    opt.sliderValue = s->value();
    opt.tickPosition = s->tickPosition();
    opt.tickInterval = s->tickInterval();
    opt.pageStep = s->pageStep();
    opt.singleStep = s->singleStep();
    opt.upsideDown = s->invertedAppearance();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return s->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, s);
}
} // namespace

TEST_F(OrvDlgPlotsTest, EveryTrackbarChangeOfTheOperatorReachesBothPlots)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    QSlider* s = dlg->m_sliderNorm;
    ASSERT_EQ(s->value(), 50);
    ASSERT_EQ(dlg->m_plotSignal.GetNormalization(), 50);

    // A click in the groove right of the thumb moves it by a page.
    const QRect thumb = ThumbRect(s);
    QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(s->width() - 3, thumb.center().y()));
    QApplication::processEvents();
    ASSERT_EQ(s->value(), 60);
    EXPECT_EQ(dlg->m_plotSignal.GetNormalization(), 60);
    EXPECT_EQ(dlg->m_plotBackscatter.GetNormalization(), 60);

    // Keys.
    s->setFocus(Qt::TabFocusReason);
    QTest::keyClick(s, Qt::Key_Left);
    ASSERT_EQ(s->value(), 59);
    EXPECT_EQ(dlg->m_plotSignal.GetNormalization(), 59);
    EXPECT_EQ(dlg->m_plotBackscatter.GetNormalization(), 59);
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_EQ(dlg->m_plotBackscatter.GetNormalization(), 1);

    // A drag of the thumb: the plots hear of it when it is let go.
    s->setValue(50);
    const QRect t = ThumbRect(s);
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, t.center());
    for (int dx = 5; dx <= 25; dx += 5) {
        const QPoint p = t.center() + QPoint(dx, 0);
        QMouseEvent move(QEvent::MouseMove, p, s->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(s, &move);
    }
    const int dragged = s->value();
    ASSERT_GT(dragged, 50);
    EXPECT_EQ(dlg->m_plotSignal.GetNormalization(), 50); // not while dragging
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, t.center() + QPoint(25, 0));
    EXPECT_EQ(dlg->m_plotSignal.GetNormalization(), dragged);
    EXPECT_EQ(dlg->m_plotBackscatter.GetNormalization(), dragged);

    dlg->m_sliderNorm->setValue(75);
    EXPECT_EQ(dlg->OnNormalizationReleased(), 0);
    EXPECT_EQ(dlg->m_plotSignal.GetNormalization(), 75);
    EXPECT_FALSE(s->toolTip().isEmpty());
    EXPECT_FALSE(dlg->m_plotBackscatter.InfoBar()->toolTip().isEmpty());
}

TEST_F(OrvDlgPlotsTest, ArrowKeysMoveTheCursorOfTheFocusedPlot)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    for (CPlotter* plot : {&dlg->m_plotSignal, &dlg->m_plotBackscatter}) {
        plot->SetXDataRange(PlotRangeInt(0, 500), 0);
        plot->SetXViewRange(PlotRangeInt(100, 400), false);
        plot->SetCursorBin(200);
        plot->setFocus(Qt::MouseFocusReason);
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            int bin;
        } steps[] = {
            {Qt::Key_Right, Qt::NoModifier, 201}, {Qt::Key_Right, Qt::ShiftModifier, 211},
            {Qt::Key_Left, Qt::NoModifier, 210},  {Qt::Key_Left, Qt::ShiftModifier, 200},
        };
        for (const Step& st : steps) {
            QTest::keyClick(plot, st.key, st.mods);
            EXPECT_EQ(plot->GetCursorBin(), st.bin);
        }
        // The cursor stays within the view.
        plot->SetCursorBin(395);
        QTest::keyClick(plot, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(plot->GetCursorBin(), 400);
        plot->SetCursorBin(104);
        QTest::keyClick(plot, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(plot->GetCursorBin(), 100);
    }
}
