// The main window's side of the views beside it: the quicklook window, and
// the commands that reach them (shortcuts, the info bars' context menu).
#include "app/COrvDlg.h"

#include "ui/CQuicklookDlg.h"

#include "base/OrvLog.h"
#include "base/ProgramFolder.h"

#include <QMenu>
#include <QMetaObject>
#include <QShortcut>

void COrvDlg::InstallViewCommands()
{
    auto* quicklook = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    quicklook->setContext(Qt::WindowShortcut);
    connect(quicklook, &QShortcut::activated, this, [this] { OnQuicklook(); });
    InstallRecordTableMenu();
}

void COrvDlg::AddViewActions(QMenu* menu)
{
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
