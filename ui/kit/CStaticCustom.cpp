#include "ui/kit/CStaticCustom.h"

CStaticCustom::CStaticCustom(QWidget* parent) : QLabel(parent)
{
    Restyle();
}

void CStaticCustom::SetTextFont(const QFont& font)
{
    setFont(font);
}

void CStaticCustom::SetTextClr(QColor colour)
{
    // Set at every selection: an unchanged colour restyles nothing.
    if (colour == m_text)
        return;
    m_text = colour;
    Restyle();
}

void CStaticCustom::SetTransparent(bool transparent)
{
    m_bTransparent = transparent;
    Restyle();
}

void CStaticCustom::SetBkClr(QColor colour)
{
    m_back = colour;
    Restyle();
}

void CStaticCustom::Restyle()
{
    QPalette pal = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, m_text);
        pal.setColor(group, QPalette::Text, m_text);
        pal.setColor(group, QPalette::Window, m_back);
    }
    setPalette(pal);
    // A transparent label lets the parent's background show; an opaque one
    // fills its rectangle with the background colour.
    setAutoFillBackground(!m_bTransparent);
    update();
}
