/*
 * Maps a pair of values to two thumb positions along a track and turns mouse drags back into
 * values. The setters order and clamp what they store, then repaint without emitting anything;
 * RangeChanged comes only from mouse moves. PositionOf and ValueAt convert between values and
 * track pixels for both painting and dragging. A press picks the drag mode and snapshots the
 * range, moves are computed from that snapshot, and a left release goes through OnLButtonUp, which
 * ends the drag and emits Released.
 */
#include "ui/kit/CRangeSlider.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariant>
#include <algorithm>
#include <cmath>

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool CRangeSlider::Create(unsigned style, const QRect& rect, QWidget* parent, int id)
{
    m_style = style;
    setParent(parent);
    setGeometry(rect);
    setProperty("ctrlId", id);
    // Comes after setParent, which hides the widget.
    setVisible((style & WS_VISIBLE_STYLE) != 0);
    return true;
}

void CRangeSlider::SetMinMax(double min, double max)
{
    // An infinite limit would leave PositionOf dividing by an infinite span.
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    m_min = std::min(min, max);
    m_max = std::max(min, max);
    // Narrower limits cut the stored selection for good; widening them again does not bring it
    // back.
    Clamp();
    update();
}

void CRangeSlider::GetMinMax(double& min, double& max) const
{
    min = m_min;
    max = m_max;
}

void CRangeSlider::SetRange(double left, double right)
{
    // Infinities may pass, since Clamp turns them into the nearest limit; NaN has no order and
    // would survive it.
    if (std::isnan(left) || std::isnan(right))
        return;
    m_left = std::min(left, right);
    m_right = std::max(left, right);
    Clamp();
    update();
}

void CRangeSlider::GetRange(double& left, double& right) const
{
    left = m_left;
    right = m_right;
}

void CRangeSlider::SetVerticalMode(bool vertical)
{
    m_bVertical = vertical;
    update();
}

void CRangeSlider::SetInvertedMode(bool inverted)
{
    m_bInverted = inverted;
    update();
}

void CRangeSlider::Clamp()
{
    m_left = std::clamp(m_left, m_min, m_max);
    m_right = std::clamp(m_right, m_min, m_max);
}

int CRangeSlider::TrackLength() const
{
    const int len = m_bVertical ? height() : width();
    // Half of the two-thumb allowance lies at each end, so the thumbs stay inside the widget at
    // the limits. A widget shorter than two thumbs gets length 0.
    return std::max(0, len - 2 * kThumb);
}

int CRangeSlider::Along(const QPoint& p) const
{
    // Track pixel 0 lies one thumb thickness into the widget, so a point on the low thumb can be
    // negative.
    return (m_bVertical ? p.y() : p.x()) - kThumb;
}

int CRangeSlider::PositionOf(double v) const
{
    const int len = TrackLength();
    // Equal limits would divide by zero below; the thumbs rest at the minimum's end instead.
    if (m_max <= m_min)
        return m_bInverted ? len : 0;
    double t = (v - m_min) / (m_max - m_min);
    t = std::clamp(t, 0.0, 1.0);
    // Vertical sliders grow downwards; inverted ones the other way.
    const bool reverse = m_bInverted;
    // With limits 0 to 50 and a track of 100 pixels, value 10 gives t = 0.2 and position 20, or 80
    // when inverted.
    const int pos = static_cast<int>(std::lround(t * len));
    return reverse ? len - pos : pos;
}

double CRangeSlider::ValueAt(int along) const
{
    const int len = TrackLength();
    if (len <= 0 || m_max <= m_min)
        return m_min;
    // Clamping here keeps a pointer dragged past the end of the track at the limit.
    double t = static_cast<double>(std::clamp(along, 0, len)) / len;
    if (m_bInverted)
        t = 1.0 - t;
    return m_min + t * (m_max - m_min);
}

void CRangeSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, palette().window());
    const int len = TrackLength();
    const int a = PositionOf(m_left), b = PositionOf(m_right);
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int thick = m_bVertical ? r.width() : r.height();
    // A rectangle along the track: start and extent along it, inset across it.
    auto along = [&](int start, int extent, int inset) {
        return m_bVertical ? QRect(inset, start, thick - 2 * inset, extent)
                           : QRect(start, inset, extent, thick - 2 * inset);
    };
    // Groove, then the selected band over it.
    const int grooveInset = std::max(1, thick / 2 - 2);
    p.fillRect(along(kThumb, len, grooveInset), QColor(120, 120, 120));
    // The band is wider than the groove: a thickness of 20 gives a groove of 4 pixels and a band
    // of 8.
    const int bandInset = std::max(1, thick / 2 - 4);
    p.fillRect(along(kThumb + lo, hi - lo, bandInset),
               (m_style & RSS_SHOW_RANGE) ? QColor(60, 120, 200) : QColor(150, 150, 150));
    // Thumbs: the low-position one before the band, the other after it.
    for (const QRect& t : {along(lo, kThumb, 0), along(kThumb + hi, kThumb, 0)}) {
        p.fillRect(t, isEnabled() ? QColor(225, 225, 225) : QColor(170, 170, 170));
        p.setPen(QColor(255, 255, 255));
        p.drawLine(t.topLeft(), t.topRight());
        p.drawLine(t.topLeft(), t.bottomLeft());
        p.setPen(QColor(80, 80, 80));
        p.drawLine(t.bottomLeft(), t.bottomRight());
        p.drawLine(t.topRight(), t.bottomRight());
    }
}

void CRangeSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const int pos = Along(event->position().toPoint());
    const int a = PositionOf(m_left), b = PositionOf(m_right);
    const int lo = std::min(a, b), hi = std::max(a, b);
    // Which thumb sits at lo depends on the direction of the track.
    const bool leftAtLo = (a <= b);
    m_drag = DRAG_NONE;
    // With lo = 20 and hi = 60 the low thumb takes 12 to 19, the band 20 to 59 and the high thumb
    // 60 to 67. When both values coincide the band is empty, yet each thumb can still be grabbed.
    if (pos >= lo - kThumb && pos < lo)
        m_drag = leftAtLo ? DRAG_LEFT : DRAG_RIGHT;
    else if (pos >= hi && pos < hi + kThumb)
        m_drag = leftAtLo ? DRAG_RIGHT : DRAG_LEFT;
    else if (pos >= lo && pos < hi)
        m_drag = DRAG_BAND;
    m_dragStart = pos;
    m_dragLeft = m_left;
    m_dragRight = m_right;
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == DRAG_NONE || !(event->buttons() & Qt::LeftButton))
        return;
    const int pos = Along(event->position().toPoint());
    // Thumbs sit beside the value they mark; keep the grab offset.
    if (m_drag == DRAG_LEFT) {
        const int at = PositionOf(m_dragLeft) + (pos - m_dragStart);
        // The thumb stops at the other one instead of crossing it, so left <= right holds.
        m_left = std::min(ValueAt(at), m_right);
    } else if (m_drag == DRAG_RIGHT) {
        const int at = PositionOf(m_dragRight) + (pos - m_dragStart);
        m_right = std::max(ValueAt(at), m_left);
    } else {
        const int len = TrackLength();
        if (len > 0) {
            double dv = static_cast<double>(pos - m_dragStart) / len * (m_max - m_min);
            if (m_bInverted)
                dv = -dv;
            // Limiting the shift rather than each end keeps the band's width: with limits 0 to 100
            // and a band of 20 to 50, dv stays within -20 to 50.
            dv = std::clamp(dv, m_min - m_dragLeft, m_max - m_dragRight);
            m_left = m_dragLeft + dv;
            m_right = m_dragRight + dv;
        }
    }
    update();
    emit RangeChanged(m_left, m_right);
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    OnLButtonUp(event);
}

void CRangeSlider::OnLButtonUp(QMouseEvent*)
{
    m_drag = DRAG_NONE;
    emit Released();
}
