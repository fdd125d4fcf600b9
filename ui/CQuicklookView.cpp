/*
 * Draws a raster of time-height values as a coloured picture with axes, a colour bar and a cursor.
 * New data and every resize go through Rebuild, which asks for a raster of the picture's pixel
 * size and colours it into an image that painting merely copies. New limits recolour the raster
 * already held. Since the raster has one value a pixel, the cursor text and the record lookup
 * index it by the pixel's offset from the picture's corner. The two limits also place the labels
 * of the colour bar, so image and bar must treat them alike.
 */
#include "ui/CQuicklookView.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <vector>

namespace {

// Margins in pixels around the picture. The right one holds the colour bar, which starts 14 px
// past the picture and is 16 px wide, and leaves about 60 px for its labels.
constexpr int kLeft = 58, kRight = 92, kTop = 10, kBottom = 40;

// The colour ramp from the bottom of the scale to its top.
const std::array<QRgb, 256>& Ramp()
{
    // Built once, on first use. Colourise fetches the reference before it starts its strips, so
    // the threads only read the table.
    static const std::array<QRgb, 256> ramp = [] {
        struct Stop { double at; int r, g, b; };
        const Stop stops[] = {{0.0, 20, 0, 120},   {0.15, 0, 40, 255}, {0.35, 0, 200, 255}, {0.5, 40, 230, 120},
                              {0.65, 230, 240, 0}, {0.82, 255, 120, 0}, {1.0, 150, 0, 0}};
        std::array<QRgb, 256> a{};
        for (int i = 0; i < 256; ++i) {
            const double t = i / 255.0;
            size_t k = 0;
            // Stops at the last but one stop, so that stops[k + 1] exists. For i = 64, t is 0.251
            // and k ends at 1; u is then about 0.505 between the stops at 0.15 and 0.35, which
            // gives the colour (0, 120, 255).
            while (k + 2 < std::size(stops) && t > stops[k + 1].at)
                ++k;
            const Stop& s0 = stops[k];
            const Stop& s1 = stops[k + 1];
            const double u = std::clamp((t - s0.at) / (s1.at - s0.at), 0.0, 1.0);
            a[size_t(i)] = qRgb(int(s0.r + u * (s1.r - s0.r)), int(s0.g + u * (s1.g - s0.g)),
                                int(s0.b + u * (s1.b - s0.b)));
        }
        return a;
    }();
    return ramp;
}

QDateTime DateTimeOf(double date)
{
    // Date values count days from this day, with the time of day as the fraction: 1.5 is
    // 1899-12-31 12:00 UTC. Rounding to the nearest millisecond keeps a fraction that is stored
    // slightly low from showing the second before.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return epoch.addMSecs(static_cast<qint64>(std::llround(date * 86400000.0)));
}

// A tick step of 1, 2 or 5 times a power of ten at least `least`.
double NiceStep(double least)
{
    // p is the power of ten at or below least. For least = 0.7, p is 0.1; 0.1, 0.2 and 0.5 are too
    // small, so the step becomes 1. The factor 10 covers values above 5 p.
    const double p = std::pow(10.0, std::floor(std::log10(least)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= least)
            return m * p;
    return 10 * p;
}

// Runs f over [0, n) in a few strips at once, the first on this thread.
template <class F> void InStrips(int n, const F& f)
{
    constexpr int kStrips = 4;
    // Rounded up, so that four strips cover all n lines: n = 10 gives 0-3, 3-6, 6-9 and 9-10. A
    // small n makes fewer strips, and n = 0 starts no thread.
    const int per = (n + kStrips - 1) / kStrips;
    std::vector<std::future<void>> others;
    for (int from = per; from < n; from += per)
        others.push_back(std::async(std::launch::async, [&f, from, to = std::min(n, from + per)] { f(from, to); }));
    f(0, std::min(n, per));
    // The tasks refer to f, and through it to the caller's locals, so all must end before this
    // returns. get() also passes on an exception thrown in a strip.
    for (auto& o : others)
        o.get();
}

} // namespace

CQuicklookView::CQuicklookView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 200);
    setFocusPolicy(Qt::ClickFocus);
}

void CQuicklookView::SetData(std::shared_ptr<const QUICKLOOK_DATA> data)
{
    m_data = std::move(data);
    m_cursor = QPoint(-1, -1);
    Rebuild();
}

