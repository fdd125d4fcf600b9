/*
 * Scales dialog units to pixels in integer arithmetic, rounding each edge separately.
 */
#include "ui/kit/DialogUnits.h"

namespace {
constexpr int kBaseX = 6, kBaseY = 13;

int MulDivRound(int value, int mul, int div)
{
    const long long p = static_cast<long long>(value) * mul;
    // 3 units across are 4.5 pixels: (36 + 4) / 8 = 5, and -3 gives -5.
    const long long q = p >= 0 ? (2 * p + div) / (2 * div) : -((-2 * p + div) / (2 * div));
    return static_cast<int>(q);
}
} // namespace

int DialogUnitsToPixelsX(int units)
{
    return MulDivRound(units, kBaseX, 4);
}

int DialogUnitsToPixelsY(int units)
{
    return MulDivRound(units, kBaseY, 8);
}

QRect MapDialogRect(int x, int y, int cx, int cy)
{
    const int left = DialogUnitsToPixelsX(x), top = DialogUnitsToPixelsY(y);
    // Sizes come from converted corners, so adjoining rectangles share an edge.
    const int right = DialogUnitsToPixelsX(x + cx), bottom = DialogUnitsToPixelsY(y + cy);
    return QRect(left, top, right - left, bottom - top);
}
