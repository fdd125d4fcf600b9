/*
 * Renders a button face pixel by pixel from a base colour, a brightness pattern and grain.
 * SetShade stores the settings and drops the cached image; DrawFace then asks ShadeImage for a
 * picture of the button's size and state. ShadeImage takes its base from FaceColour, adds
 * ShadeAt's pattern and the grain, and keeps the last image for repeated paints. CaptionColour
 * uses the same FaceColour to choose a light or dark text. Until SetShade is called, both
 * overrides defer to CButtonST.
 */
#include "ui/kit/CShadeButtonST.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
constexpr double kAmplitude = 46.0; // brightness swing of the shade, in colour levels

QColor Mix(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// A small deterministic generator, so that a face looks the same on every paint.
struct Grain {
    quint32 s;
    explicit Grain(quint32 seed) : s(seed * 2654435761u + 12345u) {}
    double Next() // -0.5 ... 0.5
    {
        // The unsigned arithmetic wraps at 32 bits by design. The top 24 bits form the result, as
        // the low bits of such a generator vary least.
        s = s * 1664525u + 1013904223u;
        return double(s >> 8) / double(1u << 24) - 0.5;
    }
};

// Relative brightness (-1 ... 1) of the shade at (x, y) of a w x h face.
double ShadeAt(int type, int x, int y, int w, int h, double rowGrain)
{
    // A face one pixel wide or high counts as its middle, which avoids dividing by zero.
    const double fx = w > 1 ? double(x) / (w - 1) : 0.5;
    const double fy = h > 1 ? double(y) / (h - 1) : 0.5;
    const double u = 2 * fx - 1, v = 2 * fy - 1;
    switch (type) {
    case 1: return 1 - (fx + fy);
    case 2: return 1 - 2 * fx;
    case 3: return 1 - 2 * fy;
    case 4: return 1 - 2 * std::fabs(u);
    case 5: return 1 - 2 * std::fabs(v);
    // The centre gives 1, the middle of an edge 0 and a corner -1.
    case 6: return 1 - (u * u + v * v);
    case 7: // a glossy upper half over a darker lower half that brightens again
        // Falls from 0.95 to 0.6, drops to -0.55 at the middle and climbs back to -0.1 at the
        // bottom.
        return fy < 0.5 ? 0.95 - 0.7 * fy : -0.55 + 0.9 * (fy - 0.5);
    // The grain is shared by a whole row, which makes horizontal streaks.
    case 8: return 0.45 * (1 - 2 * fy) + rowGrain;
    default: return 0;
    }
}
} // namespace

CShadeButtonST::CShadeButtonST(QWidget* parent) : CButtonST(parent) {}

void CShadeButtonST::SetShade(int shadeType, int granularity, int highlight, int coloring, QColor color)
{
    m_bShade = true;
    m_nShade = shadeType;
    m_nGranularity = std::clamp(granularity, 0, 100);
    m_nHighlight = std::clamp(highlight, 0, 100);
    m_nColoring = std::clamp(coloring, 0, 100);
    m_color = color;
    // The key holds no shade settings, so it must be reset here or the old face would stay. Real
    // keys are nonzero, as the width in them is at least 1.
    m_cacheKey = 0;
    update();
}

QColor CShadeButtonST::FaceColour(bool pressed, bool hot) const
{
    // The order matters: hover glow, then pressed darkening, then fading towards the window colour
    // when disabled, which mutes the rest.
    QColor face = Mix(palette().color(QPalette::Button), m_color, m_nColoring / 100.0);
    if (hot)
        face = Mix(face, m_color.lighter(150), m_nHighlight / 200.0);
    if (pressed)
        face = face.darker(112);
    if (!isEnabled())
        face = Mix(face, palette().color(QPalette::Window), 0.5);
    return face;
}

QImage CShadeButtonST::ShadeImage(const QSize& size, bool pressed, bool hot) const
{
    const int w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    const quint64 key = (quint64(w) << 40) ^ (quint64(h) << 24) ^ (quint64(pressed) << 1) ^ quint64(hot)
                        ^ (quint64(isEnabled()) << 2) ^ (quint64(palette().color(QPalette::Button).rgb()) << 3);
    if (m_cacheKey == key && !m_cache.isNull())
        return m_cache;

    const QColor base = FaceColour(pressed, hot);
    // A light face is lowered (a dark one raised) so that the shade's
    // highlights and shadows keep their contrast instead of clipping.
    const int top = std::max({base.red(), base.green(), base.blue()});
    const int bottom = std::min({base.red(), base.green(), base.blue()});
    // Largest expected distance from the base: a shaded type with granularity 8 gives 46 + 4 = 50.
    const double swing = (m_nShade >= 1 && m_nShade <= 8 ? kAmplitude : 0.0) + m_nGranularity / 2.0;
    // With a swing of 50, a brightest channel of 240 gives a lift of -35, and a darkest channel of
    // 20 gives +30. All channels move equally, and the bright end is tested first.
    const double lift = top + swing > 255 ? 255 - (top + swing) : bottom - swing < 0 ? swing - bottom : 0;
    const double br = base.red() + lift, bg = base.green() + lift, bb = base.blue() + lift;
    // A pressed face shows its shade turned upside down, like a hollow.
    const double sign = pressed ? -0.6 : 1.0;
    QImage img(w, h, QImage::Format_RGB32);
    // Seeded from the size alone, so faces of equal size share their grain.
    Grain grain(quint32(w * 131 + h));
    Grain rows(quint32(w + h * 977));
    for (int y = 0; y < h; ++y) {
        const double rowGrain = 0.35 * rows.Next();
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double d = sign * kAmplitude * ShadeAt(m_nShade, x, y, w, h, rowGrain)
                             + m_nGranularity * grain.Next();
            line[x] = qRgb(std::clamp(int(std::lround(br + d)), 0, 255),
                           std::clamp(int(std::lround(bg + d)), 0, 255),
                           std::clamp(int(std::lround(bb + d)), 0, 255));
        }
    }
    m_cache = img;
    m_cacheKey = key;
    return img;
}

void CShadeButtonST::DrawFace(QPainter& p, const QRect& r, bool pressed, bool hot)
{
    if (!m_bShade || m_bTransparent) {
        CButtonST::DrawFace(p, r, pressed, hot);
        return;
    }
    p.drawImage(r.topLeft(), ShadeImage(r.size(), pressed, hot));
}

QColor CShadeButtonST::CaptionColour(bool hot) const
{
    if (!m_bShade)
        return CButtonST::CaptionColour(hot);
    // Takes the unpressed face, so the caption keeps its colour while the button is held down.
    const QColor face = FaceColour(false, hot);
    const bool dark = qGray(face.rgb()) < 128;
    if (!isEnabled())
        return dark ? QColor(150, 150, 150) : QColor(120, 120, 120);
    return dark ? QColor(250, 250, 250) : QColor(16, 16, 40);
}
