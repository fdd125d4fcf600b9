#include "ui/kit/VelFillBgdPattern.h"

#include "ui/kit/OrvResources.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRect>

void velFillBgdPattern(QPainter& painter, const QRect& rect, int bitmapId, int, const QPixmap* bitmap)
{
    // Bitmaps are loaded once per id; the tiles are aligned to the device's
    // origin so that neighbouring fills join without a seam.
    static QHash<int, QPixmap> cache;
    QPixmap tile;
    if (bitmap && !bitmap->isNull()) {
        tile = *bitmap;
    } else {
        auto it = cache.find(bitmapId);
        if (it == cache.end())
            it = cache.insert(bitmapId, OrvBitmap(bitmapId));
        tile = *it;
    }
    if (tile.isNull() || tile.width() <= 0 || tile.height() <= 0) {
        painter.fillRect(rect, QColor(96, 104, 120));
        return;
    }
    const QPoint offset(rect.left() % tile.width(), rect.top() % tile.height());
    painter.drawTiledPixmap(rect, tile, offset);
}
