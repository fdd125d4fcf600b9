#pragma once
// The program's rich message box: a caption, an icon chosen by the style
// bits, and a body in a small HTML subset (h4, br, hr) over a shaded
// background.
#include "ui/kit/CPrompter.h"

#include <QColor>
#include <QDialog>

// Shared settings of every message box of a window, filled per call.
struct PPMSGBOXPARAMS {
    void* hInstance = nullptr;
    QString caption;
    QString text;
    unsigned style = 0;       // base style OR the caller's icon bits
    int extra = 0;            // caller value
    int bgEffect = 0;         // background effect (15: vertical three-colour gradient)
    QColor bgColours[3];
    int further = 0;
};

class CPPMessageBox : public QDialog {
    Q_OBJECT
public:
    CPPMessageBox(QWidget* parent, const PromptMessage& msg);
    // Shows the box modally through the program's prompter.
    static int MessageBoxIndirect(QWidget* parent, const PPMSGBOXPARAMS& params);
};
