// The main window's side of the views beside it: the quicklook window, and
// the commands that reach them (shortcuts, the info bars' context menu).
#include "app/COrvDlg.h"

#include "ui/CQuicklookDlg.h"

#include <QMenu>
#include <QShortcut>

void COrvDlg::InstallViewCommands()
{
    auto* quicklook = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    quicklook->setContext(Qt::WindowShortcut);
    connect(quicklook, &QShortcut::activated, this, [this] { OnQuicklook(); });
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
