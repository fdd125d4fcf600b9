/*
 * Sends the program's modal questions to the installed prompter, or to a built-in Qt one when none
 * is installed. The Qt methods block in a dialog and reduce its outcome to the interface's own
 * result. The scripted methods open nothing: they record the request first, then take the oldest
 * queued answer, or a fixed default once the queue is empty.
 */
#include "ui/kit/CPrompter.h"

#include "ui/kit/CPPMessageBox.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {
CPrompter* g_prompter = nullptr;
}

CPrompter& CPrompter::Instance()
{
    // Built on the first call, even if another prompter is installed, and kept until the program
    // exits, so the fallback reference stays valid.
    static CQtPrompter qtPrompter;
    return g_prompter ? *g_prompter : qtPrompter;
}

void CPrompter::SetInstance(CPrompter* prompter)
{
    // Only the pointer is kept: the prompter must outlive its installation, so reset it to nullptr
    // before destroying it.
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

bool CQtPrompter::Question(QWidget* parent, const QString& title, const QString& text)
{
    // No is the default button, so a stray Enter declines; any result but Yes counts as false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString CQtPrompter::GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                                     const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, path, filter);
}

QString CQtPrompter::GetSaveFileNameReplacingSilently(QWidget* parent, const QString& title, const QString& path,
                                                      const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, path, filter, nullptr, QFileDialog::DontConfirmOverwrite);
}

bool CScriptedPrompter::Question(QWidget*, const QString&, const QString& text)
{
    questions.push_back(text);
    if (questionAnswers.empty())
        return true;
    // With {false} queued, the first question gets false and the second, finding the queue empty,
    // gets true.
    const bool a = questionAnswers.front();
    questionAnswers.pop_front();
    return a;
}

QString CScriptedPrompter::GetSaveFileName(QWidget*, const QString& title, const QString& path,
                                           const QString& filter)
{
    saveAsks.push_back(FileAsk{title, path, filter});
    if (saveAnswers.empty())
        return QString();
    // Copied before the pop, which destroys the front element.
    QString a = saveAnswers.front();
    saveAnswers.pop_front();
    return a;
}

int CScriptedPrompter::MessageBox(QWidget*, const PromptMessage& msg)
{
    messages.push_back(msg);
    // Not used up by a call: every box gets this result until the test changes it.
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

CPrompter::Answer CQtPrompter::YesNoCancel(QWidget* parent, const QString& title, const QString& text)
{
    const auto b = QMessageBox::question(parent, title, text,
                                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                         QMessageBox::Cancel);
    // Any result besides Yes and No falls through to cancel.
    return b == QMessageBox::Yes ? ANSWER_YES : b == QMessageBox::No ? ANSWER_NO : ANSWER_CANCEL;
}

CPrompter::Answer CScriptedPrompter::YesNoCancel(QWidget*, const QString&, const QString& text)
{
    choices.push_back(text);
    // An unscripted choice goes ahead; a test of the cancel path must queue ANSWER_CANCEL.
    if (choiceAnswers.empty())
        return ANSWER_YES;
    const Answer a = choiceAnswers.front();
    choiceAnswers.pop_front();
    return a;
}
