#pragma once
// A thin horizontal bar that the operator drags up and down to share a
// height between the controls above and below it. The bar moves nothing
// itself: it reports the wanted position of its centre line, in its
// parent's coordinates, and the owner lays its controls out again.
#include <QWidget>

class CSplitterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 6;

    explicit CSplitterBar(QWidget* parent);

    // Places the bar centred on the line y of the parent, from x over width.
    void PlaceAt(int x, int y, int width);
    // The centre line the bar was last placed on.
    int Line() const { return m_nLine; }

signals:
    // While dragging: the centre line the pointer asks for.
    void dragged(int line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_nLine = 0;
    bool m_bDragging = false;
    int m_nGrab = 0; // pointer's screen y minus the centre line when the drag began
};
