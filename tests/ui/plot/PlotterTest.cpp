// The real plot window, offscreen: creation and layout, series, drawing
// (checked on grabbed pixels), mouse interaction with synthetic events, the
// sliders, the info bar and the notifications to the main window.
#include "PlotTestSupport.h"

#include "base/CIniEx.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include <QImage>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The QColor built from a pixel ignores its alpha and is opaque, so it compares equal to colours
// written as three channels.
QColor At(const QImage& img, int x, int y)
{
    return QColor(img.pixel(x, y));
}

// Gives each test its own program folder, prompter and main window. The plot is left empty here,
// because some tests need to watch its creation and others create it with MakePlot.
class PlotterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes that run at the same time from
        // sharing a plot.ini.
        dir = fs::temp_directory_path() /
              ("orv_plot_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier process with the same id could hold a plot.ini, whose
        // colours would then replace the defaults.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // This has to come before a plot is created, because the plot takes its colours from
        // plot.ini in the program folder.
        SetProgramFolderForTesting(dir.string());
        CPrompter::SetInstance(&prompter);
        // The window's constructor registers it as the plot owner and adds the frames 1029 and
        // 1025, which Create looks up by their identifiers. It must therefore exist before Create
        // is called.
        main = std::make_unique<CTestMainWindow>();
        main->show();
    }
    void TearDown() override
    {
        // The plot is a child widget of the main window. If the window went first, it would delete
        // the plot as its child and the unique_ptr would then delete it a second time.
        plot.reset();
        main.reset();
        CPrompter::SetInstance(nullptr);
        SetProgramFolderForTesting("");
        fs::remove_all(dir);
    }

    // The backscatter-style plot over frame 1029: info bar below, sliders,
    // bottom title. Bins 0..100, values -1..9, views equal to the data.
    CPlotter& MakePlot(int frameId = 1029, int infoBar = 2, bool sliders = true, const char* title = "bins")
    {
        // The assignment destroys a plot from an earlier call before Create runs, so tests can
        // call this in a loop and have one plot at a time over the frame.
        plot = std::make_unique<CPlotter>();
        EXPECT_TRUE(plot->Create(frameId, infoBar, sliders, title));
        // The second argument is the cursor's bin, so each plot starts with its cursor at bin 0,
        // the left end of the view.
        plot->SetXDataRange(PlotRangeInt(0, 100), 0);
        plot->SetYDataRange(PlotRangeReal(-1.0, 9.0));
        plot->SetXViewRange(PlotRangeInt(0, 100), true);
        plot->SetYViewRange(PlotRangeReal(-1.0, 9.0), true);
        // The setup posts notifications of its own. They are delivered here and then thrown away,
        // so a test starts with an empty list and sees just what it causes itself.
        main->Pump();
        main->Take();
        return *plot;
    }
    // A result series (drawn as stored, scale 1) with one value everywhere.
    void AddFlat(int id, double value, QColor colour, PlotRangeInt bins = PlotRangeInt(0, 100))
    {
        // Points are addressed by their index from the start of the range, not by bin: for bins 5
        // to 7 the loop writes the indices 0, 1 and 2.
        plot->AddSeries(id, bins, 7.5, colour);
        for (int i = 0; i <= bins.high - bins.low; ++i)
            plot->SetPointValue(id, i, value);
        // Values set so far are merely staged, and without the commit the series would be drawn
        // with its old values, which are zeros for a new one.
        plot->CommitSeries(id);
        plot->SetScale(1.0);
    }
    QImage Shot()
    {
        // Redraws before grabbing so that the picture shows the current state. The common 32-bit
        // format lets two shots be compared as whole images.
        plot->Redraw(false);
        return plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // Turns fractions of the plot rectangle into a widget position, dropping the fraction of a
    // pixel. In the plot from MakePlot, whose rectangle starts at (23, 23) and is 533 by 190,
    // (0.2, 0.5) becomes (23 + 106, 23 + 95) = (129, 118).
    QPoint Inside(double fx, double fy) const
    {
        const PlotRect& r = plot->PlotRectangle();
        return QPoint(r.left + static_cast<int>(fx * r.Width()), r.top + static_cast<int>(fy * r.Height()));
    }

    fs::path dir;
    CScriptedPrompter prompter;
    // Members are destroyed in reverse order, so the plot would go before the window, and the
    // window before the prompter, even without TearDown.
    std::unique_ptr<CTestMainWindow> main;
    std::unique_ptr<CPlotter> plot;
};
} // namespace

// ---- Creation and layout ----

