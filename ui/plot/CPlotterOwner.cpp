/*
 * Holds the one registered window and owner, and passes plot notifications to that owner, either
 * at once or through the event loop.
 */
#include "ui/plot/CPlotterOwner.h"

#include <QMetaObject>

namespace {
// Becomes null by itself when the window is destroyed, so Send and Post stop even though g_owner
// stays set.
QPointer<QWidget> g_mainWindow;
CPlotterOwner* g_owner = nullptr;
} // namespace

void CPlotterOwner::SetMainWindow(QWidget* window, CPlotterOwner* owner)
{
    g_mainWindow = window;
    g_owner = window ? owner : nullptr;
}

QWidget* CPlotterOwner::MainWindow()
{
    return g_mainWindow.data();
}

int CPlotterOwner::Send(int code, intptr_t value)
{
    if (!g_mainWindow || !g_owner)
        return 0;
    return g_owner->OnPlotterNotify(code, value);
}

void CPlotterOwner::Post(int code, intptr_t value)
{
    if (!g_mainWindow || !g_owner)
        return;
    QWidget* window = g_mainWindow.data();
    CPlotterOwner* owner = g_owner;
    // The window is the call's context: Qt drops the call if it is deleted.
    QMetaObject::invokeMethod(
        window,
        [owner, code, value]() {
            // Skips a queued call whose owner has since been replaced or unregistered.
            if (g_owner == owner)
                owner->OnPlotterNotify(code, value);
        },
        Qt::QueuedConnection);
}
