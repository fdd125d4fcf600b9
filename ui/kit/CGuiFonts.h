#pragma once
// A font described like a Windows LOGFONT: the fields the program sets.
#include <QFont>
#include <QString>

struct LOGFONTSPEC {
    int height = 0;     // character height in pixels (cell height)
    int width = 0;      // average width; 0 = natural
    int weight = 400;   // 100 thin ... 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    QString face;       // "MS Shell Dlg", "Times New Roman", ...
};

// The Qt font closest to the description; families the system lacks are
// substituted (DejaVu Sans, Liberation Serif).
QFont MakeLogFont(const LOGFONTSPEC& lf);
