/*
 * Scrolls styled text over a picture. The text is parsed into lines and drawn once into a
 * transparent pixmap as wide as the widget; a timer tick then only moves the offset and asks for a
 * repaint, which copies the pixmap at that offset and fades its edges. New text or a resize
 * redraws the pixmap. Showing the widget starts the timer and hiding it stops it.
 */
#include "ui/kit/CAboutCtrl.h"

#include "ui/kit/CGuiFonts.h"
#include "ui/kit/OrvResources.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace {
constexpr int kFade = 28;      // height of the fading bands at the top and bottom
constexpr int kLineGap = 3;    // extra space between lines
}

std::vector<ABOUT_LINE> ParseAboutText(const QString& text)
{
    std::vector<ABOUT_LINE> lines;
    // Empty parts are kept, so blank lines take up space and an empty text still gives one plain
    // line.
    for (const QString& raw : text.split('\n')) {
        if (raw.startsWith('\t'))
            lines.push_back({ABOUT_LINE::Title, raw.mid(1)});
        else if (raw.startsWith('\r'))
            lines.push_back({ABOUT_LINE::Heading, raw.mid(1)});
        else
            lines.push_back({ABOUT_LINE::Plain, raw});
    }
    return lines;
}

QFont AboutLineFont(ABOUT_LINE::Kind kind)
{
    LOGFONTSPEC lf;
    lf.face = "MS Shell Dlg";
    lf.height = -(kind == ABOUT_LINE::Title ? 16 : 14);
    lf.weight = kind == ABOUT_LINE::Plain ? 400 : 700;
    return MakeLogFont(lf);
}

QColor AboutLineColour(ABOUT_LINE::Kind kind)
{
    switch (kind) {
    case ABOUT_LINE::Title: return QColor(0, 255, 0);
    case ABOUT_LINE::Heading: return QColor(255, 255, 255);
    default: return QColor(200, 200, 200);
    }
}

CAboutCtrl::CAboutCtrl(QWidget* parent, int bitmapId) : QWidget(parent), m_bitmap(OrvBitmap(bitmapId))
{
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_timer.setInterval(40);
    connect(&m_timer, &QTimer::timeout, this, &CAboutCtrl::Step);
}

void CAboutCtrl::SetAboutText(const QString& text)
{
    m_lines = ParseAboutText(text);
    RenderText();
    m_offset = 0;
    update();
}

void CAboutCtrl::SetScrollSpeed(int intervalMs, int stepPixels)
{
    // An interval of 0 would fire on every pass of the event loop, and a step of 0 would never
    // move the text.
    m_timer.setInterval(std::max(1, intervalMs));
    m_step = std::max(1, stepPixels);
}

void CAboutCtrl::Start()
{
    m_timer.start();
}

void CAboutCtrl::Stop()
{
    m_timer.stop();
}

void CAboutCtrl::SetScrollOffset(int offset)
{
    // There is no upper limit here; an offset past the end is wrapped to 0 by the next Step.
    m_offset = std::max(0, offset);
    update();
}

QSize CAboutCtrl::sizeHint() const
{
    return m_bitmap.isNull() ? QSize(300, 220) : m_bitmap.size();
}

void CAboutCtrl::Step()
{
    // The text enters at the bottom edge and leaves at the top; then it
    // starts over.
    m_offset += m_step;
    // With a height of 220 and a text of 300, the last line has left the top at 520, and the next
    // larger offset starts over.
    if (m_offset > height() + TextHeight())
        m_offset = 0;
    update();
}

void CAboutCtrl::RenderText()
{
    // The total height is needed before the pixmap can be made, so this sum must match the advance
    // of y in the drawing loop.
    int h = 0;
    for (const ABOUT_LINE& l : m_lines)
        h += QFontMetrics(AboutLineFont(l.kind)).height() + kLineGap;
    // A pixmap with a zero side is null and cannot be painted on.
    const int w = std::max(1, width());
    m_text = QPixmap(w, std::max(1, h));
    m_text.fill(Qt::transparent);
    QPainter p(&m_text);
    p.setRenderHint(QPainter::TextAntialiasing);
    int y = 0;
    for (const ABOUT_LINE& l : m_lines) {
        const QFont f = AboutLineFont(l.kind);
        const int lh = QFontMetrics(f).height();
        p.setFont(f);
        // A dark halo keeps the text readable over the lighter parts of the picture.
        p.setPen(QColor(0, 0, 0, 180));
        const QRect r(4, y, w - 8, lh);
        p.drawText(r.translated(1, 1), Qt::AlignHCenter | Qt::AlignVCenter, l.text);
        p.setPen(AboutLineColour(l.kind));
        p.drawText(r, Qt::AlignHCenter | Qt::AlignVCenter, l.text);
        y += lh + kLineGap;
    }
}

void CAboutCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_bitmap.isNull())
        p.fillRect(rect(), QColor(10, 16, 40));
    else
        p.drawPixmap(rect(), m_bitmap);
    if (m_text.isNull())
        return;

    // The text layer, faded out towards the top and bottom edges.
    QPixmap layer(size());
    layer.fill(Qt::transparent);
    {
        // The inner block ends this painter before the layer is itself drawn on the widget.
        QPainter lp(&layer);
        lp.drawPixmap(0, height() - m_offset, m_text);
        // This mode keeps the text already drawn but scales its opacity by the gradient's alpha,
        // so the gradient's black never shows.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient g(0, 0, 0, height());
        // At a height of 280 the band is 28 / 280 = 0.1 of the gradient. The cap of 0.45 keeps the
        // upper stop before the lower one in a very low widget.
        const double f = height() > 0 ? std::min(0.45, double(kFade) / height()) : 0;
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(f, QColor(0, 0, 0, 255));
        g.setColorAt(1 - f, QColor(0, 0, 0, 255));
        g.setColorAt(1, QColor(0, 0, 0, 0));
        lp.fillRect(layer.rect(), g);
    }
    p.drawPixmap(0, 0, layer);
}

void CAboutCtrl::resizeEvent(QResizeEvent*)
{
    RenderText();
}

void CAboutCtrl::showEvent(QShowEvent*)
{
    Start();
}

void CAboutCtrl::hideEvent(QHideEvent*)
{
    // The offset is kept, so the text resumes where it stood when the widget is shown again.
    Stop();
}
