#pragma once
// Tiles a bitmap resource over a widget's background.
class QPainter;
class QRect;
class QPixmap;

// Fills rect with the bitmap of resource id tiled from (0, 0). The two
// further arguments are kept from the library's signature and unused.
void velFillBgdPattern(QPainter& painter, const QRect& rect, int bitmapId, int reserved = 0,
                       const QPixmap* bitmap = nullptr);