TEST_F(PlotterTest, CreateLaysOutInfoBarSlidersButtonAndPlotRectangle)
{
    // MakePlot is not used because it pumps the event loop and discards the notifications, and the
    // one posted on creation is checked below.
    plot = std::make_unique<CPlotter>();
    ASSERT_TRUE(plot->Create(1029, 2, true, "bins"));
    // Frame 1029 is (10, 10)-(610, 310) in the main window.
    CPlotterInfoBar* bar = plot->InfoBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentWidget(), main.get());
    // The pieces are cut from the frame's edges: the bar takes the lowest 22 rows (310 - 22 =
    // 288), and the slider above it ends at 287, one row short of the bar. The vertical slider
    // takes the last 20 columns, and the plot ends at 589, one column before it.
    EXPECT_EQ(bar->geometry(), QRect(10, 288, 600, 22));
    EXPECT_EQ(bar->property("ctrlId").toInt(), 10001);
    EXPECT_TRUE(bar->IsCheckBox());
    EXPECT_EQ(bar->GetCheck(), 0);
    EXPECT_EQ(bar->GetIconId(), 137);
    EXPECT_EQ(bar->GetAlign(), 1);
    EXPECT_EQ(bar->GetShadeType(), 6);
    EXPECT_TRUE(bar->text().isEmpty());

    ASSERT_TRUE(plot->HSlider() && plot->VSlider() && plot->PrefButton());
    EXPECT_EQ(plot->HSlider()->geometry(), QRect(10, 267, 580, 20));
    EXPECT_EQ(plot->HSlider()->property("ctrlId").toInt(), 10002);
    EXPECT_FALSE(plot->HSlider()->GetVerticalMode());
    EXPECT_EQ(plot->VSlider()->geometry(), QRect(590, 10, 20, 256));
    EXPECT_EQ(plot->VSlider()->property("ctrlId").toInt(), 10003);
    EXPECT_TRUE(plot->VSlider()->GetVerticalMode());
    EXPECT_TRUE(plot->VSlider()->GetInvertedMode());
    EXPECT_EQ(plot->PrefButton()->geometry(), QRect(590, 267, 19, 19));
    EXPECT_EQ(plot->PrefButton()->property("ctrlId").toInt(), 10004);
    EXPECT_FALSE(plot->PrefButton()->isEnabled());
    EXPECT_EQ(plot->PrefButton()->GetShadeType(), 5);

    EXPECT_EQ(plot->parentWidget(), main.get());
    EXPECT_EQ(plot->geometry(), QRect(10, 10, 579, 256));
    const PlotRect f = plot->FrameRectangle(), r = plot->PlotRectangle();
    // The frame rectangle leaves out the three-pixel sunken edge: 579 - 3 = 576 and 256 - 3 = 253.
    // The plot rectangle lies another 20 pixels inside it on the left, top and right, and 40 at
    // the bottom, where the title goes.
    EXPECT_EQ(std::vector<int>({f.left, f.top, f.right, f.bottom}), std::vector<int>({3, 3, 576, 253}));
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({23, 23, 556, 213}));

    // The info bar's creation is posted with check state 0, not sent.
    EXPECT_TRUE(main->Codes(PN_INFO_BAR).empty());
    main->Pump();
    EXPECT_EQ(main->Codes(PN_INFO_BAR), (std::vector<NOTE>{{PN_INFO_BAR, 0, true}}));
}

TEST_F(PlotterTest, WithoutTitleOrChildrenThePlotFillsItsFrame)
{
    plot = std::make_unique<CPlotter>();
    ASSERT_TRUE(plot->Create(1025, 0, false, QString()));
    EXPECT_FALSE(plot->InfoBar());
    EXPECT_FALSE(plot->HSlider());
    EXPECT_FALSE(plot->PrefButton());
    EXPECT_EQ(plot->geometry(), QRect(10, 320, 600, 250));
    const PlotRect r = plot->PlotRectangle();
    // Without a title the bottom margin is 20 like the other three: 250 - 3 - 20 = 227.
    EXPECT_EQ(std::vector<int>({r.left, r.top, r.right, r.bottom}), std::vector<int>({23, 23, 577, 227}));
    // A posted notification would arrive only now, so the check for none has to follow the pump.
    main->Pump();
    EXPECT_TRUE(main->Codes(PN_INFO_BAR).empty());
}

TEST_F(PlotterTest, AMissingPlaceholderReportsTheFailure)
{
    // The main window has no frame with the identifier 4242, so Create has nothing to lay itself
    // out over. It must return false and report through the prompter, and the plotter must still
    // be destroyed normally at the end of the test.
    CPlotter p;
    EXPECT_FALSE(p.Create(4242, 2, true, "bins"));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].html, "Error creating Plotter!");
}

// ---- Colours in plot.ini ----

TEST_F(PlotterTest, ColoursComeFromPlotIniAndAreWrittenBackInFull)
{
    {
        // The inner block closes the stream, which writes the file out before the plot reads it.
        std::ofstream ini(dir / "plot.ini");
        ini << "[PLOTTER]\nRGB_00=255\nRGB_07=65280\n";
    }
    MakePlot();
    // Colours are stored as one decimal number with red in the low byte, then green, then blue.
    // 255 is therefore pure red and 65280 (255 x 256) pure green. The grid colour has no entry in
    // the file and takes the default 4286273, which is red 65, green 103 and blue 65.
    EXPECT_EQ(plot->Colour(CPlotter::CLR_FRAME), 255u);
    EXPECT_EQ(plot->Colour(CPlotter::CLR_GRID), 4286273u);
    const QImage img = Shot();
    EXPECT_EQ(At(img, 10, 10), QColor(255, 0, 0)); // frame fill, red in the low byte
    // The plot is destroyed before the file is read back, so its write is complete whether it
    // happens on creation or on destruction.
    plot.reset();

    CIniEx ini;
    ASSERT_TRUE(ini.Open((dir / "plot.ini").string()));
    // The position in this array is the number in the key. Entries 0 and 7 are the values from the
    // file, and the other six are defaults that had no entry before.
    const char* expected[8] = {"255", "4286273", "61680", "10025880", "15790320", "16777215", "0", "65280"};
    for (int i = 0; i < 8; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "RGB_%02d", i);
        EXPECT_EQ(ini.GetValue("PLOTTER", key, "missing"), expected[i]) << key;
    }
}

// ---- Series ----