void CQuicklookView::SetData(std::shared_ptr<const QUICKLOOK_DATA> data, double low, double high)
{
    // The limits are set first because the other SetData colours the image with them; the picture
    // is thus coloured once, in the new scale.
    m_low = low;
    m_high = high;
    SetData(std::move(data));
}

void CQuicklookView::SetLimits(double low, double high)
{
    m_low = low;
    m_high = high;
    // The limits change colours only, so the data need not be rastered again.
    m_image = Colourise(m_raster, m_low, m_high);
    update();
    if (onCursorText)
        onCursorText(CursorText());
}

QRect CQuicklookView::ImageRect() const
{
    // At least one pixel each way, as the width and height are divisors elsewhere. The minimum
    // widget of 320 x 200 leaves a picture of 170 x 150.
    return QRect(kLeft, kTop, std::max(1, width() - kLeft - kRight), std::max(1, height() - kTop - kBottom));
}

void CQuicklookView::Rebuild()
{
    const QRect r = ImageRect();
    if (m_data)
        m_raster = RasterQuicklook(*m_data, r.width(), r.height());
    else
        m_raster = QUICKLOOK_RASTER{};
    m_image = Colourise(m_raster, m_low, m_high);
    update();
}

QRgb CQuicklookView::ColourOf(float value, double low, double high)
{
    // NaN has to be tested first: it fails every comparison and would otherwise reach the
    // logarithm and the table index.
    if (std::isnan(value))
        return GapColour();
    if (value <= 0)
        return BelowColour();
    // A low limit that is not positive has no logarithm and is replaced by a tiny one; a high
    // limit not above the low one becomes one decade. With limits 1 and 100, the value 10 gives t
    // = 0.5 and ramp entry 128. Colourise and paintEvent repeat these replacements and must stay
    // in step.
    const double l0 = std::log10(low > 0 ? low : 1e-30);
    const double l1 = std::log10(high > low ? high : low * 10);
    const double t = std::clamp((std::log10(double(value)) - l0) / (l1 - l0), 0.0, 1.0);
    return Ramp()[size_t(std::lround(t * 255))];
}

QImage CQuicklookView::Colourise(const QUICKLOOK_RASTER& raster, double low, double high)
{
    if (raster.width <= 0 || raster.height <= 0)
        return QImage();
    QImage img(raster.width, raster.height, QImage::Format_RGB32);
    const double l0 = std::log10(low > 0 ? low : 1e-30);
    const double l1 = std::log10(high > low ? high : low * 10);
    // The scale position from the value's exponent and a table of the
    // logarithm of its mantissa (10 bits: far finer than the 256 colours).
    static const std::array<float, 1024> log2Mantissa = [] {
        // Each entry is the logarithm at the middle of its mantissa interval, which keeps the
        // error to about half an interval either way.
        std::array<float, 1024> t{};
        for (int i = 0; i < 1024; ++i)
            t[size_t(i)] = float(std::log2(1.0 + (i + 0.5) / 1024.0));
        return t;
    }();
    // Folds the change from base 2 to base 10, the offset of the low limit and the 255 steps into
    // one factor and one addend, so a pixel costs a lookup and a multiplication.
    const double scale = 255.0 / (l1 - l0);
    const float a = float(std::log10(2.0) * scale), b = float(-l0 * scale);
    const auto& ramp = Ramp();
    // Strips of lines are coloured on a few threads (the image is not
    // shared yet: its lines are reached through one pointer).
    uchar* const bits = img.bits();
    const qsizetype perLine = img.bytesPerLine();
    auto strip = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(bits + y * perLine);
            const float* v = raster.values.data() + size_t(y) * size_t(raster.width);
            for (int x = 0; x < raster.width; ++x) {
                const float f = v[x];
                if (std::isnan(f)) {
                    line[x] = GapColour();
                } else if (f <= 0) {
                    line[x] = BelowColour();
                } else {
                    uint32_t u;
                    // Reads the float's bits: 8 of exponent (biased by 127) and the top 10 of the
                    // mantissa. 10 is 1.25 x 2^3, so the exponent gives 3 and the table entry is
                    // 256. With limits 1 and 100 this comes to ramp entry 128, as in ColourOf.
                    std::memcpy(&u, &f, 4);
                    const float l2 = float(int((u >> 23) & 255) - 127) + log2Mantissa[(u >> 13) & 1023];
                    // The clamp bounds the index: 255 + 0.5 is cut to 255, the last entry.
                    const float t = std::clamp(l2 * a + b, 0.0f, 255.0f);
                    line[x] = ramp[size_t(t + 0.5f)];
                }
            }
        }
    };
    InStrips(raster.height, strip);
    return img;
}

