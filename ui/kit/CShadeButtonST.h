#pragma once
// A CButtonST with a shaded face drawn from shade type, granularity,
// highlight, colouring and a base colour.
#include "ui/kit/CButtonST.h"

#include <QColor>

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

protected:
    void DrawFace(QPainter& p, const QRect& r, bool pressed, bool hot) override;

private:
    int m_nShade = 0, m_nGranularity = 8, m_nHighlight = 10, m_nColoring = 0;
    QColor m_color;
};