TEST_F(PlotterTest, SeriesListOrderLookupAndStagedValues)
{
    MakePlot();
    // Series 5 starts at index 0, moves to 1 when identifier 0 goes in front of it, and 9 is
    // appended behind it.
    plot->AddSeries(5, PlotRangeInt(5, 7), 7.5, Qt::red);
    plot->AddSeries(0, PlotRangeInt(0, 3), 7.5, Qt::blue);
    plot->AddSeries(9, PlotRangeInt(0, 3), 7.5, Qt::green);
    EXPECT_EQ(plot->FindSeries(0), 0); // identifier 0 goes first: drawn last, on top
    EXPECT_EQ(plot->FindSeries(5), 1);
    EXPECT_EQ(plot->FindSeries(9), 2);
    EXPECT_EQ(plot->FindSeries(77), CPlotter::kAbsent);

    plot->RemoveSeries(77); // ignored
    EXPECT_EQ(plot->SeriesCount(), 3);

    // Staged values are drawn only after CommitSeries.
    plot->SetPointValue(5, 1, 4.5);
    // Two kinds of address meet here: index 1 of a series that starts at bin 5 is bin 6.
    // GetSeriesValue takes the bin and reads the committed values, while GetSeriesValues gives the
    // staged array by index.
    EXPECT_EQ(plot->GetSeriesValue(5, 6), 0.0);
    EXPECT_EQ(plot->GetSeriesValues(5)[1], 4.5);
    plot->CommitSeries(5);
    EXPECT_EQ(plot->GetSeriesValue(5, 6), 4.5);
    EXPECT_EQ(plot->GetSeriesBinRange(5), PlotRangeInt(5, 7));

    // Indices at or beyond the count and absent identifiers touch nothing.
    plot->SetPointValue(5, 3, 99.0);
    // The range 5 to 7 has three points, so index 3 is the first one past the end.
    plot->SetPointDivisor(5, 3, 99.0);
    plot->SetPointValue(5, -1, 99.0);
    plot->SetPointValue(77, 0, 1.0);
    plot->CommitSeries(77);
    plot->ShowSeries(77, Qt::red);
    plot->HideSeries(77);
    EXPECT_EQ(plot->GetSeriesValue(77, 0), 0.0);
    EXPECT_EQ(plot->GetSeriesValues(77), nullptr);
    EXPECT_EQ(plot->GetSeriesDivisors(77), nullptr);
    EXPECT_EQ(plot->GetSeriesBinRange(77), PlotRangeInt(-1, -1));
    // Bin 8 is just past the range and reads as 0.0, the same as a stored zero. A caller that must
    // tell them apart has to check the bin range first.
    EXPECT_EQ(plot->GetSeriesValue(5, 8), 0.0);
    EXPECT_EQ(std::vector<double>(plot->GetSeriesValues(5), plot->GetSeriesValues(5) + 3),
              (std::vector<double>{0.0, 4.5, 0.0}));

    plot->RemoveSeries(5);
    EXPECT_EQ(plot->FindSeries(5), CPlotter::kAbsent);
    // Removing a series moves the later ones down, here 9 from index 2 to 1, so an index from
    // FindSeries must not be kept across a removal.
    EXPECT_EQ(plot->FindSeries(9), 1);
    plot->RemoveAllSeries();
    EXPECT_EQ(plot->SeriesCount(), 0);
}

TEST_F(PlotterTest, ASeriesOverBinsFiveToSevenPaintsOnlyBetweenThem)
{
    MakePlot();
    // The view is wider than the series on both sides, so anything drawn before bin 5 or after bin
    // 7 would be visible. Bins lie about 53 pixels apart.
    plot->SetXViewRange(PlotRangeInt(0, 10), false);
    AddFlat(10001, 4.0, QColor(255, 0, 255), PlotRangeInt(5, 7));
    const QImage img = Shot();
    const CPlotMapping m = plot->Mapping();
    const int y = m.PixelY(4.0);
    const QColor magenta(255, 0, 255);
    for (int b : {5, 6, 7})
        EXPECT_EQ(At(img, m.PixelX(b), y), magenta) << b;
    // The start values lie beyond the image on either side, so a picture without any magenta fails
    // both checks below.
    int minX = 1 << 20, maxX = -1;
    for (int yy = 0; yy < img.height(); ++yy)
        for (int x = 0; x < img.width(); ++x)
            if (At(img, x, yy) == magenta) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
    EXPECT_EQ(minX, m.PixelX(5));
    EXPECT_EQ(maxX, m.PixelX(7));
}

TEST_F(PlotterTest, IdentifierZeroIsDrawnOnTop)
{
    MakePlot();
    // A result curve at 8.1 (scale 1) and a signal whose range-corrected
    // values are all 1 (value 1, divisor bin^2): normalised, it lies at
    // 0.9 x 9 = 8.1 as well. Added after the result curve, identifier 0 still
    // goes first in the list and is drawn last.
    AddFlat(10001, 8.1, QColor(255, 0, 0));
    plot->AddSeries(0, PlotRangeInt(0, 100), 0.0075, QColor(0, 0, 255));
    for (int i = 0; i <= 100; ++i) {
        plot->SetPointValue(0, i, 1.0);
        // At bin 50 the corrected value is 1 / 2500 x 2500 = 1. Bin 0 has the divisor 0 and gives
        // infinity times 0, which is undefined, so that point is left out of the curve.
        plot->SetPointDivisor(0, i, static_cast<double>(i) * i);
    }
    plot->CommitSeries(0);
    plot->SetNormalization(100);
    plot->SetScale(1.0);
    const QImage img = Shot();
    const CPlotMapping m = plot->Mapping();
    EXPECT_EQ(At(img, m.PixelX(50), m.PixelY(8.1)), QColor(0, 0, 255));
    // Drawing the signal set the plot's scale to its own: 1 / 8.1.
    EXPECT_DOUBLE_EQ(plot->GetScale(), 1.0 / 8.1);

    plot->HideSeries(0);
    // The signal left its own scale, 1 / 8.1, in the plot. With that scale the result curve would
    // come to 8.1 x 8.1 = 65.6 and be clamped to 9, away from the row that is read here.
    plot->SetScale(1.0);
    EXPECT_EQ(At(Shot(), m.PixelX(50), m.PixelY(8.1)), QColor(255, 0, 0));
}

// ---- Pixels: zero line, clipping, cursor ----

