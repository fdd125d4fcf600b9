#include "ui/kit/CButtonST.h"

#include "ui/kit/OrvResources.h"

#include <QPainter>
#include <algorithm>
#include <QStyle>
#include <QStyleOptionButton>

namespace {
constexpr int kIconMax = 32; // command icons are drawn at 32 x 32
constexpr int kGap = 3;      // between icon and caption
constexpr int kIconMin = 12; // smallest icon worth stacking above a caption
} // namespace

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { emit OnClicked(); });
}

void CButtonST::SetIcon(int idIn, int idOut)
{
    // The status lights are set at every selection: an unchanged icon
    // repaints nothing.
    if (idIn == m_nIconIn && idOut == m_nIconOut)
        return;
    m_nIconIn = idIn;
    m_nIconOut = idOut;
    update();
}

void CButtonST::DrawBorder(bool enable, bool repaint)
{
    m_bBorder = enable;
    if (repaint)
        update();
}

void CButtonST::DrawTransparent(bool repaint)
{
    m_bTransparent = true;
    if (repaint)
        update();
}

void CButtonST::SetAlign(int align, bool repaint)
{
    m_nAlign = (align >= 0 && align <= 3) ? align : 0;
    if (repaint)
        update();
}

void CButtonST::SetCheckBox(bool checkBox)
{
    m_bCheckBox = checkBox;
    setCheckable(checkBox);
    if (checkBox)
        setChecked(m_nCheck != 0);
}

void CButtonST::SetCheck(int check, bool repaint)
{
    m_nCheck = check != 0 ? 1 : 0;
    if (m_bCheckBox)
        setChecked(m_nCheck != 0);
    if (repaint)
        update();
}

int CButtonST::GetCheck() const
{
    return m_bCheckBox ? (isChecked() ? 1 : 0) : m_nCheck;
}

int CButtonST::IconSizeFor(const QSize& face) const
{
    // A small button (the 24 x 24 status lights) shows its icon filling the
    // face; a larger one shows it at 32 x 32 with room for the caption.
    const int pad = m_bBorder ? 4 : 0;
    int room = std::min(face.width(), face.height()) - 2 * pad;
    if (StacksIconOverCaption(face))
        room = std::min(room, face.height() - 2 * pad - fontMetrics().height() - kGap);
    return std::clamp(room, 0, kIconMax);
}

bool CButtonST::StacksIconOverCaption(const QSize& face) const
{
    if (text().isEmpty() || (m_nAlign != 1 && m_nAlign != 2))
        return false;
    // A bar too low for an icon above its caption (the plot's info bar) puts
    // the icon beside the caption instead of dropping it.
    const int pad = m_bBorder ? 4 : 0;
    return face.height() - 2 * pad - fontMetrics().height() - kGap >= kIconMin;
}

void CButtonST::LayoutContent(const QRect& r, QRect& iconRect, QRect& textRect) const
{
    const int pad = m_bBorder ? 4 : 0;
    const QRect in = r.adjusted(pad, pad, -pad, -pad);
    const bool hasIcon = m_nIconIn != 0;
    const int s = hasIcon ? IconSizeFor(r.size()) : 0;
    const QFontMetrics fm = fontMetrics();
    const int th = fm.height();
    const int tw = fm.horizontalAdvance(text()) + 2; // room for rounding in the elision test
    iconRect = QRect();
    textRect = QRect();
    if (text().isEmpty()) {
        if (hasIcon)
            iconRect = QRect(in.left() + (in.width() - s) / 2, in.top() + (in.height() - s) / 2, s, s);
        return;
    }
    if (!hasIcon) {
        textRect = in;
        return;
    }
    const int align = (m_nAlign == 1 || m_nAlign == 2) && !StacksIconOverCaption(r.size()) ? 0 : m_nAlign;
    switch (align) {
    case 1: // icon at the top, caption at the bottom
        iconRect = QRect(in.left() + (in.width() - s) / 2, in.top(), s, s);
        textRect = QRect(in.left(), in.bottom() - th + 1, in.width(), th);
        break;
    case 2: { // icon above caption, the pair centred as a block
        const int block = s + kGap + th;
        const int top = in.top() + (in.height() - block) / 2;
        iconRect = QRect(in.left() + (in.width() - s) / 2, top, s, s);
        textRect = QRect(in.left(), top + s + kGap, in.width(), th);
        break;
    }
    case 3: { // caption left, icon right
        const int block = std::min(in.width(), tw + kGap + s);
        const int left = in.left() + (in.width() - block) / 2;
        textRect = QRect(left, in.top(), block - s - kGap, in.height());
        iconRect = QRect(left + block - s, in.top() + (in.height() - s) / 2, s, s);
        break;
    }
    default: { // icon left, caption right
        const int block = std::min(in.width(), s + kGap + tw);
        const int left = in.left() + (in.width() - block) / 2;
        iconRect = QRect(left, in.top() + (in.height() - s) / 2, s, s);
        textRect = QRect(left + s + kGap, in.top(), block - s - kGap, in.height());
        break;
    }
    }
}

void CButtonST::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    update(); // the hovered face glows
}

void CButtonST::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    update();
}

void CButtonST::DrawFace(QPainter& p, const QRect& r, bool pressed, bool hot)
{
    if (m_bTransparent || !m_bBorder)
        return; // the parent's background shows through
    QStyleOptionButton opt;
    opt.initFrom(this);
    opt.rect = r;
    opt.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (hot)
        opt.state |= QStyle::State_MouseOver;
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
}

QColor CButtonST::CaptionColour(bool) const
{
    return palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    const bool pressed = isDown() || GetCheck() != 0;
    const bool hot = isEnabled() && underMouse();
    const QRect r = rect();
    DrawFace(p, r, pressed, hot);

    if (m_bBorder && !m_bTransparent) {
        // A raised or sunken edge in the classic two-tone manner.
        const QColor light(255, 255, 255, 170), dark(0, 0, 0, 150);
        p.setPen(pressed ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pressed ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }

    QRect iconRect, textRect;
    LayoutContent(r, iconRect, textRect);
    const int shift = (pressed && m_bBorder) ? 1 : 0;
    if (!iconRect.isEmpty()) {
        const int id = (pressed && m_nIconOut != 0) ? m_nIconOut : m_nIconIn;
        const QIcon icon = OrvIcon(id);
        icon.paint(&p, iconRect.translated(shift, shift), Qt::AlignCenter,
                   isEnabled() ? QIcon::Normal : QIcon::Disabled);
    }
    if (!textRect.isEmpty()) {
        p.setFont(font());
        p.setPen(CaptionColour(hot));
        int a = Qt::AlignVCenter | Qt::TextSingleLine;
        if (m_nIconIn == 0 || m_nAlign == 1 || m_nAlign == 2)
            a |= Qt::AlignHCenter;
        else if (m_nAlign == 3)
            a |= Qt::AlignRight;
        else
            a |= Qt::AlignLeft;
        p.drawText(textRect.translated(shift, shift), a,
                   fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
    }
    if (hasFocus() && m_bBorder) {
        QPen pen(QColor(255, 255, 255, 200), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(3, 3, -4, -4));
    }
}
