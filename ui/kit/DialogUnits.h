#pragma once
// Dialog templates give positions in dialog units. A dialog unit is a
// quarter of the dialog font's average character width horizontally and an
// eighth of its height vertically; the program's templates use an 8-point
// dialog font, whose base units at 96 dpi are 6 x 13 pixels, so one unit is
// 1.5 pixels across and 1.625 pixels down. The factor is fixed rather than
// measured from the substituted font, so every template keeps its designed
// proportions whatever face the system supplies.
#include <QRect>

// Corner-wise conversion with rounding half away from zero, as the
// platform's own mapping of a dialog rectangle does.
QRect MapDialogRect(int x, int y, int cx, int cy);
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);
