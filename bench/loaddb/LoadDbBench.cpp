// bench_loaddb [records]: Load DB through the real main window (offscreen)
// until the first record is plotted, against a plain scan of "Specific" with
// the engine that reads the same fields of every row (load_vs_scan; the scan
// counts the rows first and reads each value by its field's name, as when
// the goal was set) and against the engine's one-pass scan of the same
// values (load_vs_onepass), each the best of three runs; then the mean time of selecting a record of 4000 bins among the
// rows the table shows, and jumping across the table, against a bare
// polyline of 4000 points into an image of the signal plot's size.
//   RESULT load_vs_scan=<ratio> load_vs_onepass=<ratio> select_ms=<ms> select_vs_polyline=<ratio> polyline_ms=<ms>
//          select_jump_ms=<ms> select_jump_vs_polyline=<ratio> ...
//
// bench_loaddb --load-1gb: writes a raw database of about 1 GB, then opens
// and loads it through the main window and scans it with the engine, and
// reports the peak resident set of those steps (the writing not counted).
//   RESULT load_1gb_rss_mb=<n> load_1gb_ms=<ms> file_mb=<n>
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "database/CDaoFile.h"
#include "database/CRFieldCatalog.h"
#include "database/CVariant.h"
#include "retrieval/CAtm.h"
#include "retrieval/CDensityCache.h"
#include "retrieval/SignalPrep.h"
#include "tools/make-raw-sample/RawSample.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static double Ms(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The engine's scan of the values Load DB reads, as it was timed when the
// goal of Load DB against it was set: the rows counted first, then every
// value read through its field's name.
static double PlainScan(const std::string& path)
{
    const CRFieldCatalog cat;
    const auto t0 = Clock::now();
    CDaoFile db;
    db.OpenFile(path);
    db.OpenTable("Specific");
    const long n = db.GetRecordCount();
    db.MoveFirst();
    double sink = 0;
    for (long r = 0; r < n; ++r) {
        for (int i = 0; i < cat.GetSpecificCount(); ++i) {
            if (!cat.IsSpecificVisible(i) || cat.GetSpecificType(i) == 0)
                continue;
            const std::string& c = cat.GetSpecificColumnName(i);
            switch (cat.GetSpecificType(i)) {
            case dbInteger: sink += db.GetShort(c); break;
            case dbLong: sink += db.GetLong(c); break;
            case dbSingle: sink += db.GetFloat(c); break;
            case dbDate:
            case dbTime: sink += db.GetDateTime(c, 3); break;
            default: sink += double(db.GetString(c).size()); break;
            }
        }
        db.MoveNext();
    }
    const auto t1 = Clock::now();
    if (sink == -1)
        std::puts("");
    return Ms(t0, t1);
}

// The fastest way through the engine to the same values, as Load DB reads
// them now: one pass over the rows, every field looked up once by name.
static double OnePassScan(const std::string& path)
{
    const CRFieldCatalog cat;
    const auto t0 = Clock::now();
    CDaoFile db;
    db.OpenFile(path);
    db.OpenTable("Specific");
    std::vector<int> fields;
    double sink = 0;
    if (db.MoveFirstIfAny()) {
        for (int i = 0; i < cat.GetSpecificCount(); ++i)
            if (cat.IsSpecificVisible(i) && cat.GetSpecificType(i) != 0)
                fields.push_back(db.GetFieldIndex(cat.GetSpecificColumnName(i)));
        CVariant v;
        for (; !db.IsEOF(); db.MoveNext())
            for (int f : fields) {
                db.GetVariantAt(f, v);
                sink += v.IsNull() ? 0.0 : 1.0;
            }
    }
    const auto t1 = Clock::now();
    if (sink == -1)
        std::puts("");
    return Ms(t0, t1);
}

