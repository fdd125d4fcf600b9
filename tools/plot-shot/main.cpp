// plot-shot: starts the main window offscreen, fills both plots with
// synthetic profiles (three range-corrected, normalised signals; two
// processed records' backscatter and error curves on a common scale), fills
// the statistics panel from synthetic results, places the cursor with a
// right click, and writes PNGs:
//
//   plot-shot --out DIR [--size 1280x800] [--folder DIR] [--zoom]
//
// DIR/window.png, DIR/backscatter.png, DIR/signal.png, DIR/panel.png, and
// DIR/decimation.png: the signal plot drawn as column spans beside the same
// plot drawn as the polyline of every point.
// --zoom also drags a rubber band over the signal plot first.
//
// No raw database is loaded, and without one the main window leaves the
// plots' notifications unanswered. So this tool puts its own owner between
// the plots and the window: it answers the tick and cursor label requests
// with the bin numbers and writes the cursor readouts from the synthetic
// data; everything else goes on to the window.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
constexpr int kBins = 2000;   // bins 0 .. 1999: 15 km at 7.5 m
constexpr int kFirstBin = 8;  // N1 of the synthetic records
constexpr int kLeft = 60, kRight = 1300;

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (t.elapsed() < ms);
}

double Height(int bin)
{
    return bin * 7.5 + 200.0;
}
// Molecular and aerosol backscatter of record k, 1/(m sr).
double Molecular(int bin)
{
    return 1.5e-6 * std::exp(-Height(bin) / 8000.0);
}
double Aerosol(int k, int bin)
{
    const double h = Height(bin);
    const double layer = std::exp(-std::pow((h - 3000.0 - 400.0 * k) / (300.0 + 50 * k), 2));
    return (2.0 + 0.5 * k) * 1e-6 * std::exp(-h / 1500.0) + 1.2e-6 * layer;
}
double Noise(int k, int bin)
{
    unsigned h = static_cast<unsigned>(bin) * 2654435761u ^ static_cast<unsigned>(k + 1) * 97531u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (h % 2001) / 1000.0 - 1.0;
}
// Raw counts of record k after background subtraction: a lidar return.
double Raw(int k, int bin)
{
    double tau = 0.0;
    for (int b = 0; b <= bin; b += 8)
        tau += (50.0 * Aerosol(k, b) + 8.37 * Molecular(b)) * 7.5 * 8;
    const double r = bin + 1.0;
    const double clean = 4e9 * (Molecular(bin) + Aerosol(k, bin)) * std::exp(-2 * tau) / (r * r);
    return clean * (1.0 + 0.02 * (1 + bin / 400.0) * Noise(k, bin));
}

class CShotOwner : public CPlotterOwner {
public:
    explicit CShotOwner(COrvDlg& dlg) : m_dlg(dlg) {}
    int OnPlotterNotify(intptr_t wParam, intptr_t lParam) override
    {
        const QString n = QString::asprintf("%d", static_cast<int>(lParam));
        switch (wParam) {
        case PN_SIG_TICK_LABEL:
            m_dlg.m_plotSignal.SetLabelText(n);
            return 0;
        case PN_BSC_TICK_LABEL:
            m_dlg.m_plotBackscatter.SetLabelText(n);
            return 0;
        case PN_SIG_CURSOR:
        case PN_BSC_CURSOR:
            m_dlg.m_plotSignal.SetLabelText(n);
            m_dlg.m_plotBackscatter.SetLabelText(n);
            if (m_dlg.m_plotSignal.GetCursorBin() != lParam)
                m_dlg.m_plotSignal.SetCursorBin(static_cast<int>(lParam));
            if (m_dlg.m_plotBackscatter.GetCursorBin() != lParam)
                m_dlg.m_plotBackscatter.SetCursorBin(static_cast<int>(lParam));
            Readouts(static_cast<int>(lParam));
            return 0;
        default:
            return m_dlg.OnPlotterNotify(wParam, lParam);
        }
    }

private:
    void Set(int id, const QString& text)
    {
        if (auto* l = m_dlg.GetDlgItemAs<QLabel>(id))
            l->setText(text);
    }
    void Readouts(int b)
    {
        const _PARAM& p = m_dlg.m_currentParams;
        const double d = b * p.Step;
        Set(IDC_VAL_DISTANCE, QString::asprintf("%.3f", d / 1000.0));
        Set(IDC_VAL_HEIGHT, QString::asprintf("%.3f", (std::sin((90.0 - p.Zenith) * M_PI / 180.0) * d + p.Altitude) / 1000.0));
        Set(IDC_VAL_RAW_VALUE, QString::asprintf("%.3f", m_dlg.m_plotSignal.GetSeriesValue(0, b)));
        const int g = m_dlg.m_nSelRow;
        Set(IDC_VAL_BACKSCATTERING,
            QString::asprintf("%.3e", m_dlg.m_plotBackscatter.GetSeriesValue(g + kFirstResultSeriesId, b)));
        Set(IDC_VAL_ERROR, QString::asprintf("%.3e", m_dlg.m_plotBackscatter.GetSeriesValue(g + 20000, b)));
    }
    COrvDlg& m_dlg;
};