TEST_F(PlotterTest, ZeroLineIsDrawnOnlyWhenValueZeroIsInTheView)
{
    MakePlot();
    // Value 0 of (-1.5, 9) lies between two grid rows.
    plot->SetYViewRange(PlotRangeReal(-1.5, 9.0), false);
    // In the middle of the view, the cursor's line and box stay clear of the columns read below,
    // which are near the left and right edges.
    plot->SetCursorBin(50);
    const QColor frameFill = ColorFromRef(plot->Colour(CPlotter::CLR_FRAME));
    const QColor white(255, 255, 255);
    const PlotRect r = plot->PlotRectangle();
    // No series: no zero line.
    QImage img = Shot();
    const CPlotMapping m = plot->Mapping();
    const int y0 = m.ZeroLineY();
    EXPECT_EQ(y0, r.top + 163); // 9 / (10.5 / 190) = 162.9
    EXPECT_EQ(y0, m.PixelY(0.0));
    const int x = r.left + 10; // between grid columns
    EXPECT_EQ(At(img, x, y0), frameFill);

    AddFlat(10001, 5.0, QColor(255, 0, 0));
    img = Shot();
    EXPECT_EQ(At(img, x, y0), white);
    // The rows above and below keep the fill colour, so the line is exactly one pixel thick.
    EXPECT_EQ(At(img, x, y0 - 1), frameFill);
    EXPECT_EQ(At(img, x, y0 + 1), frameFill);
    EXPECT_EQ(At(img, r.left, y0), white);
    EXPECT_EQ(At(img, r.right - 1, y0), white);
    EXPECT_NE(At(img, r.right + 1, y0), white);

    // The series is still there, so the view alone decides now. The whole column is searched
    // because a zero line forced into the view would appear on an edge row.
    plot->SetYViewRange(PlotRangeReal(1.0, 9.0), false);
    img = Shot();
    for (int yy = r.top; yy <= r.bottom; ++yy)
        EXPECT_NE(At(img, x, yy), white) << yy;
}

