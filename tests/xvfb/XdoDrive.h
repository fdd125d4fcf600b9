#pragma once
// What the tests under a real X server share: calls on the GUI thread from
// the test's own thread, and the mouse and keyboard through xdotool, as a
// user drives the window.
#include <QApplication>
#include <QMetaObject>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace xvfbdrive {

// Runs f on the GUI thread and waits for it (the GUI thread may be inside a
// modal dialog: queued calls still reach it).
template <class F> inline auto OnGui(F f)
{
    using R = decltype(f());
    R result{};
    QMetaObject::invokeMethod(qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
}

inline bool Sh(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Point {
    int x = -1, y = -1;
    bool ok() const { return x >= 0 && y >= 0; }
};

inline void Click(Point p)
{
    Sh("xdotool mousemove --sync " + std::to_string(p.x) + " " + std::to_string(p.y) + " click 1");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}
inline void TypeText(const std::string& text)
{
    Sh("xdotool type --delay 15 " + Quote(text));
}
inline void Key(const char* key)
{
    Sh(std::string("xdotool key ") + key);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

// Waits until cond (evaluated on the GUI thread) holds.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (OnGui([&] { return cond(); }))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline Point Centre(QWidget* w, QRect r = QRect())
{
    if (!w)
        return {};
    if (r.isNull())
        r = w->rect();
    const QPoint g = w->mapToGlobal(r.center());
    return {g.x(), g.y()};
}

template <class T> inline T* VisibleTop()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    return nullptr;
}

} // namespace xvfbdrive
