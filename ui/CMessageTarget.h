#pragma once
// The window that shows the program's messages. The main window is one;
// the other windows report through it so that every warning and error looks
// the same, and fall back to a plain message box when there is none.
#include <QString>
#include <QWidget>

// Message-box style bits (the icon of a message).
enum : unsigned {
    MB_ICONHAND = 0x10,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};

class CMessageTarget {
public:
    virtual ~CMessageTarget() = default;
    virtual int ShowMessage(const QString& title, const QString& header, const QString& body,
                            unsigned iconStyle, int extra) = 0;

    // The message window for a dialog: its parent chain first, then any
    // top-level window that shows messages; nullptr when there is none.
    static CMessageTarget* Find(QWidget* from);
};
