#include "ui/kit/CShapedTextCache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <cmath>

bool CShapedTextCache::Cacheable(const QString& text)
{
    // Latin, Greek and Cyrillic letters, digits and punctuation lay out left
    // to right with no reordering (also when the direction is taken from the
    // text: it holds no right-to-left letter); control characters (tabs, line breaks)
    // and everything else keep the painter's own path.
    for (const QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() >= 0x0530 || (ch.unicode() >= 0x7f && ch.unicode() < 0xa0))
            return false;
    return true;
}

const CShapedTextCache::Shaped* CShapedTextCache::Find(QPainter* painter, const QString& text)
{
    QPaintDevice* device = painter->device();
    if (text.isEmpty() || !device || !Cacheable(text) || painter->layoutDirection() == Qt::RightToLeft)
        return nullptr;
    // The painter's font is resolved for its device: the glyphs depend on
    // both the font and the device's resolution. Lines under, over or
    // through the text are drawn per run of glyphs from the cache, which
    // may join differently than drawText's: such fonts take drawText.
    const QFont& font = painter->font();
    if (font.underline() || font.overline() || font.strikeOut())
        return nullptr;
    if (!(font == m_font) || m_dpiX != device->logicalDpiX() || m_dpiY != device->logicalDpiY() ||
        m_shaped.size() >= kMaxTexts) {
        m_shaped.clear();
        m_font = font;
        m_dpiX = device->logicalDpiX();
        m_dpiY = device->logicalDpiY();
    }
    auto it = m_shaped.find(text);
    if (it == m_shaped.end()) {
        Shaped shaped;
        QTextLayout layout(text, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setNumColumns(text.size());
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (!line.isValid() || line.textLength() != text.size())
            return nullptr;
        shaped.ascent = line.ascent();
        shaped.runs = layout.glyphRuns();
        for (const QGlyphRun& run : shaped.runs) {
            const QRawFont raw = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> at = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < at.size(); ++i)
                shaped.ink |= raw.boundingRect(glyphs[i]).translated(at[i]);
        }
        it = m_shaped.insert(text, shaped);
    }
    return &*it;
}

void CShapedTextCache::DrawFound(QPainter* painter, const QPointF& baseline, const QString& text, const Shaped* shaped)
{
    if (!shaped) {
        painter->drawText(baseline, text);
        return;
    }
    const QPointF origin(baseline.x(), baseline.y() - shaped->ascent);
    for (const QGlyphRun& run : shaped->runs)
        painter->drawGlyphRun(origin, run);
}

void CShapedTextCache::Draw(QPainter* painter, const QPointF& baseline, const QString& text)
{
    DrawFound(painter, baseline, text, Find(painter, text));
}

void CShapedTextCache::DrawClipped(QPainter* painter, const QPointF& baseline, const QString& text, const QRect& clip)
{
    const Shaped* shaped = Find(painter, text);
    const QTransform& t = painter->transform();
    if (shaped && t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
        t.dy() == std::floor(t.dy()) && painter->device()->devicePixelRatio() == 1.0) {
        // The ink in device pixels, one more on every side for the edge
        // pixels antialiasing touches: inside the clip, the clip changes
        // nothing. (No ink at all draws nothing either way.)
        const QPointF origin(baseline.x(), baseline.y() - shaped->ascent);
        const QRectF ink = shaped->ink.translated(origin).translated(t.dx(), t.dy());
        const QRect covered(QPoint(int(std::floor(ink.left())) - 1, int(std::floor(ink.top())) - 1),
                            QPoint(int(std::ceil(ink.right())) + 1, int(std::ceil(ink.bottom())) + 1));
        if (shaped->ink.isEmpty() || clip.translated(int(t.dx()), int(t.dy())).contains(covered)) {
            DrawFound(painter, baseline, text, shaped);
            return;
        }
    }
    painter->save();
    painter->setClipRect(clip, Qt::IntersectClip);
    DrawFound(painter, baseline, text, shaped);
    painter->restore();
}