QString CQuicklookView::TimeText(double date, bool seconds)
{
    return DateTimeOf(date).toString(seconds ? "yyyy-MM-dd HH:mm:ss" : "HH:mm");
}

QPoint CQuicklookView::PointOf(double time, double height) const
{
    const QRect r = ImageRect();
    // t0 falls on the left edge and the top height on the upper one, while t1 and height 0 fall
    // one pixel beyond the right and lower edges. Nothing is clamped, so a caller must drop points
    // outside the picture itself where it matters.
    const double span = m_raster.t1 - m_raster.t0;
    const int x = span > 0 ? int(std::floor((time - m_raster.t0) / span * r.width())) : 0;
    const int y = m_raster.top > 0 ? int(std::floor((1.0 - height / m_raster.top) * r.height())) : 0;
    return QPoint(r.left() + x, r.top() + y);
}

long CQuicklookView::RecordAt(const QPoint& p) const
{
    const QRect r = ImageRect();
    if (!m_data || !r.contains(p) || m_raster.columnAt.empty())
        return -1;
    // columnAt has an entry for each pixel column: an index into the data's columns, or a negative
    // number where no record is shown. The contains test above keeps the offset in range.
    const int c = m_raster.columnAt[size_t(p.x() - r.left())];
    return c < 0 ? -1 : m_data->columns[size_t(c)].record;
}

QString CQuicklookView::CursorText() const
{
    const QRect r = ImageRect();
    if (!m_data || m_raster.values.empty() || !r.contains(m_cursor))
        return QString();
    const int x = m_cursor.x() - r.left(), y = m_cursor.y() - r.top();
    // Time and height are those of the pixel's centre, and y counts down from the top. In a
    // picture 100 px high with its top at 10000 m, y = 0 reads 9.950 km.
    const double t = m_raster.t0 + (x + 0.5) * (m_raster.t1 - m_raster.t0) / r.width();
    const double h = (r.height() - y - 0.5) * m_raster.top / r.height();
    const float v = m_raster.At(x, y);
    const int c = m_raster.columnAt[size_t(x)];
    QString value = c < 0 ? QString("no record") : std::isnan(v) ? QString("no bin") : QString::asprintf("%.3e", double(v));
    if (c >= 0)
        value += QString("   record %1").arg(m_data->columns[size_t(c)].record);
    return QString("%1 UTC   %2 km   %3").arg(TimeText(t, true)).arg(h / 1000.0, 0, 'f', 3).arg(value);
}

void CQuicklookView::SetCursor(const QPoint& p)
{
    m_cursor = p;
    update();
    if (onCursorText)
        onCursorText(CursorText());
}

void CQuicklookView::resizeEvent(QResizeEvent*)
{
    // The raster must follow the picture's size, or the pixel offsets used for lookups would no
    // longer match it.
    Rebuild();
}

void CQuicklookView::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (!ImageRect().contains(p))
        return;
    SetCursor(p);
    if (e->button() == Qt::LeftButton) {
        // A click where no record is shown still moves the cursor but reports nothing.
        const long record = RecordAt(p);
        if (record >= 0 && onRecordClicked)
            onRecordClicked(record);
    }
}

