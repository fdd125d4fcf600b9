#pragma once
// Draws single-line texts as QPainter::drawText does, but shapes each text
// only once per font and device resolution: the glyphs and their positions
// are kept and drawn again from the cache. Texts that need the painter's own
// layout (right-to-left or complex scripts, line breaks, tabs, lines under,
// over or through the text) are drawn by drawText itself.
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;

class CShapedTextCache {
public:
    // Draws text with the painter's font, its baseline starting at
    // baseline, as painter->drawText(baseline, text) does.
    void Draw(QPainter* painter, const QPointF& baseline, const QString& text);
    // The same clipped to clip (device coordinates of an untransformed or
    // translated painter), as painter->save(), painter->setClipRect(clip,
    // Qt::IntersectClip), Draw and painter->restore() do. The clip is left
    // out when the glyphs' ink, a pixel more around it, lies inside it.
    void DrawClipped(QPainter* painter, const QPointF& baseline, const QString& text, const QRect& clip);

    // Whether a text is drawn from the cache (otherwise by drawText).
    static bool Cacheable(const QString& text);

    qsizetype Size() const { return m_shaped.size(); }

private:
    struct Shaped {
        QList<QGlyphRun> runs;
        qreal ascent = 0; // the line's ascent: the runs' baseline lies there
        QRectF ink;       // the glyphs' ink, relative to the line's top left
    };
    // The shaped text for the painter's font and device, shaped now if it is
    // not kept; null when the text is drawn by drawText.
    const Shaped* Find(QPainter* painter, const QString& text);
    // Draws a text Find gave (by drawText when it gave null).
    static void DrawFound(QPainter* painter, const QPointF& baseline, const QString& text, const Shaped* shaped);

    static constexpr qsizetype kMaxTexts = 1 << 14;
    QFont m_font;
    int m_dpiX = 0, m_dpiY = 0;
    QHash<QString, Shaped> m_shaped;
};
