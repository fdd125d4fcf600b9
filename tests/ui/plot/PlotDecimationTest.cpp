// Dense series are drawn as one span per pixel column: the picture must be
// the full polyline's to within one row at every column, for every kind of
// series; where a column holds less than one point nothing is decimated and
// the pictures are equal. A cursor move repaints only its strips, and what
// the window shows afterwards equals a picture composed from scratch.
#include "PlotTestSupport.h"

#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include <QImage>
#include <QScreen>
#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kBins = 2000;

double Noise(int i, unsigned seed)
{
    unsigned h = static_cast<unsigned>(i) * 2654435761u ^ seed * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h % 10000) / 10000.0 - 0.5;
}

struct SeriesCase {
    const char* name;
    double (*value)(int bin);
    PlotRangeInt xView; // the bins shown
    bool decimated;     // whether columns hold several points
};

const SeriesCase kCases[] = {
    {"noisy", [](int i) { return 4.0 + 6.0 * Noise(i, 1); }, PlotRangeInt(0, kBins - 1), true},
    {"spiky", [](int i) { return i % 97 == 0 ? 8.5 : (i % 61 == 0 ? -0.5 : 1.0 + 0.05 * Noise(i, 2)); },
     PlotRangeInt(0, kBins - 1), true},
    {"constant", [](int) { return 3.25; }, PlotRangeInt(0, kBins - 1), true},
    {"beyond the data range", [](int i) { return 20.0 * Noise(i, 3); }, PlotRangeInt(0, kBins - 1), true},
    {"NaN gaps", [](int i) { return (i / 50) % 3 == 1 || i % 17 == 0 ? kNaN : 4.0 + 4.0 * Noise(i, 4); },
     PlotRangeInt(0, kBins - 1), true},
    {"zoomed in", [](int i) { return 4.0 + 6.0 * Noise(i, 5); }, PlotRangeInt(1000, 1150), false},
};

class PlotDecimationTest : public ::testing::TestWithParam<SeriesCase> {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orv_plot_dec_" + std::to_string(::getpid()) + "_" +
                                           std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(dir);
        fs::create_directories(dir);
        SetProgramFolderForTesting(dir.string());
        CPrompter::SetInstance(&prompter);
        main = std::make_unique<CTestMainWindow>();
        main->show();
        plot = std::make_unique<CPlotter>();
        ASSERT_TRUE(plot->Create(1029, 0, false, "bins"));
        main->labelPlot = plot.get();
        plot->SetXDataRange(PlotRangeInt(0, kBins - 1), 0);
        plot->SetYDataRange(PlotRangeReal(-1.0, 9.0));
        plot->SetXViewRange(PlotRangeInt(0, kBins - 1), false);
        plot->SetYViewRange(PlotRangeReal(-1.0, 9.0), false);
    }
    void TearDown() override
    {
        plot.reset();
        main.reset();
        CPrompter::SetInstance(nullptr);
        SetProgramFolderForTesting("");
        fs::remove_all(dir);
    }
    void AddSeries(int id, double (*value)(int), QColor colour)
    {
        plot->AddSeries(id, PlotRangeInt(0, kBins - 1), 7.5, colour);
        for (int i = 0; i < kBins; ++i)
            plot->SetPointValue(id, i, value(i));
        plot->CommitSeries(id);
        plot->SetScale(1.0);
    }
    QImage Shot(bool decimate)
    {
        plot->SetDecimation(decimate);
        plot->Redraw(false);
        return plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    fs::path dir;
    CScriptedPrompter prompter;
    std::unique_ptr<CTestMainWindow> main;
    std::unique_ptr<CPlotter> plot;
};

// Rows of column x inside the plot rectangle drawn in the colour.
std::vector<int> Rows(const QImage& img, int x, const PlotRect& r, QRgb colour)
{
    std::vector<int> rows;
    for (int y = r.top; y <= r.bottom; ++y)
        if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
            rows.push_back(y);
    return rows;
}