void AddSignal(CPlotter& plot, int id, int k, const QColor& colour)
{
    plot.AddSeries(id, PlotRangeInt(kFirstBin, kBins - 1), 0.0075, colour);
    double* v = plot.GetSeriesValues(id);
    double* mol = plot.GetSeriesDivisors(id);
    for (int b = kFirstBin; b < kBins; ++b) {
        v[b - kFirstBin] = Raw(k, b);
        mol[b - kFirstBin] = Molecular(b) * 1e6;
    }
    plot.CommitSeries(id);
}

// Backscatter and error of a processed record in grid row g; returns the
// largest backscatter.
double AddResult(CPlotter& plot, int g, int k, const QColor& bsc, const QColor& err)
{
    const int n = kRight - kLeft + 1;
    plot.AddSeries(g + 10000, PlotRangeInt(kLeft, kRight), 7.5, bsc);
    plot.AddSeries(g + 20000, PlotRangeInt(kLeft, kRight), 7.5, err);
    double m = 0;
    for (int i = 0; i < n; ++i) {
        const int b = kLeft + i;
        const double beta = Aerosol(k, b) * (1.0 + 0.03 * Noise(k + 7, b));
        plot.SetPointValue(g + 10000, i, beta);
        plot.SetPointValue(g + 20000, i, 0.08 * beta + 4e-8 * (1 + b / 500.0));
        m = std::max(m, beta);
    }
    plot.CommitSeries(g + 10000);
    plot.CommitSeries(g + 20000);
    return m;
}

void RightClick(CPlotter& plot, int bin)
{
    const CPlotMapping m = plot.Mapping();
    const QPoint at(m.PixelX(bin), plot.PlotRectangle().top + 40);
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), QPointF(plot.mapToGlobal(at)), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(&plot, &e);
}

