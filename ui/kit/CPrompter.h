#pragma once
// Every message box and file dialog of the program passes through one
// prompter, so that tests can answer them without a screen. The Qt
// prompter shows real dialogs; CScriptedPrompter (tests) records what was
// asked and answers from a queue.
#include <QColor>
#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

struct PromptMessage {
    QString caption;   // window caption
    QString html;      // rich text of the box (h4 / br / hr subset)
    unsigned style = 0; // message-box style bits (icon 0x10 hand, 0x30 exclamation, 0x40 information)
    int extra = 0;
    // Background settings of the box (0: the palette's window colour; any
    // other effect: a vertical gradient through the three colours).
    int bgEffect = 0;
    QColor bgColours[3] = {QColor(50, 50, 50), QColor(150, 150, 150), QColor(250, 250, 250)};
    int further = 0;
};

class CPrompter {
public:
    virtual ~CPrompter() = default;
    // Shows a modal message box; returns the button pressed (1 = OK).
    virtual int MessageBox(QWidget* parent, const PromptMessage& msg) = 0;
    // Asks for a file to open; an empty text means cancelled. filter:
    // "label (pattern ...)"; the dialog shows the label, the pattern matches.
    virtual QString GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter) = 0;

    // Asks a yes/no question; true means yes.
    virtual bool Question(QWidget* parent, const QString& title, const QString& text) = 0;
    // Asks for a file to save to; an empty text means cancelled.
    virtual QString GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                                    const QString& filter) = 0;
    // The same for a command that writes several files beside the one
    // chosen and asks itself, once for all of them, before replacing any:
    // the dialog does not ask about replacing the chosen one. By default
    // (prompters that do not tell the two apart) GetSaveFileName.
    virtual QString GetSaveFileNameReplacingSilently(QWidget* parent, const QString& title, const QString& path,
                                                     const QString& filter)
    {
        return GetSaveFileName(parent, title, path, filter);
    }
    // Asks a question with three answers.
    enum Answer { ANSWER_YES = 0, ANSWER_NO = 1, ANSWER_CANCEL = 2 };
    virtual Answer YesNoCancel(QWidget* parent, const QString& title, const QString& text) = 0;

    // The prompter the program uses (the Qt one unless a test set another).
    static CPrompter& Instance();
    // Replaces the prompter; nullptr restores the Qt prompter. Not owned.
    static void SetInstance(CPrompter* prompter);
};

class CQtPrompter : public CPrompter {
public:
    int MessageBox(QWidget* parent, const PromptMessage& msg) override;
    QString GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) override;
    bool Question(QWidget* parent, const QString& title, const QString& text) override;
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                            const QString& filter) override;
    QString GetSaveFileNameReplacingSilently(QWidget* parent, const QString& title, const QString& path,
                                             const QString& filter) override;
    Answer YesNoCancel(QWidget* parent, const QString& title, const QString& text) override;
};

class CScriptedPrompter : public CPrompter {
public:
    struct FileAsk {
        QString title, folder, filter;
    };
    std::vector<PromptMessage> messages; // every message box shown, in order
    std::vector<FileAsk> fileAsks;       // every file dialog asked, in order
    std::deque<QString> fileAnswers;     // answers to file dialogs; empty = cancel
    int messageResult = 1;
    std::vector<QString> questions;      // every question asked, in order
    std::deque<bool> questionAnswers;    // answers to questions; empty = yes
    std::vector<FileAsk> saveAsks;       // every save dialog asked (folder: the proposed path)
    std::deque<QString> saveAnswers;     // answers to save dialogs; empty = cancel
    std::vector<QString> choices;        // every three-answer question asked, in order
    std::deque<Answer> choiceAnswers;    // answers to them; empty = yes

    int MessageBox(QWidget* parent, const PromptMessage& msg) override;
    QString GetOpenFileName(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) override;
    bool Question(QWidget* parent, const QString& title, const QString& text) override;
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& path,
                            const QString& filter) override;
    Answer YesNoCancel(QWidget* parent, const QString& title, const QString& text) override;
};
