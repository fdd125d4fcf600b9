#include "ui/kit/CGuiFonts.h"

#include <QFontMetricsF>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {
// Where a requested family is missing, the system's font matching picks
// a replacement; these give it the right kind of face for the two families
// the program names (a sans-serif dialog face and a serif text face).
void InstallSubstitutes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg"), QStringList({"DejaVu Sans", "Liberation Sans", "Sans Serif"}));
    QFont::insertSubstitutions(QStringLiteral("MS Shell Dlg 2"), QStringList({"DejaVu Sans", "Liberation Sans", "Sans Serif"}));
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"), QStringList({"Liberation Serif", "DejaVu Serif", "Serif"}));
}
} // namespace

QFont MakeLogFont(const LOGFONTSPEC& lf)
{
    InstallSubstitutes();
    QFont font;
    if (!lf.face.isEmpty())
        font.setFamily(lf.face);
    const int weight = lf.weight <= 0 ? 400 : std::clamp(lf.weight, 100, 900);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    font.setStrikeOut(lf.strikeOut);
    font.setStyleStrategy(QFont::PreferAntialias);

    if (lf.height != 0) {
        // A negative height is the character height itself; a positive one
        // is the cell height (ascent + descent), so the em size is scaled
        // down by the face's own cell-to-em ratio.
        int px = std::abs(lf.height);
        if (lf.height > 0) {
            QFont probe = font;
            probe.setPixelSize(100);
            const double cell = QFontMetricsF(probe).ascent() + QFontMetricsF(probe).descent();
            if (cell > 0)
                px = std::max(1, int(std::lround(lf.height * 100.0 / cell)));
        }
        font.setPixelSize(px);
    }
    if (lf.width > 0) {
        // The average character width is met by stretching the face.
        const double natural = QFontMetricsF(font).averageCharWidth();
        if (natural > 0) {
            const int stretch = int(std::lround(100.0 * lf.width / natural));
            font.setStretch(std::clamp(stretch, 1, 4000));
        }
    }
    return font;
}