void Drag(CPlotter& plot, QPoint from, QPoint to)
{
    auto send = [&](QEvent::Type t, QPoint p, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(t, QPointF(p), QPointF(plot.mapToGlobal(p)), b, bs, Qt::NoModifier);
        QApplication::sendEvent(&plot, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

_PARAM_ENTRY* AddEntry(COrvDlg& dlg, int row)
{
    auto* e = new _PARAM_ENTRY;
    e->nGridRow = row;
    e->nRecord = row - 1;
    e->bProcessed = 1;
    e->param = dlg.m_currentParams;
    e->param.Left = kLeft;
    e->param.Right = kRight;
    dlg.m_entries.push_back(e);
    return e;
}
} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: plot-shot --out DIR [--size WxH] [--folder DIR] [--zoom]\n"
                        "       plot-shot --help\n";
    // Answered before Qt starts, so that no display is needed for it.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string out, folder;
    int w = 1280, h = 800;
    bool zoom = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out = argv[++i];
        else if (a == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (a == "--size" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &w, &h) == 2)
            ++i;
        else if (a == "--zoom")
            zoom = true;
        else {
            std::fprintf(stderr, "plot-shot: unknown option %s\n%s", a.c_str(), usage);
            return 2;
        }
    }
    if (out.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    QDir().mkpath(QString::fromStdString(out));
    // A scratch program folder unless one is given: the dialog writes its
    // settings files there at the end.
    std::string scratch;
    if (folder.empty()) {
        scratch = (std::filesystem::temp_directory_path() / ("plot-shot-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(scratch);
        folder = scratch;
    }
    SetProgramFolderForTesting(folder);
    CScriptedPrompter prompter; // start-up messages (no Config_ID.xls) are answered, not shown
    CPrompter::SetInstance(&prompter);
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, w, h));

    {
        COrvDlg dlg;
        dlg.OnInitDialog();
        CShotOwner owner(dlg);
        CPlotterOwner::SetMainWindow(&dlg, &owner);
        dlg.show();
        Pump(50);

        _PARAM& p = dlg.m_currentParams;
        p.Step = 7.5;
        p.Zenith = 0.0;
        p.Altitude = 200.0;
        p.p = 50.0;
        p.CTau = 0.20;
        p.CLR = 52.0;

        for (CPlotter* plot : {&dlg.m_plotSignal, &dlg.m_plotBackscatter}) {
            plot->SetXDataRange(PlotRangeInt(0, kBins - 1), 0);
            plot->SetYDataRange(PlotRangeReal(-1.0, 9.0));
            plot->SetXViewRange(PlotRangeInt(0, kBins - 1), true);
            plot->SetYViewRange(PlotRangeReal(-1.0, 9.0), true);
        }
        // Signals: the selected record (0) and two marked records (grid rows 2, 4).
        AddSignal(dlg.m_plotSignal, 2, 1, QColor(0, 200, 200));
        AddSignal(dlg.m_plotSignal, 4, 2, QColor(255, 128, 0));
        AddSignal(dlg.m_plotSignal, 0, 0, QColor(255, 255, 0));

        // Results of the two processed records, on one common scale.
        _PARAM_ENTRY* e2 = AddEntry(dlg, 2);
        _PARAM_ENTRY* e4 = AddEntry(dlg, 4);
        const double m = std::max(AddResult(dlg.m_plotBackscatter, 2, 1, QColor(0, 200, 200), QColor(100, 0, 0)),
                                  AddResult(dlg.m_plotBackscatter, 4, 2, QColor(0, 200, 200), QColor(100, 0, 0)));
        dlg.m_plotBackscatter.SetScale(m / (0.9 * dlg.m_plotBackscatter.GetYDataRange().high));
        for (_PARAM_ENTRY* e : {e2, e4}) {
            e->param.Integral = 0.00412 + 0.0005 * e->nGridRow;
            e->param.CalTau = 0.2093 + 0.01 * e->nGridRow;
            e->param.CalBackscatter = 2.17e-6;
            e->param.CalLidarRatio = 48.75;
            e->param.Calibrated = 1;
            e->param.ColourFlag1 = 1;
            e->param.ColourFlag2 = 0;
            e->param.BadParameters = e->nGridRow == 2;
            e->param.RetrievalFault = e->nGridRow == 4;
        }
        dlg.m_nSelRow = 2;
        dlg.m_nSelRecord = 1;
        dlg.m_plotBackscatter.SetInfoText("Backscatter and Error");
        dlg.UpdateStatisticsPanel();
        dlg.HighlightSelectedSeries();
        Pump(50);

        if (zoom) {
            const PlotRect r = dlg.m_plotSignal.PlotRectangle();
            Drag(dlg.m_plotSignal, QPoint(r.left + r.Width() / 8, r.top + 10),
                 QPoint(r.left + r.Width() * 5 / 8, r.bottom - 5));
            Pump(50);
        }
        RightClick(dlg.m_plotBackscatter, 420);
        Pump(100);

        const QString dirOut = QString::fromStdString(out);
        bool ok = dlg.grab().save(dirOut + "/window.png");
        ok &= dlg.grab(dlg.m_plotBackscatter.geometry().united(dlg.m_plotBackscatter.InfoBar()->geometry())
                           .united(dlg.m_plotBackscatter.VSlider()->geometry()))
                  .save(dirOut + "/backscatter.png");
        ok &= dlg.grab(dlg.m_plotSignal.geometry().united(dlg.m_plotSignal.HSlider()->geometry())
                           .united(dlg.m_plotSignal.VSlider()->geometry()))
                  .save(dirOut + "/signal.png");
        ok &= dlg.grab(QRect(0, 60, 150, h - 60)).save(dirOut + "/panel.png");
        // The signal plot's dense series drawn as column spans (left) and as
        // the polyline of every point (right), side by side.
        const QRect sig = dlg.m_plotSignal.geometry();
        const QImage spans = dlg.grab(sig).toImage();
        dlg.m_plotSignal.SetDecimation(false);
        dlg.m_plotSignal.repaint();
        const QImage full = dlg.grab(sig).toImage();
        dlg.m_plotSignal.SetDecimation(true);
        QImage both(spans.width() + full.width() + 8, std::max(spans.height(), full.height()), QImage::Format_RGB32);
        both.fill(Qt::white);
        {
            QPainter painter(&both);
            painter.drawImage(0, 0, spans);
            painter.drawImage(spans.width() + 8, 0, full);
        }
        ok &= both.save(dirOut + "/decimation.png");
        CPlotterOwner::SetMainWindow(nullptr, nullptr);
        // The synthetic results count as unsaved: the scripted prompter
        // answers the question that closing asks about them.
        dlg.reject();
        CPrompter::SetInstance(nullptr);
        if (!ok) {
            std::fprintf(stderr, "plot-shot: cannot write the PNGs into %s\n", out.c_str());
            return 1;
        }
    }
    SetProgramFolderForTesting("");
    if (!scratch.empty())
        std::filesystem::remove_all(scratch);
    std::printf("plot-shot: window.png, backscatter.png, signal.png, panel.png, decimation.png in %s\n", out.c_str());
    return 0;
}
