#pragma once
// The picture of the quicklook window: the rastered time-height values in a
// logarithmic colour scale, time (UTC) along x, height in km along y, a
// colour bar at the right, and a cursor. A right click moves the cursor; a
// left click moves it and reports the record under it.
#include "retrieval/Quicklook.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class CQuicklookView : public QWidget {
    Q_OBJECT
public:
    explicit CQuicklookView(QWidget* parent = nullptr);

    // The data to show (shared with the window that read it).
    void SetData(std::shared_ptr<const QUICKLOOK_DATA> data);
    void SetData(std::shared_ptr<const QUICKLOOK_DATA> data, double low, double high);
    void SetLimits(double low, double high);
    double Low() const { return m_low; }
    double High() const { return m_high; }

    // The area of the picture inside the widget (axes and bar around it).
    QRect ImageRect() const;
    // The widget point of a time (date value) and a height (m); the record
    // shown at a widget point, -1 when none.
    QPoint PointOf(double time, double height) const;
    long RecordAt(const QPoint& p) const;
    // The cursor's text: "2024-09-30 16:05:12 UTC   2.345 km   1.23e+04",
    // empty while the cursor is outside the picture.
    QString CursorText() const;
    QPoint Cursor() const { return m_cursor; }
    void SetCursor(const QPoint& p);

    // Called with the record position of a left click.
    std::function<void(long record)> onRecordClicked;
    // Called whenever the cursor text changes.
    std::function<void(const QString&)> onCursorText;

    // The colour of a value in the scale low ... high (logarithmic); values
    // <= 0 get the colour below the scale, NaN the background.
    static QRgb ColourOf(float value, double low, double high);
    static QRgb BelowColour() { return qRgb(40, 40, 40); }
    static QRgb GapColour() { return qRgb(255, 255, 255); }
    // The coloured picture of a raster.
    static QImage Colourise(const QUICKLOOK_RASTER& raster, double low, double high);

    // Date value -> "HH:MM" and the full UTC text.
    static QString TimeText(double date, bool seconds);

protected:
    void paintEvent(class QPaintEvent*) override;
    void resizeEvent(class QResizeEvent*) override;
    void mousePressEvent(class QMouseEvent* e) override;

private:
    void Rebuild();
    std::shared_ptr<const QUICKLOOK_DATA> m_data;
    QUICKLOOK_RASTER m_raster;
    QImage m_image;
    double m_low = 1, m_high = 10;
    QPoint m_cursor{-1, -1}; // widget coordinates; outside the picture: none
};
