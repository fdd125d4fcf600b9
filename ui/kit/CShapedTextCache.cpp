#include "ui/kit/CShapedTextCache.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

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

void CShapedTextCache::Draw(QPainter* painter, const QPointF& baseline, const QString& text)
{
    QPaintDevice* device = painter->device();
    if (text.isEmpty() || !device || !Cacheable(text) || painter->layoutDirection() == Qt::RightToLeft) {
        painter->drawText(baseline, text);
        return;
    }
    // The painter's font is resolved for its device: the glyphs depend on
    // both the font and the device's resolution. Lines under, over or
    // through the text are drawn per run of glyphs from the cache, which
    // may join differently than drawText's: such fonts take drawText.
    const QFont& font = painter->font();
    if (font.underline() || font.overline() || font.strikeOut()) {
        painter->drawText(baseline, text);
        return;
    }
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
        if (!line.isValid() || line.textLength() != text.size()) {
            painter->drawText(baseline, text);
            return;
        }
        shaped.ascent = line.ascent();
        shaped.runs = layout.glyphRuns();
        it = m_shaped.insert(text, shaped);
    }
    const QPointF origin(baseline.x(), baseline.y() - it->ascent);
    for (const QGlyphRun& run : it->runs)
        painter->drawGlyphRun(origin, run);
}