TEST_F(PlotterTest, TheSunkenEdgeIsThreePixelsOfFourShades)
{
    // Outer ring: grey on the top and left, light grey on the bottom and
    // right (over the grey at the two far corners), white on the outermost
    // bottom row and right column; middle ring: dark grey on the top row
    // and left column, both stopping two pixels short of the far edge.
    const QRgb mid = qRgb(128, 128, 128), light = qRgb(227, 227, 227), dark = qRgb(64, 64, 64),
               white = qRgb(255, 255, 255);
    for (const int frameId : {1029, 1025}) { // the two placeholders' sizes
        SCOPED_TRACE(frameId);
        MakePlot(frameId, frameId == 1029 ? 2 : 0);
        const QImage img = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int w = img.width(), h = img.height();
        // With more than six pixels each way, the three-pixel edges on opposite sides cannot
        // overlap.
        ASSERT_GT(std::min(w, h), 6);
        // The order of the tests settles the corners. Pixel (w - 3, 1) satisfies both the dark and
        // the light condition and has to be dark, whereas (w - 2, 1) is past the end of the dark
        // row and is light. White comes first because the last row and column override the rest.
        const auto expected = [&](int x, int y) {
            if (y == h - 1 || x == w - 1)
                return white;
            if ((y == 1 && x >= 1 && x <= w - 3) || (x == 1 && y >= 1 && y <= h - 3))
                return dark;
            return (y >= h - 3 || x >= w - 3) ? light : mid;
        };
        // Wrong pixels are counted and checked once, so a shifted edge gives one failure instead
        // of hundreds.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x < 3 || y < 3 || x >= w - 3 || y >= h - 3) && img.pixel(x, y) != expected(x, y))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PlotterTest, NothingIsPaintedOutsideThePlotRectangle)
{
    // A shown series against the same series hidden: the zero line and the
    // cursor stay the same, so every pixel outside the plot rectangle must
    // be equal, whatever the values, divisors, scales and views.
    struct Case {
        // The identifier selects the kind of drawing. 10001 is drawn as its value over the plot's
        // scale, while 0 is range-corrected with its divisors and scaled by its own maximum. The
        // cases about divisors and normalization therefore use identifier 0.
        const char* name;
        int id;
        double value, divisor, scale;
        int normalization;
        PlotRangeInt xView;
        PlotRangeReal yView;
    } cases[] = {
        {"result above and below the view", 10001, 0.0, 1.0, 1.0, 50, {0, 100}, {2.0, 3.0}},
        {"zero scale", 10001, 5.0, 1.0, 0.0, 50, {0, 100}, {-1.0, 9.0}},
        {"zero divisors", 0, 5.0, 0.0, 1.0, 50, {0, 100}, {-1.0, 9.0}},
        {"normalization zero", 0, 5.0, 1.0, 1.0, 0, {0, 100}, {-1.0, 9.0}},
        {"infinite values", 10001, kInf, 1.0, 1.0, 50, {10, 20}, {-1.0, 9.0}},
        {"undefined values", 10001, kNaN, 1.0, 1.0, 50, {0, 100}, {-1.0, 9.0}},
        {"zero-width x view", 10001, 5.0, 1.0, 1.0, 50, {5, 5}, {-1.0, 9.0}},
        {"zero-height y view", 10001, 5.0, 1.0, 1.0, 50, {0, 100}, {2.0, 2.0}},
        {"deep zoom", 10001, 0.0, 1.0, 1.0, 50, {40, 41}, {0.5, 0.5000001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakePlot();
        const QColor colour(255, 0, 255);
        plot->AddSeries(c.id, PlotRangeInt(0, 100), 7.5, colour);
        // Odd bins get the case's value and even bins a huge negative one: 5 gives -6e6, and 0
        // gives -1e6. Infinite and undefined values are used for all bins as they are.
        for (int i = 0; i <= 100; ++i) {
            // Alternate the value with a large swing so lines cross the edges.
            plot->SetPointValue(c.id, i, i % 2 ? c.value : (std::isfinite(c.value) ? -c.value * 1e6 - 1e6 : c.value));
            plot->SetPointDivisor(c.id, i, c.divisor);
        }
        plot->CommitSeries(c.id);
        plot->SetNormalization(c.normalization);
        plot->SetXViewRange(c.xView, false);
        plot->SetYViewRange(c.yView, false);
        plot->SetCursorBin(50);
        plot->SetScale(c.scale);
        plot->HideSeries(c.id);
        const QImage hidden = Shot();
        plot->ShowSeries(c.id, colour);
        // Drawing identifier 0 replaces the plot's scale, so the case's scale is set again and
        // both pictures start from the same state.
        plot->SetScale(c.scale);
        const QImage shown = Shot();
        const PlotRect r = plot->PlotRectangle();
        int outside = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (!r.Contains(x, y) && shown.pixel(x, y) != hidden.pixel(x, y))
                    ++outside;
        EXPECT_EQ(outside, 0);
    }
}

TEST_F(PlotterTest, ClampedValuesAreDrawnOnTheEdgesOfTheDataRange)
{
    MakePlot();
    plot->AddSeries(10001, PlotRangeInt(0, 100), 7.5, QColor(255, 0, 255));
    // The view equals the data range, so values clamped to 9 and -1 fall on the outermost rows of
    // the plot rectangle. Those rows have to be inside the clip, or the curve would vanish. Bins
    // 30 and 80 are read because they lie well away from the jump at bin 50.
    for (int i = 0; i <= 100; ++i)
        plot->SetPointValue(10001, i, i < 50 ? 1e6 : -1e6);
    plot->CommitSeries(10001);
    plot->SetScale(1.0);
    const QImage img = Shot();
    const PlotRect r = plot->PlotRectangle();
    const CPlotMapping m = plot->Mapping();
    EXPECT_EQ(m.PixelY(9.0), r.top);
    EXPECT_EQ(m.PixelY(-1.0), r.bottom);
    EXPECT_EQ(At(img, m.PixelX(30), r.top), QColor(255, 0, 255));
    EXPECT_EQ(At(img, m.PixelX(80), r.bottom), QColor(255, 0, 255));
}

TEST_F(PlotterTest, CursorLineInvertsAndItsBoxFollowsIt)
{
    MakePlot();
    AddFlat(10001, 7.0, QColor(255, 0, 0));
    // The box shows the label text, which the main window supplies when it is asked for the
    // cursor's label. Without this pointer the request would go unanswered.
    main->labelPlot = plot.get();
    const PlotRect r = plot->PlotRectangle();
    const QColor fill = ColorFromRef(plot->Colour(CPlotter::CLR_FRAME));
    const QColor inverted(255 - fill.red(), 255 - fill.green(), 255 - fill.blue());
    const QColor white(255, 255, 255), black(0, 0, 0);

    // Inside the view: a centred box, an inverting line below it (bin 47
    // lies between grid columns).
    plot->SetCursorBin(47);
    QImage img = Shot();
    const CPlotMapping m = plot->Mapping();
    const int xc = m.PixelX(47);
    // Three rows above the bottom is well below the box, so the bare line over the fill is read
    // here.
    EXPECT_EQ(At(img, xc, r.bottom - 3), inverted);
    EXPECT_EQ(At(img, xc - 1, r.bottom - 3), fill);
    EXPECT_EQ(At(img, xc, m.PixelY(7.0)), QColor(0, 255, 255)); // the red curve, inverted
    // The box: white frame, black fill, around "50".
    int boxLeft = -1, boxRight = -1;
    // The box's upper frame lies on the top row of the plot rectangle, so the first and the last
    // white pixel of that row are its left and right edges.
    for (int x = r.left; x <= r.right; ++x)
        if (At(img, x, r.top) == white) {
            if (boxLeft < 0)
                boxLeft = x;
            boxRight = x;
        }
    ASSERT_GE(boxLeft, 0);
    // A box with an even number of columns has no middle column, so its centre may be off the
    // cursor's column by a fraction.
    EXPECT_NEAR((boxLeft + boxRight) / 2.0, xc, 1.0);
    EXPECT_EQ(At(img, boxLeft + 1, r.top + 1), black);
    EXPECT_EQ(main->Codes(PN_BSC_CURSOR).back(), (NOTE{PN_BSC_CURSOR, 47, false}));

    // Left of the view: the line is left of the plot rectangle, the box
    // stays at the plot's left edge.
    plot->SetXViewRange(PlotRangeInt(20, 100), false);
    plot->SetCursorBin(19);
    img = Shot();
    // One bin is 533 / 80 = 6.7 pixels wide in this view, so bin 19 lies at 23 - 7 = 16. That is
    // left of the plot rectangle but still inside the frame, which begins at 3, so the line is
    // drawn there.
    const int xl = plot->Mapping().PixelX(19);
    EXPECT_LT(xl, r.left);
    EXPECT_GE(xl, plot->FrameRectangle().left);
    EXPECT_EQ(At(img, xl, r.bottom - 3), inverted);
    EXPECT_EQ(At(img, r.left, r.top + 3), white);
    EXPECT_EQ(At(img, r.left - 1, r.top + 3), fill);

    // At the right end: the box ends at plot right.
    plot->SetCursorBin(100);
    img = Shot();
    EXPECT_EQ(At(img, r.right, r.top + 3), white);
    EXPECT_EQ(At(img, r.right + 1, r.top + 3), fill);
}

TEST_F(PlotterTest, LabelRequestsAreSentWithTickValuesAndTheCursorBin)
{
    MakePlot();
    main->labelPlot = plot.get();
    plot->SetXViewRange(PlotRangeInt(3, 57), false);
    AddFlat(10001, 1.0, Qt::red);
    plot->SetCursorBin(17);
    main->Take();
    // repaint() paints before it returns, without the event loop, so requests made while painting
    // are recorded as sent.
    plot->repaint();
    std::vector<intptr_t> ticks;
    for (const NOTE& n : main->notes) {
        if (n.code == PN_BSC_TICK_LABEL) {
            EXPECT_FALSE(n.posted);
            ticks.push_back(n.value);
        }
    }
    // floor(i x 54 / 10 + 3 + 0.5)
    EXPECT_EQ(ticks, (std::vector<intptr_t>{3, 8, 14, 19, 25, 30, 35, 41, 46, 52, 57}));
    EXPECT_EQ(main->Codes(PN_BSC_CURSOR), (std::vector<NOTE>{{PN_BSC_CURSOR, 17, false}}));
    // The cursor's label is requested last. Had a tick label come after it, the text would be that
    // tick's, for example "57".
    EXPECT_EQ(plot->GetLabelText(), "17");

    // The signal plot (frame 1025) uses its own codes.
    CPlotter sig;
    ASSERT_TRUE(sig.Create(1025, 0, true, "bins"));
    sig.SetXViewRange(PlotRangeInt(0, 10), false);
    main->labelPlot = &sig;
    main->Take();
    sig.repaint();
    EXPECT_EQ(main->Codes(PN_SIG_TICK_LABEL).size(), 11u);
    EXPECT_TRUE(main->Codes(PN_SIG_CURSOR).empty()); // no series: no cursor drawn
    // The second plot is destroyed at the end of this test while the main window lives on, so the
    // pointer to it must not stay behind.
    main->labelPlot = nullptr;
}

TEST_F(PlotterTest, MovingTheCursorDoesNotRebuildTheBackground)
{
    MakePlot();
    AddFlat(10001, 2.0, Qt::red);
    plot->repaint();
    // The first paint has already built the background, so an increase after this point comes from
    // the steps below.
    const int builds = plot->BackgroundBuildCount();
    const QImage before = plot->grab().toImage();
    plot->SetCursorBin(60);
    plot->repaint();
    Press(plot.get(), Inside(0.2, 0.5), Qt::RightButton);
    plot->repaint();
    Wheel(plot.get(), Inside(0.2, 0.5), 120);
    plot->repaint();
    EXPECT_EQ(plot->BackgroundBuildCount(), builds);
    // The cursor did move on the screen, which shows that the unchanged count is not due to the
    // paints being skipped.
    EXPECT_NE(plot->grab().toImage(), before);
    // A new view moves the grid and the tick labels, so this change does need one rebuild.
    plot->SetXViewRange(PlotRangeInt(0, 50), false);
    plot->repaint();
    EXPECT_EQ(plot->BackgroundBuildCount(), builds + 1);
}

TEST_F(PlotterTest, OnlyTheFirstAndTheLastSeriesRebuildTheBackground)
{
    // The background changes with the series only by the zero line, drawn
    // while there is a series.
    MakePlot();
    plot->repaint();
    int builds = plot->BackgroundBuildCount();
    // Serves as the reference for the plot without a series. The shot must not rebuild the
    // background either, since the next check allows a single build for everything up to there.
    const QImage empty = Shot();
    AddFlat(10001, 2.0, Qt::red);
    plot->repaint();
    EXPECT_EQ(plot->BackgroundBuildCount(), ++builds);
    AddFlat(10002, 4.0, Qt::green);
    AddFlat(0, 6.0, Qt::blue);
    // Two series are left, so the zero line is still wanted and the background stays valid.
    plot->RemoveSeries(10002);
    plot->repaint();
    EXPECT_EQ(plot->BackgroundBuildCount(), builds);
    // The same picture as one built from scratch.
    const QImage kept = Shot();
    plot->SetXViewRange(plot->GetXViewRange(), false); // marks the background dirty
    EXPECT_EQ(Shot(), kept);
    EXPECT_EQ(plot->BackgroundBuildCount(), ++builds);
    // Replacing the only series between two paints (what selecting another
    // record does) keeps the background and draws what a fresh one shows.
    plot->RemoveSeries(10001);
    plot->RemoveSeries(0);
    AddFlat(0, 3.0, Qt::blue);
    const QImage replaced = Shot();
    // The list was empty for a moment, but no paint happened in between. Passing through that
    // state must not cost a rebuild.
    EXPECT_EQ(plot->BackgroundBuildCount(), builds);
    plot->SetXViewRange(plot->GetXViewRange(), false);
    EXPECT_EQ(Shot(), replaced);
    EXPECT_EQ(plot->BackgroundBuildCount(), ++builds);
    // The last series gone, the zero line goes too; a series added after a
    // paint without series brings it back.
    plot->RemoveSeries(0);
    EXPECT_TRUE(plot->IsBackgroundDirty());
    EXPECT_EQ(Shot(), empty); // no zero line any more
    EXPECT_EQ(plot->BackgroundBuildCount(), ++builds);
    AddFlat(0, 3.0, Qt::blue);
    EXPECT_TRUE(plot->IsBackgroundDirty());
    EXPECT_EQ(Shot(), replaced);
    EXPECT_EQ(plot->BackgroundBuildCount(), ++builds);
}

// ---- Mouse ----

TEST_F(PlotterTest, BandZoomGivesTheSameViewInEitherDirection)
{
    MakePlot();
    const QPoint a = Inside(0.2, 0.3), b = Inside(0.6, 0.8);
    // The mapping is copied before the drag, because the release changes the view and later calls
    // to Mapping() would convert the same pixels to other bins.
    const CPlotMapping m = plot->Mapping();
    const PlotRangeInt xWant(m.BinAt(a.x()), m.BinAt(b.x()));
    // The rows run downwards, so the upper point a gives about 6 and the lower point b about 1.
    // The range puts its bounds in order, which also makes the direction of the drag irrelevant.
    const PlotRangeReal yWant(m.ValueAt(a.y()), m.ValueAt(b.y()));
    EXPECT_LT(xWant.low, xWant.high);

    const QImage before = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Press(plot.get(), a);
    // Stopping halfway makes the plot draw one band and then replace it. A leftover of the first
    // band would show in the comparison with the picture taken before.
    MoveHeld(plot.get(), (a + b) / 2);
    EXPECT_TRUE(plot->IsDragging());
    MoveHeld(plot.get(), b);
    // The band is a hollow rectangle that inverts what lies under it.
    const QImage during = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // One point lies on the left side of the band and the other five columns inside it, so a
    // filled band would fail the second check.
    const QPoint edge(a.x(), (a.y() + b.y()) / 2 + 1), inner(a.x() + 5, (a.y() + b.y()) / 2 + 1);
    const QColor under = At(before, edge.x(), edge.y());
    EXPECT_EQ(At(during, edge.x(), edge.y()), QColor(255 - under.red(), 255 - under.green(), 255 - under.blue()));
    EXPECT_EQ(At(during, inner.x(), inner.y()), At(before, inner.x(), inner.y()));
    Release(plot.get(), b);
    EXPECT_FALSE(plot->IsDragging());
    EXPECT_EQ(plot->GetXViewRange(), xWant);
    EXPECT_EQ(plot->GetYViewRange(), yWant);
    // Both view changes are posted, in this order.
    EXPECT_TRUE(main->notes.empty());
    main->Pump();
    // The plot has no series and so draws no cursor. A repaint during the pump can add only tick
    // label requests, and TakeChanges drops those.
    EXPECT_EQ(main->TakeChanges(), (std::vector<NOTE>{{PN_BSC_X_VIEW, 0, true}, {PN_BSC_Y_VIEW, 0, true}}));

    // The second drag must start from the full view, or the same pixels would stand for other
    // bins. The notifications of the reset are dropped before it begins.
    plot->ResetView();
    main->Pump();
    main->Take();
    Press(plot.get(), b);
    MoveHeld(plot.get(), a);
    Release(plot.get(), a);
    EXPECT_EQ(plot->GetXViewRange(), xWant);
    EXPECT_EQ(plot->GetYViewRange(), yWant);
}

TEST_F(PlotterTest, TheBandIsConfinedToThePlotRectangle)
{
    MakePlot();
    const PlotRect r = plot->PlotRectangle();
    Press(plot.get(), Inside(0.5, 0.5));
    MoveHeld(plot.get(), QPoint(r.right + 40, r.bottom + 40));
    Release(plot.get(), QPoint(r.right + 40, r.bottom + 40));
    // The release has already zoomed the plot, so the mapping of the full view is rebuilt by hand,
    // with 100 bins over the width and 10 value units over the height. A band cut off at the lower
    // right corner ends at bin 100 and value -1.
    const CPlotMapping m(r, PlotRangeInt(0, 100), PlotRangeReal(-1.0, 9.0), 100.0 / r.Width(), 10.0 / r.Height());
    EXPECT_EQ(plot->GetXViewRange(), PlotRangeInt(m.BinAt(Inside(0.5, 0.5).x()), 100));
    EXPECT_DOUBLE_EQ(plot->GetYViewRange().low, -1.0);

    // A press outside the rectangle starts nothing.
    main->Pump();
    main->Take();
    Press(plot.get(), QPoint(r.left - 5, r.top + 10));
    EXPECT_FALSE(plot->IsDragging());
    // The pointer now enters the rectangle with the button held. Since the press did not start a
    // drag, neither this move nor the release may zoom.
    MoveHeld(plot.get(), Inside(0.5, 0.5));
    Release(plot.get(), Inside(0.5, 0.5));
    main->Pump();
    EXPECT_TRUE(main->notes.empty());
}

TEST_F(PlotterTest, MovingWithTheButtonUpEndsTheDrag)
{
    MakePlot();
    Press(plot.get(), Inside(0.2, 0.2));
    // This is a move that reports no button held, as happens when the release went to another
    // window. The drag is dropped without a zoom, and the late release below must not revive it.
    MoveHeld(plot.get(), Inside(0.4, 0.4), Qt::NoButton);
    EXPECT_FALSE(plot->IsDragging());
    Release(plot.get(), Inside(0.6, 0.6));
    EXPECT_EQ(plot->GetXViewRange(), PlotRangeInt(0, 100));
}

TEST_F(PlotterTest, AClickWithoutMovementChangesNothingAndSendsNothing)
{
    MakePlot();
    Press(plot.get(), Inside(0.3, 0.3));
    // A band from a point to itself would give a view of zero width and height, so it has to be
    // ignored instead of applied.
    Release(plot.get(), Inside(0.3, 0.3));
    main->Pump();
    EXPECT_EQ(plot->GetXViewRange(), PlotRangeInt(0, 100));
    EXPECT_EQ(plot->GetYViewRange(), PlotRangeReal(-1.0, 9.0));
    EXPECT_TRUE(main->notes.empty());
}

TEST_F(PlotterTest, DoubleClickRestoresTheDataRangesAndNotifiesBothAxes)
{
    MakePlot();
    plot->SetXViewRange(PlotRangeInt(10, 20), false);
    plot->SetYViewRange(PlotRangeReal(2.0, 3.0), false);
    // The helper sends press, release, double click and release. Just two notifications may
    // result, so the plain clicks within the sequence must not post any of their own.
    DoubleClick(plot.get(), Inside(0.5, 0.5));
    EXPECT_EQ(plot->GetXViewRange(), PlotRangeInt(0, 100));
    EXPECT_EQ(plot->GetYViewRange(), PlotRangeReal(-1.0, 9.0));
    EXPECT_EQ(plot->HSlider()->property("ctrlId").toInt(), 10002);
    double lo, hi;
    plot->HSlider()->GetRange(lo, hi);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 100.0);
    main->Pump();
    EXPECT_EQ(main->TakeChanges(), (std::vector<NOTE>{{PN_BSC_X_VIEW, 0, true}, {PN_BSC_Y_VIEW, 0, true}}));
}

TEST_F(PlotterTest, RightButtonPlacesTheCursorAndSendsIt)
{
    MakePlot();
    plot->SetXViewRange(PlotRangeInt(20, 80), false);
    const PlotRect r = plot->PlotRectangle();
    // Each case starts at bin 50, so an expected 50 means that the cursor stayed where it was.
    // Beside the rectangle the nearer end of the view is taken at any height, while above or below
    // it, within its width, nothing moves.
    struct Case {
        QPoint at;
        int start, expected;
    } cases[] = {
        {QPoint(r.left - 10, r.top - 15), 50, 20},    // left of the rectangle, above it
        {QPoint(r.left - 1, r.bottom + 30), 50, 20},  // left, below
        {QPoint(r.right + 1, r.top + 5), 50, 80},     // right
        {QPoint(r.right + 15, r.bottom + 15), 50, 80},
        {QPoint(r.left + 100, r.top - 5), 50, 50},    // within the width, above: stays
        {QPoint(r.left + 100, r.bottom + 5), 50, 50}, // below: stays
        {QPoint(r.left, r.top), 50, 20},
        {QPoint(r.right, r.bottom), 50, 80},
    };
    for (const Case& c : cases) {
        plot->SetCursorBin(c.start);
        main->Take();
        Press(plot.get(), c.at, Qt::RightButton);
        EXPECT_EQ(plot->GetCursorBin(), c.expected) << c.at.x() << "," << c.at.y();
        // Cases that leave the cursor in place still expect a notification, so the owner hears of
        // each press.
        EXPECT_EQ(main->Take(), (std::vector<NOTE>{{PN_BSC_CURSOR, c.expected, false}}));
    }
    const QPoint mid(r.left + r.Width() / 2, r.top + 10);
    Press(plot.get(), mid, Qt::RightButton);
    // The middle is 266 pixels in, and 266 x 60 / 533 is 29.9, which rounds to 30 and gives bin 20
    // + 30 = 50.
    EXPECT_EQ(plot->GetCursorBin(), plot->Mapping().BinAt(mid.x()));
    EXPECT_EQ(plot->GetCursorBin(), 50);
}

TEST_F(PlotterTest, WheelStepsTheCursorWithinTheViewAndAlwaysNotifies)
{
    MakePlot();
    plot->SetXViewRange(PlotRangeInt(20, 80), false);
    const QPoint in = Inside(0.5, 0.5);
    // The cursor starts at the upper end of the view. The data goes on to bin 100, so staying at
    // 80 shows that the step is limited by the view and not by the data.
    plot->SetCursorBin(80);
    main->Take();
    Wheel(plot.get(), in, 120);
    EXPECT_EQ(plot->GetCursorBin(), 80);
    EXPECT_EQ(main->Take(), (std::vector<NOTE>{{PN_BSC_CURSOR, 80, false}}));
    Wheel(plot.get(), in, -120);
    EXPECT_EQ(plot->GetCursorBin(), 79);
    Wheel(plot.get(), in, 0); // zero counts as forward
    EXPECT_EQ(plot->GetCursorBin(), 80);
    plot->SetCursorBin(20);
    Wheel(plot.get(), in, -120);
    EXPECT_EQ(plot->GetCursorBin(), 20);
    main->Take();
    // The point (2, 2) is in the sunken edge. The cursor is at 20, the lower end, where a forward
    // step would be possible, so an unchanged bin shows that the position prevented it.
    Wheel(plot.get(), QPoint(2, 2), 120); // outside: no step, still a notification
    EXPECT_EQ(plot->GetCursorBin(), 20);
    EXPECT_EQ(main->Take(), (std::vector<NOTE>{{PN_BSC_CURSOR, 20, false}}));
}

// ---- Children ----

TEST_F(PlotterTest, InfoBarClicksPostOneThenZero)
{
    MakePlot();
    CPlotterInfoBar* bar = plot->InfoBar();
    ASSERT_TRUE(bar);
    QTest::mouseClick(bar, Qt::LeftButton);
    EXPECT_EQ(bar->GetCheck(), 1);
    EXPECT_TRUE(main->notes.empty()); // posted, not sent
    main->Pump();
    QTest::mouseClick(bar, Qt::LeftButton);
    main->Pump();
    // The value passed is the check state after the click, first 1 and then 0.
    EXPECT_EQ(main->TakeChanges(), (std::vector<NOTE>{{PN_INFO_BAR, 1, true}, {PN_INFO_BAR, 0, true}}));
    EXPECT_EQ(bar->GetCheck(), 0);
    plot->SetInfoText("Backscatter");
    EXPECT_EQ(bar->text(), "Backscatter");
}

TEST_F(PlotterTest, SlidersFollowTheRangesAndSetTheViewWhenReleased)
{
    MakePlot();
    CPlotterSlider* h = plot->HSlider();
    CPlotterSlider* v = plot->VSlider();
    double lo, hi;
    // GetMinMax gives the slider's limits, which follow the data range, and GetRange the selected
    // part, which follows the view.
    h->GetMinMax(lo, hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(0.0, 100.0));
    v->GetMinMax(lo, hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(-1.0, 9.0));
    plot->SetXViewRange(PlotRangeInt(10, 30), false);
    h->GetRange(lo, hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(10.0, 30.0));

    // Setting the sliders from code leaves the plot's view alone, which is still 10 to 30 until a
    // release has been processed.
    h->SetRange(20.4, 60.5);
    v->SetRange(0.5, 4.0);
    main->Take();
    // A release on the horizontal slider: the plot hears of it through a
    // posted message, then takes both sliders' ranges.
    Press(h, QPoint(100, 10));
    Release(h, QPoint(100, 10));
    EXPECT_EQ(plot->GetXViewRange(), PlotRangeInt(10, 30));
    main->Pump();
    // The horizontal ends are rounded to whole bins, 20.4 to 20 and 60.5 to 61, while the vertical
    // ones are taken as they are. The vertical slider counts too, although the release was on the
    // other one.
    EXPECT_EQ(plot->GetXViewRange(), PlotRangeInt(20, 61));
    EXPECT_EQ(plot->GetYViewRange(), PlotRangeReal(0.5, 4.0));
    EXPECT_EQ(main->TakeChanges(), (std::vector<NOTE>{{PN_BSC_X_VIEW, 0, true}, {PN_BSC_Y_VIEW, 0, true}}));
}

TEST_F(PlotterTest, DataRangesArePostedWithTheSharedCodes)
{
    MakePlot();
    // The second argument moves the cursor to bin 7 together with the new range.
    plot->SetXDataRange(PlotRangeInt(0, 400), 7);
    plot->SetYDataRange(PlotRangeReal(-1.0, 12.0));
    EXPECT_EQ(plot->GetCursorBin(), 7);
    EXPECT_TRUE(main->notes.empty());
    main->Pump();
    EXPECT_EQ(main->TakeChanges(), (std::vector<NOTE>{{PN_X_DATA, 0, true}, {PN_Y_DATA, 0, true}}));
    // With false the view setters post nothing, whereas the data range setters above have no such
    // argument and do post.
    plot->SetXViewRange(PlotRangeInt(0, 5), false);
    plot->SetYViewRange(PlotRangeReal(0.0, 5.0), false);
    main->Pump();
    EXPECT_TRUE(main->notes.empty());
}
