// quicklook-shot RAW.mdb OUT.png [--channel TEXT] [--size WxH]: opens the
// quicklook window on a raw database (offscreen), waits for the picture and
// writes the whole window as a PNG. --channel picks the channel whose text
// (as the window's list shows it, e.g. "532 nm, polar 1, BT0") is given.
#include "ui/CQuicklookDlg.h"
#include "ui/CQuicklookView.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <cstdio>
#include <cstring>

namespace {
bool WaitBuilt(CQuicklookDlg& q)
{
    QElapsedTimer t;
    t.start();
    while (q.IsBuilding() && t.elapsed() < 120000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    QApplication::processEvents();
    return !q.IsBuilding() && q.Data();
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || std::strcmp(argv[1], "--help") == 0) {
        std::fprintf(stderr, "usage: quicklook-shot RAW.mdb OUT.png [--channel TEXT] [--size WxH]\n");
        return argc >= 2 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString channel;
    int w = 1100, h = 600;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--channel") == 0)
            channel = QString::fromUtf8(argv[i + 1]);
        else if (std::strcmp(argv[i], "--size") == 0 && std::sscanf(argv[i + 1], "%dx%d", &w, &h) != 2) {
            std::fprintf(stderr, "quicklook-shot: bad size %s\n", argv[i + 1]);
            return 2;
        }
    }
    CQuicklookDlg q(nullptr, nullptr);
    q.resize(w, h);
    q.show();
    q.Open(QString::fromUtf8(argv[1]));
    if (!WaitBuilt(q)) {
        std::fprintf(stderr, "quicklook-shot: %s\n", q.StatusLabel()->text().toUtf8().constData());
        return 1;
    }
    if (!channel.isEmpty()) {
        const int i = q.ChannelBox()->findText(channel);
        if (i < 0) {
            std::fprintf(stderr, "quicklook-shot: no channel '%s'\n", channel.toUtf8().constData());
            return 1;
        }
        q.SelectChannel(i);
        if (!WaitBuilt(q))
            return 1;
    }
    // A cursor in the middle, so that the readout shows.
    QApplication::processEvents();
    q.View()->SetCursor(q.View()->ImageRect().center());
    QApplication::processEvents();
    if (!q.grab().save(QString::fromUtf8(argv[2]), "PNG")) {
        std::fprintf(stderr, "quicklook-shot: cannot write %s\n", argv[2]);
        return 1;
    }
    for (int i = 0; i < q.ChannelBox()->count(); ++i)
        std::printf("%s%s\n", i == q.Data()->channel ? "* " : "  ", q.ChannelBox()->itemText(i).toUtf8().constData());
    return 0;
}
