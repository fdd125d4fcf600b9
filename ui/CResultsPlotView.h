#pragma once
// The results browser's plot: profiles overlaid over height, backscatter
// along x (m-1 sr-1), height above the station in km along y, each
// profile's error as a band around its curve, and a legend.
#include "retrieval/CResultsReader.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

class CResultsPlotView : public QWidget {
    Q_OBJECT
public:
    explicit CResultsPlotView(QWidget* parent = nullptr);
    void SetProfiles(std::vector<const RESULTS_PROFILE*> profiles);
    int CurveCount() const { return int(m_profiles.size()); }
    // The colour of the i-th curve.
    static QColor ColourOf(int i);
    // The axes' extent: backscatter low/high (error band included), top height in m.
    double XLow() const { return m_xLow; }
    double XHigh() const { return m_xHigh; }
    double Top() const { return m_top; }
    QRect PlotRect() const;

protected:
    void paintEvent(class QPaintEvent*) override;

private:
    std::vector<const RESULTS_PROFILE*> m_profiles;
    double m_xLow = 0, m_xHigh = 1, m_top = 1000;
};
