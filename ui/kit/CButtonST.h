#pragma once
// A push button or check box that shows an icon and a caption.
#include <QPushButton>

class QPainter;

class CButtonST : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // Icon resource ids for the normal and the pressed look (0: none).
    void SetIcon(int idIn, int idOut = 0);
    int GetIconId() const { return m_nIconIn; }
    int GetPressedIconId() const { return m_nIconOut; }
    void DrawBorder(bool enable = true, bool repaint = true);
    bool GetBorder() const { return m_bBorder; }
    void DrawTransparent(bool repaint = false);
    bool GetTransparent() const { return m_bTransparent; }
    // 0 icon left of caption, 1 icon above caption, 2 icon above caption (centred), 3 icon right.
    void SetAlign(int align, bool repaint = true);
    int GetAlign() const { return m_nAlign; }
    // A check-box-style button toggles its state on every click.
    void SetCheckBox(bool checkBox);
    bool IsCheckBox() const { return m_bCheckBox; }
    void SetCheck(int check, bool repaint = true);
    int GetCheck() const;

    // Where the icon and the caption go inside the face rectangle r for the
    // current alignment, icon size and font (shared by painting and tests).
    void LayoutContent(const QRect& r, QRect& iconRect, QRect& textRect) const;
    // Edge length of the icon drawn in a face of the given size.
    int IconSizeFor(const QSize& face) const;
    // Whether alignment 1 or 2 can put the icon above the caption in a face
    // of this size; a lower face puts it beside the caption.
    bool StacksIconOverCaption(const QSize& face) const;

signals:
    // Emitted after a click has been handled (the check state already toggled).
    void OnClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Draws the face; CShadeButtonST paints its shade here.
    virtual void DrawFace(QPainter& p, const QRect& r, bool pressed, bool hot);
    // The caption colour that reads well on the face.
    virtual QColor CaptionColour(bool hot) const;

    int m_nIconIn = 0, m_nIconOut = 0;
    bool m_bBorder = true, m_bTransparent = false, m_bCheckBox = false;
    int m_nAlign = 0;
    int m_nCheck = 0; // the state of a push button (a check box keeps Qt's)
};