void CQuicklookView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect r = ImageRect();
    if (!m_image.isNull())
        p.drawImage(r.topLeft(), m_image);
    else
        p.fillRect(r, GapColour());
    p.setPen(Qt::black);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, hence the -1.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QFontMetrics fm(font());

    if (m_data && !m_raster.values.empty()) {
        // Time ticks: a step of whole minutes giving labels about 90 px apart.
        const double minutes = (m_raster.t1 - m_raster.t0) * 1440.0;
        // The minutes that 90 px cover; the first listed step at least that long is taken. A day
        // across 720 px gives 180, so a label every three hours.
        const double least = minutes * 90.0 / r.width();
        double step = 1;
        for (double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 180.0, 360.0, 720.0, 1440.0})
            if (s >= least) {
                step = s;
                break;
            }
        // Counting in minutes from day zero puts ticks on round clock times rather than at offsets
        // from the start of the data. The small tolerance in the loop keeps a last tick that
        // rounding pushed just past the end.
        const double first = std::ceil(m_raster.t0 * 1440.0 / step) * step;
        for (double m = first; m <= m_raster.t1 * 1440.0 + 1e-9; m += step) {
            const int x = PointOf(m / 1440.0, 0).x();
            if (x < r.left() || x > r.right())
                continue;
            p.drawLine(x, r.bottom(), x, r.bottom() + 4);
            const QString t = TimeText(m / 1440.0, false);
            p.drawText(x - fm.horizontalAdvance(t) / 2, r.bottom() + 6 + fm.ascent(), t);
        }
        const QString caption = "UTC, " + DateTimeOf(m_raster.t0).toString("yyyy-MM-dd");
        p.drawText(r.left() + (r.width() - fm.horizontalAdvance(caption)) / 2, height() - 4, caption);

        // Height ticks in km.
        const double km = m_raster.top / 1000.0;
        // Ticks at least 30 px apart: 15 km over 500 px needs 0.9 km and gets 1 km.
        const double hs = NiceStep(km * 30.0 / r.height());
        for (double h = 0; h <= km + 1e-9; h += hs) {
            const int y = PointOf(m_raster.t0, h * 1000.0).y();
            p.drawLine(r.left() - 4, y, r.left(), y);
            const QString t = QString::number(h, 'g', 4);
            p.drawText(r.left() - 6 - fm.horizontalAdvance(t), y + fm.ascent() / 2, t);
        }
        p.save();
        // Moves the origin to the middle of the left edge and turns it, so the caption reads
        // upwards and is centred there. Without the save and restore, the bar and cursor drawn
        // later would be turned too.
        p.translate(12, r.top() + r.height() / 2);
        p.rotate(-90);
        const QString hc = "height, km";
        p.drawText(-fm.horizontalAdvance(hc) / 2, 0, hc);
        p.restore();
    }

    // The colour bar with its limits and the colour below the scale.
    const QRect bar(r.right() + 14, r.top(), 16, std::max(1, r.height() - 28));
    for (int y = 0; y < bar.height(); ++y) {
        const double t = 1.0 - double(y) / std::max(1, bar.height() - 1);
        p.setPen(QColor(Ramp()[size_t(std::lround(t * 255))]));
        p.drawLine(bar.left(), bar.top() + y, bar.right(), bar.top() + y);
    }
    p.setPen(Qt::black);
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect below(bar.left(), bar.bottom() + 10, bar.width(), 12);
    p.fillRect(below, QColor(BelowColour()));
    p.drawRect(below.adjusted(0, 0, -1, -1));
    p.drawText(below.right() + 4, below.top() + fm.ascent(), QString::fromUtf8("\u2264 0"));
    // Decades between the limits.
    const double l0 = std::log10(m_low > 0 ? m_low : 1e-30), l1 = std::log10(m_high > m_low ? m_high : m_low * 10);
    // Maps a logarithm to a line of the bar, the low limit at its bottom and the high one at its
    // top, matching the ramp drawn above.
    auto yOf = [&](double l) { return bar.bottom() - int((l - l0) / (l1 - l0) * (bar.height() - 1)); };
    p.drawText(bar.right() + 4, yOf(l1) + fm.ascent() / 2, QString::asprintf("%.1e", m_high));
    p.drawText(bar.right() + 4, yOf(l0) + fm.ascent() / 2, QString::asprintf("%.1e", m_low));
    // The quarter decade at each end keeps these labels clear of the limits' own: 1 to 1e4 marks
    // 1e1, 1e2 and 1e3. From eight decades on, only the tick marks are drawn.
    for (double d = std::ceil(l0 + 0.25); d < l1 - 0.25; d += 1.0) {
        const int y = yOf(d);
        p.drawLine(bar.right(), y, bar.right() + 3, y);
        if (l1 - l0 < 8)
            p.drawText(bar.right() + 4, y + fm.ascent() / 2, QString::asprintf("1e%+03d", int(d)));
    }

    // The cursor: a cross through the picture.
    if (r.contains(m_cursor)) {
        // Drawn last, to lie over the image. The cursor is a widget point, not a time and height,
        // so after a resize it may mark another place in the data or fall outside the picture.
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.drawLine(m_cursor.x(), r.top(), m_cursor.x(), r.bottom());
        p.drawLine(r.left(), m_cursor.y(), r.right(), m_cursor.y());
    }
}
