#pragma once
// A slider with two thumbs: a selected range [left, right] within the
// limits [min, max]. The thumbs are dragged one at a time, or both at once by
// the band between them. Horizontal by default; vertical mode lays the
// track from top to bottom, inverted mode puts the limits the other way
// round (a vertical inverted slider has its maximum at the top, like a y
// axis).
#include <QWidget>

class CRangeSlider : public QWidget {
    Q_OBJECT
public:
    // Window style bits understood by Create.
    enum : unsigned {
        RSS_SHOW_RANGE = 0x1,       // fill the selected band
        WS_CHILD_STYLE = 0x40000000u,
        WS_VISIBLE_STYLE = 0x10000000u,
    };

    explicit CRangeSlider(QWidget* parent = nullptr);

    // Places the slider on rect of parent with a control id (property
    // "ctrlId"); shown when the style has WS_VISIBLE_STYLE.
    bool Create(unsigned style, const QRect& rect, QWidget* parent, int id);

    // Limits; the selected range is clamped into them. Non-finite limits are
    // ignored.
    void SetMinMax(double min, double max);
    void GetMinMax(double& min, double& max) const;
    // Selected range, ordered and clamped into the limits.
    void SetRange(double left, double right);
    void GetRange(double& left, double& right) const;

    void SetVerticalMode(bool vertical = true);
    bool GetVerticalMode() const { return m_bVertical; }
    void SetInvertedMode(bool inverted = true);
    bool GetInvertedMode() const { return m_bInverted; }

    // Thumb thickness along the track, pixels.
    static constexpr int kThumb = 8;

signals:
    // The selected range moved under the mouse.
    void RangeChanged(double left, double right);
    // The left button was released after a drag or a click on the slider.
    void Released();

protected:
    // Ends the drag; derived sliders add their own handling around it.
    virtual void OnLButtonUp(QMouseEvent* event);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum Drag { DRAG_NONE, DRAG_LEFT, DRAG_RIGHT, DRAG_BAND };
    int TrackLength() const;
    int Along(const QPoint& p) const;          // position along the track, pixels
    double ValueAt(int along) const;           // inverse of PositionOf
    int PositionOf(double v) const;            // 0 .. TrackLength
    void Clamp();

    double m_min = 0.0, m_max = 100.0;
    double m_left = 0.0, m_right = 100.0;
    bool m_bVertical = false, m_bInverted = false;
    unsigned m_style = 0;
    Drag m_drag = DRAG_NONE;
    int m_dragStart = 0;
    double m_dragLeft = 0.0, m_dragRight = 0.0;
};
