// Repaint of the signal plot holding 50 series of 4000 bins, against a bare
// QPainter::drawPolyline of the same points into an image of the same size
// and format, in one run. Then the cursor moved as the program moves it (set,
// then the event loop repaints what changed), against the full repaint; the
// benchmark fails when a cursor move rebuilds the background or draws a
// series again.
//
// Prints: RESULT repaint_vs_polyline=<ratio> plot_ms=... polyline_ms=...
//         cursor_vs_repaint=<ratio> cursor_ms=... cursor_whole_widget_ms=...
//         cursor_background_rebuilds=<n> cursor_series_draws=<n>
//
// bench_plot_repaint --shot FILE.png writes one noisy series drawn with
// column spans (left) and as a full polyline (right), side by side, and exits.
#include "base/ProgramFolder.h"
#include "ui/plot/CPlotter.h"
#include "ui/plot/CPlotterOwner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QPainter>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kSeries = 50;
constexpr int kBins = 4000;
constexpr int kFrames = 40;

class CBenchWindow : public QWidget, public CPlotterOwner {
public:
    CPlotter* plot = nullptr;
    int OnPlotterNotify(intptr_t wParam, intptr_t lParam) override
    {
        if (plot && (wParam == PN_SIG_TICK_LABEL || wParam == PN_SIG_CURSOR))
            plot->SetLabelText(QString::asprintf("%d", static_cast<int>(lParam)));
        return 0;
    }
};

