#pragma once
// A multi-line edit whose font and background can be set.
#include <QPlainTextEdit>

class CEditCustom : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CEditCustom(QWidget* parent = nullptr);
    void SetTextFont(const QFont& font);
    void SetTransparent(bool transparent);
    void SetBkClr(QColor colour);

private:
    void Restyle();
    QColor m_back = QColor(255, 255, 255);
    bool m_bTransparent = false;
};
