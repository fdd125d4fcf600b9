#include "ui/kit/CPrompter.h"

#include "ui/kit/CPPMessageBox.h"

#include <QFileDialog>

namespace {
CPrompter* g_prompter = nullptr;
}

CPrompter& CPrompter::Instance()
{
    static CQtPrompter qtPrompter;
    return g_prompter ? *g_prompter : qtPrompter;
}

void CPrompter::SetInstance(CPrompter* prompter)
{
    g_prompter = prompter;
}

int CQtPrompter::MessageBox(QWidget* parent, const PromptMessage& msg)
{
    CPPMessageBox box(parent, msg);
    return box.exec();
}

QString CQtPrompter::GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter)
{
    // The filter is "label (pattern)"; the dialog shows the label alone, so
    // a label that names the usual extension reads as the program means it
    // while the pattern does the matching.
    return QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr,
                                        QFileDialog::HideNameFilterDetails);
}

int CScriptedPrompter::MessageBox(QWidget*, const PromptMessage& msg)
{
    messages.push_back(msg);
    return messageResult;
}

QString CScriptedPrompter::GetOpenFileName(QWidget*, const QString& title, const QString& folder,
                                           const QString& filter)
{
    fileAsks.push_back(FileAsk{title, folder, filter});
    if (fileAnswers.empty())
        return QString();
    QString a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}
