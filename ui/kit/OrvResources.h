#pragma once
// The program's art by resource id: icons 128, 135-153, 156-158, 160 and
// bitmaps 129 (about picture) and 130 (background tile).
#include <QIcon>
#include <QPixmap>

// Registers the compiled-in resources; safe to call more than once.
void OrvInitResources();
// Icon of a resource id (an SVG or PNG named icon_<id> under :/res).
QIcon OrvIcon(int id);
// Bitmap of a resource id (bitmap_<id>.png under :/res).
QPixmap OrvBitmap(int id);
