#include "ui/plot/CPlotterInfoBar.h"

#include "ui/plot/CPlotterOwner.h"

#include <QVariant>

CPlotterInfoBar::CPlotterInfoBar(QWidget* parent) : CShadeButtonST(parent)
{
    // Connected after the base button's own handling, so the check state has
    // already been toggled when OnClicked runs.
    connect(this, &QPushButton::clicked, this, &CPlotterInfoBar::OnInfoBarClicked);
}

bool CPlotterInfoBar::Create(const QString& text, const QRect& rect, int id)
{
    setText(text);
    SetCheckBox(true);
    setProperty("ctrlId", id);
    setGeometry(rect);
    show();
    return true;
}

void CPlotterInfoBar::OnInfoBarClicked()
{
    CPlotterOwner::Post(PN_INFO_BAR, GetCheck());
}
