/*
 * Finds the message window by cross-casting each candidate widget with dynamic_cast, since
 * CMessageTarget does not derive from QWidget.
 */
#include "ui/CMessageTarget.h"

#include <QApplication>

CMessageTarget* CMessageTarget::Find(QWidget* from)
{
    for (QWidget* w = from; w; w = w->parentWidget())
        if (auto* t = dynamic_cast<CMessageTarget*>(w))
            return t;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* t = dynamic_cast<CMessageTarget*>(w))
            return t;
    return nullptr;
}