// The peak resident set of this process so far (VmHWM), in MB.
static double PeakRssMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// Starts the peak resident set afresh from the current one.
static bool ResetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// A bare drawPolyline of the points of the plot's series (the selected
// record as it is plotted) into an image of the plot's size.
static double PolylineMs(const CPlotter& plot, size_t& count)
{
    const PlotRect fr = plot.FrameRectangle();
    QImage img(std::max(1, fr.Width()), std::max(1, fr.Height()), QImage::Format_RGB32);
    std::vector<QPoint> pts;
    const CPlotMapping map = plot.Mapping();
    PlotSeriesFrame f;
    f.xData = plot.GetXDataRange();
    f.yData = plot.GetYDataRange();
    f.normalization = plot.GetNormalization();
    double scale = plot.GetScale();
    PlotPath path;
    for (int k = 0; k < plot.SeriesCount(); ++k) {
        plot.SeriesAt(k)->BuildPath(map, f, scale, path);
        for (const PlotPoint& q : path.points)
            pts.emplace_back(q.x, q.y);
    }
    count = pts.size();
    std::vector<double> times;
    for (int k = 0; k < 41; ++k) {
        const auto t0 = Clock::now();
        QPainter p(&img);
        p.translate(-fr.left, -fr.top);
        p.setPen(QPen(Qt::red, 0));
        p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
        p.end();
        times.push_back(Ms(t0, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The molecular part of preparing a 4000-bin record: with the model's
// density evaluated per bin, and with the densities of a cache that holds
// the record's grid already. Medians in ms.
static void PreparationMs(double& direct, double& cached)
{
    CAtm atm;
    CDensityCache cache;
    _PARAM p{};
    p.N1 = 0;
    p.N2 = 3999;
    p.Step = 7.5;
    p.Lambda = 532;
    p.FilterWidth = 1;
    p.Altitude = 120;
    std::vector<float> data(4000, 100.0f);
    std::vector<double> v(4000), d(4000);
    std::vector<double> a, b;
    for (int k = 0; k < 41; ++k) {
        auto t0 = Clock::now();
        ComputePreparedSeries(p, data, v, d, [&](double h) { return atm.Density(h); });
        a.push_back(Ms(t0, Clock::now()));
        t0 = Clock::now();
        ComputePreparedSeries(p, data, v, d, cache.Densities(atm, p.N1, 4000, p.Step, p.Zenith, p.Altitude));
        b.push_back(Ms(t0, Clock::now()));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    direct = a[a.size() / 2];
    cached = b[b.size() / 2];
}

static int LoadOneGigabyte(int argc, char** argv)
{
    QApplication app(argc, argv);
    const fs::path dir = fs::temp_directory_path() / ("orv_bench_1gb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "samples" / "Config_ID.xls", dir / "Config_ID.xls");
    RAW_SAMPLE_OPTIONS o;
    o.records = argc > 2 ? std::max(1, std::atoi(argv[2])) : 45000; // about 23 KB each
    o.maxBins = 4000;
    o.withRealSignals = false;
    const std::string path = (dir / "MS1004#1gb.mdb").string();
    WriteRawSample(path, o);
    const double fileMb = double(fs::file_size(path)) / (1024.0 * 1024.0);

    SetProgramFolderForTesting(dir.string() + "/");
    CScriptedPrompter prompter;
    CPrompter::SetInstance(&prompter);
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1600, 1000));
    double loadMs = 0, peak = -1;
    bool ok = true;
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QApplication::processEvents();
        if (!ResetPeakRss())
            std::fprintf(stderr, "bench_loaddb: cannot reset the peak resident set; it includes the writing\n");
        const double before = PeakRssMb();
        // The engine's own scan first (the window holds the file exclusively
        // once loaded), then Load DB.
        PlainScan(path);
        prompter.fileAnswers.push_back(QString::fromStdString(path));
        CShadeButtonST* load = dlg.CommandButton(0);
        load->setFocus(Qt::MouseFocusReason);
        const auto t0 = Clock::now();
        load->click();
        dlg.m_plotSignal.repaint();
        loadMs = Ms(t0, Clock::now());
        ok = prompter.messages.empty() && dlg.m_recordTable.GetRowCount() == o.records + 1;
        peak = PeakRssMb();
        std::printf("file %.0f MB, %d records: resident %.0f MB before, peak %.0f MB while scanning and loading; "
                    "Load DB %.0f ms\n",
                    fileMb, o.records, before, peak, loadMs);
    }
    CPrompter::SetInstance(nullptr);
    fs::remove_all(dir);
    if (!ok) {
        std::fprintf(stderr, "bench_loaddb: Load DB of the 1 GB file failed\n");
        for (const PromptMessage& m : prompter.messages)
            std::fprintf(stderr, "  message: %s\n", m.html.toUtf8().constData());
        return 1;
    }
    std::printf("RESULT load_1gb_rss_mb=%.0f load_1gb_ms=%.0f file_mb=%.0f\n", peak, loadMs, fileMb);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--load-1gb") == 0) {
        if (qgetenv("QT_QPA_PLATFORM").isEmpty())
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return LoadOneGigabyte(argc, argv);
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? std::atoi(argv[1]) : 10000;
    const fs::path dir = fs::temp_directory_path() / ("orv_bench_loaddb_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(fs::path(ORV_SOURCE_DIR) / "samples" / "Config_ID.xls", dir / "Config_ID.xls");
    RAW_SAMPLE_OPTIONS o;
    o.records = records;
    o.maxBins = 4000;
    o.withRealSignals = false;
    const std::string path = (dir / "MS1004#10k.mdb").string();
    WriteRawSample(path, o);

    SetProgramFolderForTesting(dir.string() + "/");
    CScriptedPrompter prompter;
    CPrompter::SetInstance(&prompter);
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1280, 800));
    double loadMs = 0, scanMs = 0, onePassMs = 0, selectMs = 0, jumpMs = 0, polyMs = 1, plotMs = 0, prepDirectMs = 0, prepCachedMs = 0;
    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        dlg.show();
        QApplication::processEvents();

        // The file is opened exclusively: the scans run before Load DB. Each
        // side is the best of three runs, so that a busy machine disturbs the
        // ratio less; a later Load DB replaces the records of the one before.
        const int runs = 3;
        scanMs = PlainScan(path);
        onePassMs = OnePassScan(path);
        for (int k = 1; k < runs; ++k) {
            scanMs = std::min(scanMs, PlainScan(path));
            onePassMs = std::min(onePassMs, OnePassScan(path));
        }
        CShadeButtonST* load = dlg.CommandButton(0);
        for (int k = 0; k < runs; ++k) {
            prompter.fileAnswers.push_back(QString::fromStdString(path));
            load->setFocus(Qt::MouseFocusReason);
            const auto t0 = Clock::now();
            load->click();
            dlg.m_plotSignal.repaint(); // the first record drawn
            const double ms = Ms(t0, Clock::now());
            loadMs = k == 0 ? ms : std::min(loadMs, ms);
            if (!prompter.messages.empty() || dlg.m_recordTable.GetRowCount() != records + 1) {
                std::fprintf(stderr, "bench_loaddb: Load DB failed\n");
                return 1;
            }
        }
        // Selecting records of 4000 bins (the odd grid rows are 532 nm
        // records). First as an operator clicks them: rows the table shows,
        // so that only the rows whose highlight changes are painted again.
        const int picks = std::getenv("ORV_BENCH_PICKS") ? std::max(1, std::atoi(std::getenv("ORV_BENCH_PICKS"))) : 20;
        CGridCtrl& grid = dlg.m_recordTable;
        grid.scrollToTop();
        QApplication::processEvents();
        const int lastShown = grid.rowAt(grid.viewport()->height() - 1);
        const int shown = lastShown < 0 ? grid.GetRowCount() - grid.GetFixedRowCount() : lastShown + 1;
        const int choices = std::max(2, std::min(shown / 2, records / 2));
        auto s0 = Clock::now();
        for (int k = 0; k < picks; ++k) {
            grid.SelectCell(grid.GetFixedRowCount() + 2 * (k % choices), 0, true);
            dlg.m_plotSignal.repaint();
        }
        selectMs = Ms(s0, Clock::now()) / picks;
        // Then jumps across the whole table: each scrolls it, and every row
        // shown is painted again.
        s0 = Clock::now();
        for (int k = 0; k < picks; ++k) {
            grid.SelectCell(1 + 2 * ((k * 37) % std::max(records / 2, 1)), 0, true);
            dlg.m_plotSignal.repaint();
        }
        jumpMs = Ms(s0, Clock::now()) / picks;
        size_t points = 0;
        polyMs = PolylineMs(dlg.m_plotSignal, points);
        // The plot's share of a selection: one full repaint of the signal plot.
        const auto r0 = Clock::now();
        for (int k = 0; k < picks; ++k) {
            dlg.m_plotSignal.Redraw(false);
            dlg.m_plotSignal.repaint();
        }
        plotMs = Ms(r0, Clock::now()) / picks;
        PreparationMs(prepDirectMs, prepCachedMs);
        std::printf("load %.1f ms, scan %.1f ms, one-pass scan %.1f ms, select %.2f ms among the rows shown, %.2f ms jumping across the "
                    "table, bare polyline of the record's %zu points %.3f ms (%d records)\n",
                    loadMs, scanMs, onePassMs, selectMs, jumpMs, points, polyMs, records);
    }
    CPrompter::SetInstance(nullptr);
    fs::remove_all(dir);
    std::printf("of a selection: signal plot repaint %.3f ms; molecular preparation %.3f ms per-bin model, %.3f ms "
                "cached densities\n",
                plotMs, prepDirectMs, prepCachedMs);
    std::printf("RESULT load_vs_scan=%.2f load_vs_onepass=%.2f select_ms=%.2f select_vs_polyline=%.1f polyline_ms=%.3f "
                "select_jump_ms=%.2f select_jump_vs_polyline=%.1f "
                "select_plot_ms=%.3f prep_density_ms=%.3f prep_cached_ms=%.3f\n",
                loadMs / scanMs, loadMs / onePassMs, selectMs, selectMs / polyMs, polyMs, jumpMs, jumpMs / polyMs, plotMs, prepDirectMs,
                prepCachedMs);
    return 0;
}
