#pragma once
// The info bar of a plot: a check-box shade button across the plot's edge.
// A click lets the button toggle its check state, then posts the new state
// to the main window (code PN_INFO_BAR).
#include "ui/kit/CShadeButtonST.h"

class CPlotterInfoBar : public CShadeButtonST {
    Q_OBJECT
public:
    explicit CPlotterInfoBar(QWidget* parent = nullptr);
    // A visible check-box button with the text on rect of its parent, control id id.
    bool Create(const QString& text, const QRect& rect, int id);

protected:
    void OnInfoBarClicked();
};