// A noisy, decaying lidar-like return: raw counts fall with range squared.
double Raw(int series, int bin)
{
    const double b = bin + 1.0;
    unsigned h = static_cast<unsigned>(bin) * 2654435761u ^ static_cast<unsigned>(series) * 40503u;
    h ^= h >> 13;
    const double noise = (h % 1000) / 1000.0 - 0.5;
    return 1e7 * std::exp(-b / (900.0 + 20 * series)) * (1.0 + 0.25 * noise) / (b * b);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char* shot = argc > 2 && std::strcmp(argv[1], "--shot") == 0 ? argv[2] : nullptr;
    const auto dir = std::filesystem::temp_directory_path() / ("orv_plot_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    SetProgramFolderForTesting(dir.string());

    CBenchWindow main;
    main.resize(1400, 520);
    auto* frame = new QFrame(&main);
    frame->setProperty("ctrlId", 1025);
    frame->setGeometry(10, 10, 1380, 500);
    CPlotterOwner::SetMainWindow(&main, &main);
    main.show();

    int builds = 0, seriesDraws = 0, moves = 0;
    double plotMs = 0, polyMs = 0, cursorMs = 0, wholeMs = 0;
    {
        CPlotter plot;
        main.plot = &plot;
        plot.Create(1025, 0, true, "bins");
        plot.SetXDataRange(PlotRangeInt(0, kBins - 1), 0);
        plot.SetYDataRange(PlotRangeReal(-1.0, 9.0));
        plot.SetXViewRange(PlotRangeInt(0, kBins - 1), false);
        plot.SetYViewRange(PlotRangeReal(-1.0, 9.0), false);
        plot.SetNormalization(50);
        for (int s = 1; s <= kSeries; ++s) {
            plot.AddSeries(s, PlotRangeInt(0, kBins - 1), 0.0075, QColor::fromHsv((s * 37) % 360, 200, 255));
            double* v = plot.GetSeriesValues(s);
            double* d = plot.GetSeriesDivisors(s);
            for (int i = 0; i < kBins; ++i) {
                v[i] = Raw(s, i);
                d[i] = 1.0 + i * 1e-4;
            }
            plot.CommitSeries(s);
        }
        QApplication::processEvents();
        plot.repaint();

        if (shot) {
            // One noisy series, zoomed to the far range where the noise
            // shows, drawn both ways.
            for (int s = 2; s <= kSeries; ++s)
                plot.HideSeries(s);
            plot.SetYViewRange(PlotRangeReal(0.0, 6.0), false);
            std::vector<QImage> pics;
            for (bool spans : {true, false}) {
                plot.SetDecimation(spans);
                plot.repaint();
                pics.push_back(plot.grab().toImage());
            }
            QImage both(pics[0].width() * 2 + 10, pics[0].height(), QImage::Format_RGB32);
            both.fill(Qt::white);
            QPainter p(&both);
            p.drawImage(0, 0, pics[0]);
            p.drawImage(pics[0].width() + 10, 0, pics[1]);
            p.end();
            const bool ok = both.save(QString::fromLocal8Bit(shot));
            std::printf("%s %s (left: column spans, right: full polyline)\n", ok ? "wrote" : "cannot write", shot);
            main.plot = nullptr;
            CPlotterOwner::SetMainWindow(nullptr, nullptr);
            SetProgramFolderForTesting("");
            std::filesystem::remove_all(dir);
            return ok ? 0 : 1;
        }

        // The same points, built once, drawn with nothing else.
        std::vector<std::vector<QPoint>> lines;
        std::vector<QColor> colours;
        {
            const CPlotMapping map = plot.Mapping();
            PlotSeriesFrame f;
            f.xData = plot.GetXDataRange();
            f.yData = plot.GetYDataRange();
            f.normalization = plot.GetNormalization();
            double scale = 0;
            PlotPath path;
            for (int k = plot.SeriesCount() - 1; k >= 0; --k) {
                const CPlotContext* s = plot.SeriesAt(k);
                s->BuildPath(map, f, scale, path);
                std::vector<QPoint> pts;
                for (const PlotPoint& p : path.points)
                    pts.emplace_back(p.x, p.y);
                lines.push_back(std::move(pts));
                colours.push_back(ColorFromRef(s->m_colour));
            }
        }
        const PlotRect fr = plot.FrameRectangle();
        QImage buffer(fr.Width(), fr.Height(), QImage::Format_RGB32);

        const PlotRect pr = plot.PlotRectangle();
        std::vector<double> plotTimes, polyTimes, clipTimes, cursorTimes;
        QElapsedTimer t;
        for (int round = 0; round < kFrames; ++round) {
            // One full repaint of the plot: compose background, series and
            // cursor into the buffer and copy it to the window.
            t.start();
            plot.Redraw(false);
            plot.repaint();
            plotTimes.push_back(t.nsecsElapsed() / 1e6);

            // The bare drawing, with and without the plot's clip rectangle;
            // the faster of the two is the limit.
            for (int clipped = 0; clipped < 2; ++clipped) {
                t.start();
                {
                    QPainter p(&buffer);
                    p.translate(-fr.left, -fr.top);
                    if (clipped)
                        p.setClipRect(QRect(pr.left, pr.top, pr.Width() + 1, pr.Height() + 1));
                    for (size_t k = 0; k < lines.size(); ++k) {
                        QPen pen(colours[k]);
                        pen.setWidth(0);
                        p.setPen(pen);
                        p.drawPolyline(lines[k].data(), static_cast<int>(lines[k].size()));
                    }
                }
                (clipped ? clipTimes : polyTimes).push_back(t.nsecsElapsed() / 1e6);
            }
        }
        plot.repaint();
        QApplication::processEvents();
        const int before = plot.BackgroundBuildCount();
        const int seriesBefore = plot.SeriesDrawCount();
        const int movesBefore = plot.CursorMoveCount();
        for (int round = 0; round < kFrames; ++round) {
            t.start();
            plot.SetCursorBin((round * 97) % kBins);
            QApplication::processEvents(); // the window repaints what changed
            cursorTimes.push_back(t.nsecsElapsed() / 1e6);
        }
        // The same moves with the whole widget repainted each time (the
        // composed picture is copied out whole, nothing is drawn again).
        std::vector<double> wholeTimes;
        for (int round = 0; round < kFrames; ++round) {
            t.start();
            plot.SetCursorBin((round * 89) % kBins);
            plot.repaint();
            wholeTimes.push_back(t.nsecsElapsed() / 1e6);
        }
        wholeMs = Median(wholeTimes);
        builds = plot.BackgroundBuildCount() - before;
        seriesDraws = plot.SeriesDrawCount() - seriesBefore;
        moves = plot.CursorMoveCount() - movesBefore;
        plotMs = Median(plotTimes);
        polyMs = std::min(Median(polyTimes), Median(clipTimes));
        cursorMs = Median(cursorTimes);
        main.plot = nullptr;
    }
    CPlotterOwner::SetMainWindow(nullptr, nullptr);
    SetProgramFolderForTesting("");
    std::filesystem::remove_all(dir);

    std::printf("plot repaint %.3f ms, bare polyline %.3f ms, cursor move %.3f ms (whole widget repainted %.3f ms; "
                "median of %d; %d of %d moves drawn)\n",
                plotMs, polyMs, cursorMs, wholeMs, kFrames, moves, 2 * kFrames);
    std::printf("RESULT repaint_vs_polyline=%.3f plot_ms=%.3f polyline_ms=%.3f cursor_vs_repaint=%.3f cursor_ms=%.3f "
                "cursor_whole_widget_ms=%.3f cursor_background_rebuilds=%d cursor_series_draws=%d\n",
                plotMs / polyMs, plotMs, polyMs, cursorMs / plotMs, cursorMs, wholeMs, builds, seriesDraws);
    // Every move must have been drawn, and by the cursor alone.
    return builds == 0 && seriesDraws == 0 && moves == 2 * kFrames ? 0 : 1;
}

