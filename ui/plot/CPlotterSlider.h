#pragma once
// A range slider of a plot. Releasing the left button on it posts
// WM_PLOTTER_SLIDER_UP to the plot, which then takes its view from both
// sliders.
#include "ui/kit/CRangeSlider.h"

class CPlotter;

class CPlotterSlider : public CRangeSlider {
    Q_OBJECT
public:
    explicit CPlotterSlider(CPlotter* plot, QWidget* parent = nullptr);
    CPlotter* Plot() const { return m_pPlot; }

protected:
    void OnLButtonUp(QMouseEvent* event) override;

private:
    CPlotter* m_pPlot;
};
