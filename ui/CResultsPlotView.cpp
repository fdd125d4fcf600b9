/*
 * Draws profiles over one another against height. SetProfiles works out the axes' extent from the
 * finite levels of all profiles and asks for a repaint; paintEvent maps every point to pixels with
 * that stored extent. It paints the grid and axis texts first, then bands and curves, then the
 * legend, so later parts cover earlier ones. The view keeps only pointers, so the profiles must
 * stay alive until SetProfiles replaces them.
 */
#include "ui/CResultsPlotView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kLeft = 60, kRight = 16, kTop = 12, kBottom = 44;

// Rounds up to 1, 2, 5 or 10 times a power of ten, so a range divided by n gives about n intervals
// at most: 0.03 has p = 0.01 and yields 0.05.
double NiceStep(double least)
{
    // Written as a negation so that NaN is caught too, before log10 sees it.
    if (!(least > 0))
        return 1;
    const double p = std::pow(10.0, std::floor(std::log10(least)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= least)
            return m * p;
    return 10 * p;
}
} // namespace

CResultsPlotView::CResultsPlotView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(300, 240);
}

QColor CResultsPlotView::ColourOf(int i)
{
    static const QColor colours[] = {QColor(0, 114, 189),  QColor(217, 83, 25),  QColor(237, 177, 32),
                                     QColor(126, 47, 142), QColor(119, 172, 48), QColor(77, 190, 238),
                                     QColor(162, 20, 47),  QColor(60, 60, 60)};
    // Wraps after eight colours: curve 8 looks like curve 0.
    return colours[size_t(i) % std::size(colours)];
}

