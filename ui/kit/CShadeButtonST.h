#pragma once
// A CButtonST with a shaded face drawn from shade type, granularity,
// highlight, colouring and a base colour.
//
// Shade types: 0 noise, 1 diagonal shade, 2 horizontal shade, 3 vertical
// shade, 4 horizontal bump, 5 vertical bump, 6 soft bump, 7 hard bump,
// 8 brushed metal (other values draw as 0). Granularity is the amplitude of
// the grain laid over the shade (0: smooth); colouring is the percentage of
// the colour mixed into the face (0: the palette's button colour); highlight
// is the percentage by which a hovered face glows towards the colour.
#include "ui/kit/CButtonST.h"

#include <QColor>
#include <QImage>

class CShadeButtonST : public CButtonST {
    Q_OBJECT
public:
    explicit CShadeButtonST(QWidget* parent = nullptr);
    void SetShade(int shadeType, int granularity = 8, int highlight = 10, int coloring = 0,
                  QColor color = QColor(0, 0, 0));
    int GetShadeType() const { return m_nShade; }
    int GetGranularity() const { return m_nGranularity; }
    int GetHighlight() const { return m_nHighlight; }
    int GetColoring() const { return m_nColoring; }
    QColor GetShadeColor() const { return m_color; }
    bool HasShade() const { return m_bShade; }

    // The face image for a size and state (pure in its inputs; cached).
    QImage ShadeImage(const QSize& size, bool pressed, bool hot) const;
    // The face's mean colour before grain and shading, for a state.
    QColor FaceColour(bool pressed, bool hot) const;

protected:
    void DrawFace(QPainter& p, const QRect& r, bool pressed, bool hot) override;
    QColor CaptionColour(bool hot) const override;

private:
    bool m_bShade = false;
    int m_nShade = 0, m_nGranularity = 8, m_nHighlight = 10, m_nColoring = 0;
    QColor m_color;
    mutable QImage m_cache;
    mutable quint64 m_cacheKey = 0;
};
