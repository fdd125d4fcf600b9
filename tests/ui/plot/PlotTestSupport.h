#pragma once
// A stand-in main window for the plot tests: two placeholder frames
// (1029 above, 1025 below), and an owner that records every notification,
// answers label requests with "%d" of the value and says whether each call
// arrived directly (sent) or from the event loop (posted).
#include "ui/plot/CPlotter.h"
#include "ui/plot/CPlotterOwner.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QVariant>
#include <QWheelEvent>
#include <ostream>
#include <vector>

struct NOTE {
    int code;
    intptr_t value;
    bool posted;
    bool operator==(const NOTE& o) const { return code == o.code && value == o.value && posted == o.posted; }
};

inline void PrintTo(const NOTE& n, std::ostream* os)
{
    *os << "{0x" << std::hex << n.code << std::dec << ", " << n.value << (n.posted ? ", posted}" : ", sent}");
}

class CTestMainWindow : public QWidget, public CPlotterOwner {
public:
    CTestMainWindow()
    {
        resize(800, 640);
        frameTop = AddFrame(1029, QRect(10, 10, 600, 300));
        frameBottom = AddFrame(1025, QRect(10, 320, 600, 250));
        CPlotterOwner::SetMainWindow(this, this);
    }
    ~CTestMainWindow() override { CPlotterOwner::SetMainWindow(nullptr, nullptr); }

    QFrame* AddFrame(int id, const QRect& r)
    {
        auto* f = new QFrame(this);
        f->setProperty("ctrlId", id);
        f->setGeometry(r);
        return f;
    }

    int OnPlotterNotify(intptr_t wParam, intptr_t lParam) override
    {
        notes.push_back({static_cast<int>(wParam), lParam, m_bInLoop});
        if (labelPlot)
            labelPlot->SetLabelText(QString::asprintf("%d", static_cast<int>(lParam)));
        return 0;
    }

    // Runs the event loop so posted notifications arrive (and are marked so).
    void Pump()
    {
        m_bInLoop = true;
        QApplication::processEvents();
        QApplication::processEvents();
        m_bInLoop = false;
    }
    std::vector<NOTE> Take()
    {
        std::vector<NOTE> n;
        n.swap(notes);
        return n;
    }
    // The notifications other than tick label requests (a shown window
    // repaints while events are processed, and asks for its tick labels).
    std::vector<NOTE> TakeChanges()
    {
        std::vector<NOTE> out;
        for (const NOTE& n : Take())
            if (n.code != PN_SIG_TICK_LABEL && n.code != PN_BSC_TICK_LABEL)
                out.push_back(n);
        return out;
    }
    std::vector<NOTE> Codes(int code) const
    {
        std::vector<NOTE> out;
        for (const NOTE& n : notes)
            if (n.code == code)
                out.push_back(n);
        return out;
    }

    std::vector<NOTE> notes;
    CPlotter* labelPlot = nullptr; // the plot whose label requests are answered
    QFrame* frameTop = nullptr;
    QFrame* frameBottom = nullptr;

private:
    bool m_bInLoop = false;
};

// Synthetic mouse input, delivered straight to the widget.
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    SendMouse(w, QEvent::MouseButtonPress, p, b, b);
}
inline void MoveHeld(QWidget* w, QPoint p, Qt::MouseButtons held = Qt::LeftButton)
{
    SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
inline void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton)
{
    SendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
inline void DoubleClick(QWidget* w, QPoint p)
{
    Press(w, p);
    Release(w, p);
    SendMouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
    Release(w, p);
}
inline void Wheel(QWidget* w, QPoint p, int delta)
{
    QWheelEvent e(QPointF(p), QPointF(w->mapToGlobal(p)), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}
