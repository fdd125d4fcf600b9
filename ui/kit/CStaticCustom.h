/*
 * Keeps the colours as members, which Restyle copies into the palette for every colour group; the
 * background colour shows only after SetTransparent(false).
 */
#pragma once
// A label whose font and colours can be set.
#include <QLabel>

class CStaticCustom : public QLabel {
    Q_OBJECT
public:
    explicit CStaticCustom(QWidget* parent = nullptr);
    void SetTextFont(const QFont& font);
    void SetTextClr(QColor colour);
    QColor GetTextClr() const { return m_text; }
    void SetTransparent(bool transparent);
    void SetBkClr(QColor colour);

private:
    void Restyle();
    QColor m_text = QColor(0, 0, 0);
    QColor m_back = QColor(240, 240, 240);
    bool m_bTransparent = true;
};
