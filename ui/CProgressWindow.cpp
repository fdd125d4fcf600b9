/*
 * Times a long run from its construction and creates a modal dialog on the first Step call past
 * the delay, so short runs show nothing. Later calls refresh that dialog and pump the event queue.
 * A cancel latches, and each call after it returns false at once.
 */
#include "ui/CProgressWindow.h"

#include <QApplication>
#include <QProgressDialog>

namespace {
int g_delayMs = 500;
int g_cancelBefore = 0;
} // namespace

void CProgressWindow::SetDelayForTesting(int milliseconds) { g_delayMs = milliseconds < 0 ? 500 : milliseconds; }
void CProgressWindow::SetCancelBeforeForTesting(int k) { g_cancelBefore = k; }

CProgressWindow::CProgressWindow(QWidget* parent, const QString& verb, int total)
    : m_parent(parent), m_verb(verb), m_nTotal(total)
{
    m_timer.start();
}

CProgressWindow::~CProgressWindow()
{
    // The QPointer reads null if the parent widget has already destroyed the dialog, which
    // prevents a second delete.
    if (m_dialog) {
        m_dialog->close();
        delete m_dialog;
    }
}

QString CProgressWindow::Text(int k) const
{
    return QString("%1 record %2 of %3").arg(m_verb).arg(k).arg(m_nTotal);
}

bool CProgressWindow::Step(int k)
{
    if (m_bCancelled)
        return false;
    if (g_cancelBefore > 0 && k == g_cancelBefore) {
        m_bCancelled = true;
        return false;
    }
    if (!m_dialog && m_timer.elapsed() >= g_delayMs && k <= m_nTotal) {
        m_dialog = new QProgressDialog(Text(k), "Cancel", 0, m_nTotal, m_parent);
        m_dialog->setWindowTitle("Orvane");
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->show();
        m_bShown = true;
    }
    if (m_dialog) {
        m_dialog->setLabelText(Text(k));
        // Record k is still to be done: at k = 3 the bar stands at 2.
        m_dialog->setValue(k - 1);
        QApplication::processEvents();
        if (m_dialog->wasCanceled()) {
            m_bCancelled = true;
            return false;
        }
    }
    return true;
}
