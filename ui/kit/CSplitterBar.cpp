/*
 * Turns a left-button drag into requests for a new centre line. A press stores the pointer's
 * offset from the current line, each move emits dragged with that offset removed, and the bar
 * moves only when PlaceAt is called.
 */
#include "ui/kit/CSplitterBar.h"

#include <QMouseEvent>
#include <QPainter>

CSplitterBar::CSplitterBar(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::SplitVCursor);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CSplitterBar::PlaceAt(int x, int y, int width)
{
    m_nLine = y;
    setGeometry(x, y - kThickness / 2, width, kThickness);
}

void CSplitterBar::paintEvent(QPaintEvent*)
{
    // A raised grip across the seam; the middle stays the seam itself.
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kThickness / 2 - 1), QColor(90, 90, 110));
    p.fillRect(QRect(0, kThickness / 2 + 1, width(), kThickness / 2 - 1), QColor(90, 90, 110));
    p.fillRect(QRect(0, kThickness / 2 - 1, width(), 2), m_bDragging ? QColor(35, 35, 255) : QColor(160, 160, 180));
}

void CSplitterBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_bDragging = true;
    m_nGrab = static_cast<int>(event->globalPosition().y()) - m_nLine;
    update();
    event->accept();
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bDragging || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // Screen coordinates: the bar itself moves under the pointer.
    emit dragged(static_cast<int>(event->globalPosition().y()) - m_nGrab);
    event->accept();
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_bDragging) {
        m_bDragging = false;
        update();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
