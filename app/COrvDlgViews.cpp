// The main window's side of the views beside it: the quicklook window, and
// the commands that reach them (shortcuts, the info bars' context menu).
#include "app/COrvDlg.h"

#include "ui/CQuicklookDlg.h"

#include "base/OrvLog.h"
#include "base/ProgramFolder.h"

#include <QFileInfo>
#include <QMenu>
#include <cmath>
#include <numbers>
#include <QMetaObject>
#include <QShortcut>

void COrvDlg::InstallViewCommands()
{
    auto* quicklook = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    quicklook->setContext(Qt::WindowShortcut);
    connect(quicklook, &QShortcut::activated, this, [this] { OnQuicklook(); });
    InstallRecordTableMenu();
    auto* results = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    results->setContext(Qt::WindowShortcut);
    connect(results, &QShortcut::activated, this, [this] { OnResultsBrowser(); });
}

void COrvDlg::AddViewActions(QMenu* menu)
{
    QMenu* axes = menu->addMenu("Axes");
    const std::pair<const char*, int> choices[] = {{"Bins", CPlotter::AXES_BINS},
                                                   {"Range, km", CPlotter::AXES_RANGE},
                                                   {"Height above the station, km", CPlotter::AXES_HEIGHT}};
    for (const auto& [text, mode] : choices) {
        QAction* a = axes->addAction(text);
        a->setCheckable(true);
        a->setChecked(AxesUnits() == mode);
        connect(a, &QAction::triggered, this, [this, m = mode] { SetAxesUnits(m); }, Qt::QueuedConnection);
    }
    QAction* quicklook = menu->addAction("Quicklook...");
    quicklook->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    connect(quicklook, &QAction::triggered, this, [this] { OnQuicklook(); }, Qt::QueuedConnection);
}

void COrvDlg::OnQuicklook()
{
    if (!m_rawDb.IsOpen()) {
        ShowMessage("Warning", "Can't perform operation:", "No database is loaded.", MB_ICONEXCLAMATION, 3);
        return;
    }
    if (!m_quicklook)
        m_quicklook = new CQuicklookDlg(this, this);
    m_quicklook->Open(QString::fromStdString(m_rawDb.GetPath()));
    m_quicklook->show();
    m_quicklook->raise();
    m_quicklook->activateWindow();
}

// ---- The log ----

QString COrvDlg::LogFilePath() const
{
    return QString::fromStdString(GetProgramFolder()) + "orvane.log";
}