QRect CResultsPlotView::PlotRect() const
{
    return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

void CResultsPlotView::SetProfiles(std::vector<const RESULTS_PROFILE*> profiles)
{
    m_profiles = std::move(profiles);
    // The extent of every curve with its band; finite values only.
    double lo = INFINITY, hi = -INFINITY, top = 0;
    for (const RESULTS_PROFILE* p : m_profiles)
        for (size_t j = 0; j < p->Levels(); ++j) {
            const double b = p->backscatter[j];
            const double e = j < p->error.size() && std::isfinite(p->error[j]) ? std::fabs(p->error[j]) : 0.0;
            // Skipped before the height is read as well, so empty levels at the top of a profile
            // do not stretch the height axis.
            if (!std::isfinite(b))
                continue;
            lo = std::min(lo, b - e);
            hi = std::max(hi, b + e);
            top = std::max(top, p->Height(j));
        }
    // Without a finite level lo and hi are still infinite, and a lone value without error makes
    // them equal; X would then divide by zero or by a non-finite span.
    if (!(hi > lo)) {
        lo = 0;
        hi = 1e-6;
    }
    const double pad = 0.03 * (hi - lo);
    m_xLow = lo - pad;
    m_xHigh = hi + pad;
    m_top = top > 0 ? top : 1000;
    update();
}

void CResultsPlotView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRect r = PlotRect();
    const QFontMetrics fm(font());
    auto X = [&](double v) { return r.left() + (v - m_xLow) / (m_xHigh - m_xLow) * r.width(); };
    // Pixel rows grow downwards, so h, in metres, is subtracted from the bottom edge.
    auto Y = [&](double h) { return r.bottom() - h / m_top * r.height(); };

    // Grid and tick texts.
    p.setPen(QColor(225, 225, 225));
    const double xs = NiceStep((m_xHigh - m_xLow) / 6);
    // Steps are in kilometres while m_top is in metres: 10000 m gives 10 / 8 = 1.25, hence a line
    // every 2 km.
    const double hs = NiceStep(m_top / 1000.0 / 8);
    for (double v = std::ceil(m_xLow / xs) * xs; v <= m_xHigh; v += xs)
        p.drawLine(QPointF(X(v), r.top()), QPointF(X(v), r.bottom()));
    // The small slack keeps the topmost line when repeated adding of hs ends just above the limit.
    for (double h = 0; h <= m_top / 1000.0 + 1e-9; h += hs)
        p.drawLine(QPointF(r.left(), Y(h * 1000)), QPointF(r.right(), Y(h * 1000)));
    p.setPen(Qt::black);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    for (double v = std::ceil(m_xLow / xs) * xs; v <= m_xHigh; v += xs) {
        // Repeated adding can leave a tiny remainder where zero is meant, which would print as a
        // long exponent.
        const QString t = std::fabs(v) < xs * 1e-6 ? QString("0") : QString::asprintf("%.1e", v);
        p.drawText(QPointF(X(v) - fm.horizontalAdvance(t) / 2.0, r.bottom() + 4 + fm.ascent()), t);
    }
    for (double h = 0; h <= m_top / 1000.0 + 1e-9; h += hs) {
        const QString t = QString::number(h, 'g', 4);
        p.drawText(QPointF(r.left() - 6 - fm.horizontalAdvance(t), Y(h * 1000) + fm.ascent() / 2.0), t);
    }
    const QString xc = QString::fromUtf8("backscatter, m\u207b\u00b9 sr\u207b\u00b9");
    p.drawText(QPointF(r.left() + (r.width() - fm.horizontalAdvance(xc)) / 2.0, height() - 6), xc);
    p.save();
    // After the turn the text's x axis runs up the widget, so starting at minus half its width
    // centres it on the plot's height.
    p.translate(14, r.top() + r.height() / 2);
    p.rotate(-90);
    const QString yc = "height above the station, km";
    p.drawText(QPointF(-fm.horizontalAdvance(yc) / 2.0, 0), yc);
    p.restore();

    // Set only now because the axis texts lie outside r; it keeps levels below height 0 out of the
    // margin.
    p.setClipRect(r);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        const RESULTS_PROFILE& pr = *m_profiles[i];
        const QColor c = ColourOf(int(i));
        // The error band: b - e up the profile, b + e back down.
        QPainterPath band, curve;
        std::vector<QPointF> upper;
        bool started = false;
        for (size_t j = 0; j < pr.Levels(); ++j) {
            const double b = pr.backscatter[j];
            if (!std::isfinite(b))
                continue;
            const double e = j < pr.error.size() && std::isfinite(pr.error[j]) ? std::fabs(pr.error[j]) : 0.0;
            const double y = Y(pr.Height(j));
            // The first finite level need not be level 0. A gap further up is bridged by a
            // straight line.
            if (!started) {
                band.moveTo(X(b - e), y);
                curve.moveTo(X(b), y);
                started = true;
            } else {
                band.lineTo(X(b - e), y);
                curve.lineTo(X(b), y);
            }
            upper.emplace_back(X(b + e), y);
        }
        // Going back in reverse keeps the outline from crossing itself: two levels give low 0, low
        // 1, high 1, high 0.
        for (auto it = upper.rbegin(); it != upper.rend(); ++it)
            band.lineTo(*it);
        band.closeSubpath();
        QColor fill = c;
        fill.setAlpha(60);
        p.fillPath(band, fill);
        p.setPen(QPen(c, 1.5));
        p.drawPath(curve);
    }
    p.setClipping(false);
    // Legend: one line a profile, top right.
    int y = r.top() + 6;
    // Curves beyond the twelfth are drawn but get no legend line.
    for (size_t i = 0; i < m_profiles.size() && i < 12; ++i) {
        const RESULTS_PROFILE& pr = *m_profiles[i];
        const QString t = QString("%1  %2 nm  %3")
                              .arg(QString::fromStdString(pr.local))
                              .arg(double(pr.lambda), 0, 'g', 5)
                              .arg(QString::fromStdString(pr.evaluation));
        const int w = fm.horizontalAdvance(t);
        // The 30 is 26 pixels for the colour sample and its gap, plus 4 to the right edge.
        const int x = r.right() - w - 30;
        p.fillRect(QRect(x - 4, y - 1, w + 34, fm.height() + 2), QColor(255, 255, 255, 220));
        p.setPen(QPen(ColourOf(int(i)), 2));
        p.drawLine(x, y + fm.height() / 2, x + 20, y + fm.height() / 2);
        p.setPen(Qt::black);
        p.drawText(x + 26, y + fm.ascent(), t);
        y += fm.height() + 2;
    }
}
