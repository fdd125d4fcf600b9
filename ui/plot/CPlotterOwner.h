#pragma once
// How the plots talk to the application's main window.
//
// A plot reports with the message WM_USER + 1: wParam is one of the codes
// below, lParam a value. Label requests are *sent* (a direct call; the plot
// reads the label text right after it returns); state changes are *posted*
// (queued on the event loop, handled after the current event). Whichever
// window a plot's placeholder belongs to, it reports to the one main window
// registered here.
#include <QPointer>
#include <QWidget>
#include <cstdint>

// Notification codes (wParam). The signal plot (frame id 1025) uses the
// codes named SIG, every other plot those named BSC.
enum : int {
    PN_SIG_TICK_LABEL = 0x40C, // lParam tick value; sent
    PN_SIG_X_VIEW = 0x40E,     // x view set with notification; posted
    PN_SIG_Y_VIEW = 0x40F,     // y view set with notification; posted
    PN_X_DATA = 0x410,         // x data range set; posted (both plots)
    PN_Y_DATA = 0x411,         // y data range set; posted (both plots)
    PN_SIG_CURSOR = 0x412,     // lParam cursor bin; sent
    PN_INFO_BAR = 0x413,       // lParam check state; posted
    PN_BSC_TICK_LABEL = 0x415,
    PN_BSC_X_VIEW = 0x417,
    PN_BSC_Y_VIEW = 0x418,
    PN_BSC_CURSOR = 0x41B,
};

// Messages of the plots.
enum : int {
    WM_PLOTTER_NOTIFY_MSG = 0x401,   // WM_USER + 1, plot -> main window
    WM_PLOTTER_SLIDER_UP = 0x41E,    // WM_USER + 30, slider -> its plot
};

// Frame id of the signal plot's placeholder; it selects the SIG codes.
constexpr int kSignalPlotFrameId = 1025;

// Child control ids of a plot (children of the main window).
enum : int {
    IDC_PLOT_INFO_BAR = 10001,
    IDC_PLOT_HSLIDER = 10002,
    IDC_PLOT_VSLIDER = 10003,
    IDC_PLOT_PREFS = 10004,
};

class CPlotterOwner {
public:
    virtual ~CPlotterOwner() = default;
    // The handler of WM_USER + 1: code in wParam, value in lParam; result 0.
    virtual int OnPlotterNotify(intptr_t wParam, intptr_t lParam) = 0;

    // Registers the application's main window (window and owner are
    // usually the same object). nullptr unregisters.
    static void SetMainWindow(QWidget* window, CPlotterOwner* owner);
    static QWidget* MainWindow();

    // Sent: runs the main window's handler now; returns its result (0 when
    // no main window is registered).
    static int Send(int code, intptr_t value);
    // Posted: queued on the main window; dropped when the window is gone
    // before the event loop gets to it.
    static void Post(int code, intptr_t value);
};
