/*
 * Loads icons and bitmaps by number from the compiled-in resources, registering these on first
 * use.
 */
#include "ui/kit/OrvResources.h"

#include <QFile>

static void InitOrvResourcesOnce()
{
    Q_INIT_RESOURCE(orvane);
}

void OrvInitResources()
{
    static bool done = false;
    if (!done) {
        InitOrvResourcesOnce();
        done = true;
    }
}

QIcon OrvIcon(int id)
{
    OrvInitResources();
    const QString svg = QString(":/res/icon_%1.svg").arg(id);
    // The SVG wins when both formats exist; otherwise the PNG path is used unchecked.
    if (QFile::exists(svg))
        return QIcon(svg);
    return QIcon(QString(":/res/icon_%1.png").arg(id));
}

QPixmap OrvBitmap(int id)
{
    OrvInitResources();
    return QPixmap(QString(":/res/bitmap_%1.png").arg(id));
}
