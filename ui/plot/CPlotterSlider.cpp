/*
 * Turns a button release on the slider into a deferred call to its plot.
 */
#include "ui/plot/CPlotterSlider.h"

#include "ui/plot/CPlotter.h"

#include <QMetaObject>
#include <QPointer>

CPlotterSlider::CPlotterSlider(CPlotter* plot, QWidget* parent) : CRangeSlider(parent), m_pPlot(plot) {}

void CPlotterSlider::OnLButtonUp(QMouseEvent* event)
{
    if (m_pPlot) {
        QPointer<CPlotter> plot = m_pPlot;
        // Queued, so the base class below handles the release before the plot reacts.
        QMetaObject::invokeMethod(
            m_pPlot, [plot]() { if (plot) plot->OnSliderReleased(0, 0); }, Qt::QueuedConnection);
    }
    CRangeSlider::OnLButtonUp(event);
}