// Whether every row of a lies within one row of some row of b.
bool Near(const std::vector<int>& a, const std::vector<int>& b)
{
    for (int y : a) {
        bool found = false;
        for (int z : b)
            found = found || std::abs(y - z) <= 1;
        if (!found)
            return false;
    }
    return true;
}
} // namespace

TEST_P(PlotDecimationTest, SpansMatchTheFullPolylineWithinOneRowAtEveryColumn)
{
    const SeriesCase& c = GetParam();
    const QColor colour(255, 0, 255);
    AddSeries(10001, c.value, colour);
    plot->SetXViewRange(c.xView, false);
    plot->SetCursorBin(-100000); // the cursor line stays out of the plot rectangle
    const QImage spans = Shot(true);
    const QImage full = Shot(false);
    const PlotRect r = plot->PlotRectangle();
    // Below the cursor box (drawn the same in both pictures).
    PlotRect below = r;
    below.top += QFontMetrics(QGuiApplication::font()).height() + 3;

    if (!c.decimated) {
        EXPECT_EQ(spans, full) << c.name;
        return;
    }
    // Every pixel of either picture lies within one pixel of the other's
    // line: in its own column or the next one, one row up or down at most
    // (the line-drawing routine may give the rows of a steep join to either
    // column, and leaves the last pixel of a polyline out).
    std::vector<std::vector<int>> a, b;
    for (int x = r.left; x <= r.right; ++x) {
        a.push_back(Rows(spans, x, below, colour.rgb()));
        b.push_back(Rows(full, x, below, colour.rgb()));
    }
    const auto nearAt = [&](const std::vector<std::vector<int>>& from, const std::vector<std::vector<int>>& to,
                            size_t k) {
        for (int y : from[k]) {
            bool found = false;
            for (size_t j = k == 0 ? 0 : k - 1; j <= std::min(k + 1, to.size() - 1) && !found; ++j)
                found = Near({y}, to[j]);
            if (!found)
                return false;
        }
        return true;
    };
    int litColumns = 0, sameColumns = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_TRUE(nearAt(a, b, k)) << c.name << ": a span pixel of column " << r.left + int(k) << " is off the line";
        EXPECT_TRUE(nearAt(b, a, k)) << c.name << ": a line pixel of column " << r.left + int(k) << " is missing";
        litColumns += !b[k].empty();
        sameColumns += a[k] == b[k];
    }
    EXPECT_GT(litColumns, r.Width() / 3) << c.name;
    EXPECT_GT(sameColumns, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Series, PlotDecimationTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SeriesCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

class PlotCursorStripTest : public PlotDecimationTest {};

TEST_F(PlotCursorStripTest, CursorMovesRepaintOnlyTheCursorAndLeaveTheFullPicture)
{
    AddSeries(10001, kCases[0].value, QColor(255, 0, 255));
    AddSeries(10002, kCases[1].value, QColor(0, 255, 0));
    plot->SetCursorBin(300);
    plot->repaint();
    main->Pump();
    const int series = plot->SeriesDrawCount();
    const int builds = plot->BackgroundBuildCount();
    const int moves = plot->CursorMoveCount();
    for (int bin : {10, 1999, 700, 701, 1500, 0, -50, 2500, 1234}) {
        plot->SetCursorBin(bin);
        main->Pump(); // the window repaints what changed
    }
    EXPECT_EQ(plot->SeriesDrawCount(), series);
    EXPECT_EQ(plot->BackgroundBuildCount(), builds);
    EXPECT_EQ(plot->CursorMoveCount(), moves + 9);

    // What the window shows now against a picture composed afresh with the
    // cursor at the same bin.
    QImage shown = main->screen()->grabWindow(main->winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = plot->mapTo(main.get(), QPoint(0, 0));
    shown = shown.copy(QRect(at, plot->size()));
    plot->Redraw(false);
    const QImage fresh = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(plot->SeriesDrawCount(), series + 1);
    ASSERT_EQ(shown.size(), fresh.size());
    EXPECT_EQ(shown, fresh);
}

// A new composition puts back from the background only what the series and
// the cursor drew before. After every change (a series replaced by a lower
// or a sparser one, gaps, a zoomed view drawn as polylines, a cursor move
// between two compositions or with one, decimation off, a series removed) the picture
// equals one composed over a background built afresh.
TEST_F(PlotCursorStripTest, ComposingOverTheOldPictureGivesTheFreshPicture)
{
    struct Step {
        const char* what;
        bool newBackground; // the view or the zero line changes
        std::function<void()> change;
    };
    const Step steps[] = {
        {"noisy series", true, [&] { AddSeries(10001, kCases[0].value, QColor(255, 0, 255)); }},
        {"replaced by a constant", false, [&] {
             plot->RemoveSeries(10001);
             AddSeries(10001, kCases[2].value, QColor(255, 0, 255));
         }},
        {"a second, spiky series", false, [&] { AddSeries(10002, kCases[1].value, QColor(0, 255, 0)); }},
        // Many series draw more than a quarter of the frame: the next
        // composition copies the background whole, the one after that goes
        // back to the rectangles.
        {"thirty series more", false, [&] {
             for (int k = 0; k < 30; ++k)
                 AddSeries(10100 + k, kCases[k % 2].value, QColor(40 + 7 * k, 200, 255 - 5 * k));
         }},
        {"the thirty removed", false, [&] {
             for (int k = 0; k < 30; ++k)
                 plot->RemoveSeries(10100 + k);
         }},
        {"the first series replaced after them", false, [&] {
             plot->RemoveSeries(10001);
             AddSeries(10001, kCases[0].value, QColor(255, 0, 255));
         }},
        {"cursor moved, then the first series replaced", false, [&] {
             plot->SetCursorBin(1500);
             main->Pump();
             plot->RemoveSeries(10001);
             AddSeries(10001, kCases[4].value, QColor(255, 0, 255));
         }},
        {"cursor moved and the series replaced at once", false, [&] {
             plot->SetCursorBin(5);
             plot->RemoveSeries(10002);
             AddSeries(10002, kCases[2].value, QColor(0, 255, 0));
         }},
        {"beyond the data range", false, [&] {
             plot->RemoveSeries(10002);
             AddSeries(10002, kCases[3].value, QColor(0, 255, 0));
         }},
        {"zoomed in: polylines", true, [&] {
             plot->SetXViewRange(PlotRangeInt(1000, 1150), false);
             plot->Redraw(false);
         }},
        {"zoomed in, series replaced", false, [&] {
             plot->RemoveSeries(10001);
             AddSeries(10001, kCases[2].value, QColor(255, 0, 255));
         }},
        {"whole view, decimation off", true, [&] {
             plot->SetXViewRange(PlotRangeInt(0, kBins - 1), false);
             plot->SetDecimation(false);
             plot->Redraw(false);
         }},
        {"decimation off, series replaced", false, [&] {
             plot->RemoveSeries(10002);
             AddSeries(10002, kCases[0].value, QColor(0, 255, 0));
         }},
        {"decimation on, one series removed", false, [&] {
             plot->SetDecimation(true);
             plot->RemoveSeries(10002);
         }},
    };
    plot->SetCursorBin(300);
    plot->repaint();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        const int before = plot->BackgroundBuildCount();
        const int draws = plot->SeriesDrawCount();
        s.change();
        main->Pump();
        const QImage shown = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(plot->SeriesDrawCount(), draws);
        // Unless the view changed, the change was composed over the old
        // picture and the background kept.
        if (!s.newBackground) {
            EXPECT_EQ(plot->BackgroundBuildCount(), before);
        }
        const int builds = plot->BackgroundBuildCount();
        plot->Redraw(true);
        const QImage fresh = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_GT(plot->BackgroundBuildCount(), builds);
        ASSERT_EQ(shown.size(), fresh.size());
        EXPECT_TRUE(shown == fresh);
    }
}
