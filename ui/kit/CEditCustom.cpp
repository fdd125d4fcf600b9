/*
 * A plain text editor with black text on a chosen or see-through background; the background
 * setters store their value and leave Restyle to apply both.
 */
#include "ui/kit/CEditCustom.h"

CEditCustom::CEditCustom(QWidget* parent) : QPlainTextEdit(parent)
{
    Restyle();
}

void CEditCustom::SetTextFont(const QFont& font)
{
    setFont(font);
    document()->setDefaultFont(font);
}

void CEditCustom::SetTransparent(bool transparent)
{
    m_bTransparent = transparent;
    Restyle();
}

void CEditCustom::SetBkClr(QColor colour)
{
    m_back = colour;
    Restyle();
}

void CEditCustom::Restyle()
{
    QPalette pal = palette();
    // The chosen colour stays in m_back, so it returns when transparency is switched off.
    const QColor base = m_bTransparent ? QColor(0, 0, 0, 0) : m_back;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, base);
        pal.setColor(group, QPalette::Text, QColor(0, 0, 0));
    }
    setPalette(pal);
    viewport()->setAutoFillBackground(!m_bTransparent);
    setBackgroundVisible(false);
    viewport()->update();
}
