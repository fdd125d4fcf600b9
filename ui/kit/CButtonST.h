#pragma once
// A push button or check box that shows an icon and a caption.
#include <QPushButton>

class CButtonST : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // Icon resource ids for the normal and the pressed look (0: none).
    void SetIcon(int idIn, int idOut = 0);
    int GetIconId() const { return m_nIconIn; }
    void DrawBorder(bool enable = true, bool repaint = true);
    void DrawTransparent(bool repaint = false);
    // 0 icon left of caption, 1 icon above caption, 2 icon above caption (centred), 3 icon right.
    void SetAlign(int align, bool repaint = true);
    int GetAlign() const { return m_nAlign; }
    // A check-box-style button toggles its state on every click.
    void SetCheckBox(bool checkBox);
    bool IsCheckBox() const { return m_bCheckBox; }
    void SetCheck(int check, bool repaint = true);
    int GetCheck() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Draws the face; CShadeButtonST paints its shade here.
    virtual void DrawFace(class QPainter& p, const QRect& r, bool pressed, bool hot);

    int m_nIconIn = 0, m_nIconOut = 0;
    bool m_bBorder = true, m_bTransparent = false, m_bCheckBox = false;
    int m_nAlign = 0;
};