void COrvDlg::InstallLog()
{
    if (m_bLogInstalled)
        return;
    m_bLogInstalled = true;
    m_logFile = std::make_unique<CLogFile>(LogFilePath().toStdString());
    // The sink runs on the thread that logs, under the log's own lock: it
    // writes the file there and hands the line to the window's thread.
    CLogFile* file = m_logFile.get();
    m_previousLogSink = SetLogSink([this, file](std::string_view line) {
        file->Append(line);
        const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
        QMetaObject::invokeMethod(this, [this, text] { OnLogLine(text); }, Qt::QueuedConnection);
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { OnLogWindow(); });
    LogLine("Orvane started in " + GetProgramFolder());
}

void COrvDlg::RemoveLog()
{
    if (!m_bLogInstalled)
        return;
    m_bLogInstalled = false;
    // Once SetLogSink returns no call of ours is running; lines still queued
    // for this window are dropped with it.
    SetLogSink(std::move(m_previousLogSink));
    m_logFile.reset();
}

void COrvDlg::OnLogLine(const QString& line)
{
    const QString stamped = QString::fromStdString(CLogFile::LocalStamp()) + line;
    m_logLines << stamped;
    if (m_logLines.size() > 10000)
        m_logLines.removeFirst();
    if (m_logWindow)
        m_logWindow->AppendLine(stamped);
}

void COrvDlg::OnLogWindow()
{
    if (!m_logWindow)
        m_logWindow = new CLogWindow(this, LogFilePath(), m_logLines);
    m_logWindow->show();
    m_logWindow->raise();
    m_logWindow->activateWindow();
}

// ---- Axes in units ----

QString COrvDlg::AxisText(int b) const
{
    const _PARAM& p = m_currentParams;
    switch (AxesUnits()) {
    case CPlotter::AXES_RANGE: return QString::asprintf("%.2f", b * p.Step / 1000.0);
    case CPlotter::AXES_HEIGHT:
        return QString::asprintf("%.2f", b * p.Step * std::cos(p.Zenith * std::numbers::pi / 180.0) / 1000.0);
    default: return QString::asprintf("%d", b);
    }
}

void COrvDlg::SetAxesUnits(int mode)
{
    for (CPlotter* plot : {&m_plotSignal, &m_plotBackscatter}) {
        plot->SetAxesUnits(mode);
        plot->SetBottomTitle(mode == CPlotter::AXES_RANGE    ? "range, km"
                             : mode == CPlotter::AXES_HEIGHT ? "height above the station, km"
                                                             : "bins");
    }
    // The y texts undo the plots' normalization: the backscatter plot draws
    // value / scale, the signal plot the selected record's range-corrected
    // signal over the molecular backscatter, divided by its own scale.
    m_plotBackscatter.yUnitText = QString::fromUtf8("m\u207b\u00b9 sr\u207b\u00b9");
    m_plotBackscatter.yTickText = [this](double y) {
        const double s = m_plotBackscatter.GetScale();
        return s > 0 ? QString::asprintf("%.2e", y * s) : QString();
    };
    m_plotSignal.yTickText = [this](double y) {
        const int i = m_plotSignal.FindSeries(0);
        if (i == CPlotter::kAbsent)
            return QString();
        const double s = m_plotSignal.SeriesAt(i)->SignalScale(m_plotSignal.GetNormalization(),
                                                               m_plotSignal.GetYDataRange().high);
        return s > 0 && std::isfinite(s) ? QString::asprintf("%.2e", y * s) : QString();
    };
    m_plotSignal.yUnitText = SignalAxisUnitText();
    // The left column's captions name their units.
    const bool units = mode != CPlotter::AXES_BINS;
    SetStatisticsText(IDC_CAP_BACKSCATTERING, units ? "bsc, 1/(m sr)" : "backscattering");
    SetStatisticsText(IDC_CAP_ERROR, units ? "error, 1/(m sr)" : "error");
    SetStatisticsText(IDC_CAP_LIDAR_RATIO, units ? "lidar ratio, sr" : "lidar ratio");
    SetStatisticsText(IDC_CAP_REF_BACKSCATTERING, units ? "ref bsc, 1/(m sr)" : "ref backscattering");
    SetStatisticsText(IDC_CAP_DISTANCE, "distance");
    SetStatisticsText(IDC_CAP_HEIGHT, units ? "height a.s.l." : "height");
    // The readouts and tick texts again.
    for (int id : {IDC_VAL_DISTANCE, IDC_VAL_HEIGHT})
        if (auto* label = GetDlgItemAs<QLabel>(id)) {
            QString t = label->text();
            if (t.endsWith(" km"))
                t.chop(3);
            SetStatisticsText(id, t);
        }
    m_plotSignal.Redraw(true);
    m_plotBackscatter.Redraw(true);
}

QString COrvDlg::SignalUnitText() const
{
    // Licel imports store per-shot signals: mV (analog) or counts (photon
    // counting); station files do not name theirs.
    if (!m_rawDb.IsOpen() || m_nSelRecord < 0)
        return "a.u.";
    QString mode;
    try {
        mode = QString::fromStdString(const_cast<CDaoFile&>(m_rawDb).GetString(m_rawFields.GetSpecificColumn("Mode")));
    } catch (const std::exception&) {
        return "a.u."; // a file without the column
    }
    if (mode == "Analog")
        return "mV";
    if (mode == "Photon counting")
        return "counts";
    return "a.u.";
}

QString COrvDlg::SignalAxisUnitText() const
{
    // What the signal plot draws: the prepared signal times the bin squared
    // over the molecular backscatter.
    return QString::fromUtf8("(Data \u2212 BckGr) \u00b7 bin\u00b2 / \u03b2m, %1 \u00b7 m sr").arg(SignalUnitText());
}

void COrvDlg::OnResultsBrowser()
{
    if (!m_resultsBrowser)
        m_resultsBrowser = new CResultsBrowserDlg(this);
    m_resultsBrowser->show();
    m_resultsBrowser->raise();
    m_resultsBrowser->activateWindow();
    // The month's file when the window has it open; else the operator picks one.
    const QString path = QString::fromStdString(m_resultsDb.GetPath());
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_resultsBrowser->Open(path);
    else
        m_resultsBrowser->OnOpenOther();
}
