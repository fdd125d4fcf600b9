// orv-shot: starts the main window offscreen in a program folder at a given
// screen size, optionally drives it, and writes a PNG of the window.
//
//   orv-shot --folder DIR --size 1280x800 --out shot.png [actions...]
//
// Actions run in the order given, after the start-up:
//   --load FILE       Load DB with FILE as the answer of the file dialog
//   --select ROW      click the record-table row ROW (grid row, 1 = first record)
//   --mark ROW=N      type N into the "Mark" cell of grid row ROW
//   --cell ROW:CAPTION=TEXT  type TEXT into the cell CAPTION of grid row ROW
//   --lib FILE        Load Lib with FILE as the answer of the file dialog
//   --cursor BIN      put the signal plot's cursor on BIN
//   --press CAPTION   press the command button CAPTION (Left, Right, ...)
//   --process         press Process
//   --save            press Save DB
//   --params FILE     open the parameters dialog and write its PNG to FILE
//   --wait MS         process events for MS milliseconds
//   --help            this usage on standard output
// Messages the window shows are printed on stderr instead of being shown.
// The actions reach the window the way a user's do, through the grid's
// notifications and the command buttons, so an engine error ends in the
// window's own message ("Can't perform operation:") as in the program.
// Exit status: 0 done, 1 an action or the picture failed, 2 bad arguments.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "ui/CPrmDlg.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (t.elapsed() < ms);
}

const char kUsage[] = "usage: orv-shot --folder DIR --size WxH --out FILE [--load DB] [--select ROW] "
                      "[--mark ROW=N] [--cell ROW:CAPTION=TEXT] [--lib FILE] [--process] [--save] "
                      "[--params PNG] [--cursor BIN] [--press CAPTION] [--wait MS]\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

class CPrintingPrompter : public CScriptedPrompter {
public:
    int MessageBox(QWidget* parent, const PromptMessage& msg) override
    {
        std::fprintf(stderr, "message [%s]: %s\n", msg.caption.toUtf8().constData(), msg.html.toUtf8().constData());
        return CScriptedPrompter::MessageBox(parent, msg);
    }
};
// Presses a command button as a user would: focus, then click.
void Press(COrvDlg& dlg, int index)
{
    CShadeButtonST* b = dlg.CommandButton(index);
    b->setFocus(Qt::MouseFocusReason);
    b->click();
}
void PressCaption(COrvDlg& dlg, const char* caption)
{
    for (int i = 0; i < dlg.ButtonCount(); ++i)
        if (dlg.CommandButton(i)->text() == caption)
            Press(dlg, i);
}

// The text of a message box without its markup, on one line.
std::string PlainText(const QString& html)
{
    QString t = html;
    t.replace(QRegularExpression("<br>|<hr>|</h4>"), " ");
    t.remove(QRegularExpression("<[^>]*>"));
    return t.simplified().toStdString();
}

// Runs one action; false when it failed, with the reason in why when the
// window gave one.
bool RunAction(COrvDlg& dlg, const std::string& kind, const std::string& arg, CScriptedPrompter& prompter,
               std::string& why)
{
    if (kind == "load") {
        prompter.fileAnswers.push_back(QString::fromStdString(arg));
        Press(dlg, 0);
        return true;
    }
    if (kind == "select") {
        const int row = std::atoi(arg.c_str());
        if (row < 1 || row >= dlg.m_recordTable.GetRowCount())
            return false;
        dlg.m_recordTable.SelectCell(row, 0, true);
        return true;
    }
    if (kind == "mark") {
        // ROW=N: select the row, then type N into its "Mark" cell.
        const size_t eq = arg.find('=');
        const int row = std::atoi(arg.substr(0, eq).c_str());
        const int col = dlg.FindColumnByCaption("Mark");
        if (eq == std::string::npos || row < 1 || row >= dlg.m_recordTable.GetRowCount() || col < 0)
            return false;
        dlg.m_recordTable.SelectCell(row, 0, true);
        dlg.m_recordTable.SetItemText(row, col, QString::fromStdString(arg.substr(eq + 1)));
        // The end of an edit as the grid reports it: the window's handler
        // turns an engine error into its message.
        emit dlg.m_recordTable.GridNotify(GVN_ENDLABELEDIT, row, col);
        return true;
    }
    if (kind == "cell") {
        // ROW:CAPTION=TEXT, an edit of the selected row's cell.
        const size_t colon = arg.find(':'), eq = arg.find('=');
        if (colon == std::string::npos || eq == std::string::npos || eq < colon)
            return false;
        const int row = std::atoi(arg.substr(0, colon).c_str());
        const int col = dlg.FindColumnByCaption(QString::fromStdString(arg.substr(colon + 1, eq - colon - 1)));
        if (row < 1 || row >= dlg.m_recordTable.GetRowCount() || col < 0)
            return false;
        dlg.m_recordTable.SelectCell(row, 0, true);
        dlg.m_recordTable.SetItemText(row, col, QString::fromStdString(arg.substr(eq + 1)));
        emit dlg.m_recordTable.GridNotify(GVN_ENDLABELEDIT, row, col);
        return true;
    }
    if (kind == "lib") {
        prompter.fileAnswers.push_back(QString::fromStdString(arg));
        PressCaption(dlg, "Load Lib");
        return dlg.m_bLibLoaded;
    }
    if (kind == "cursor") {
        dlg.m_plotSignal.SetCursorBin(std::atoi(arg.c_str()));
        return true;
    }
    if (kind == "press") {
        PressCaption(dlg, arg.c_str());
        return true;
    }
    if (kind == "process") {
        PressCaption(dlg, "Process");
        return true;
    }
    if (kind == "save") {
        // Save DB ends with every processed record saved; one that keeps its
        // results, or a message of the save, is a failed action.
        const size_t shown = prompter.messages.size();
        PressCaption(dlg, "Save DB");
        if (dlg.UnsavedResultCount() == 0 && prompter.messages.size() == shown)
            return true;
        why = prompter.messages.size() > shown ? PlainText(prompter.messages.back().html)
                                               : std::to_string(dlg.UnsavedResultCount()) +
                                                     " processed records were not saved";
        return false;
    }
    if (kind == "params") {
        // The dialog is modal: it is grabbed and closed from the event loop.
        bool grabbed = false;
        QTimer::singleShot(200, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* prm = qobject_cast<CPrmDlg*>(w); prm && prm->isVisible()) {
                    grabbed = prm->grab().save(QString::fromStdString(arg));
                    prm->OnCancel();
                }
        });
        PressCaption(dlg, "Parameters");
        return grabbed;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    std::string folder, out;
    int w = 1280, h = 800;
    struct Action {
        std::string kind, arg;
    };
    std::vector<Action> actions;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--folder" && hasValue)
            folder = argv[++i];
        else if (a == "--out" && hasValue)
            out = argv[++i];
        else if (a == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 200 || h < 200)
                return Usage();
        } else if ((a == "--load" || a == "--select" || a == "--mark" || a == "--wait" || a == "--cell" ||
                    a == "--lib" || a == "--params" || a == "--cursor" || a == "--press") &&
                   hasValue)
            actions.push_back({a.substr(2), argv[++i]});
        else if (a == "--process" || a == "--save")
            actions.push_back({a.substr(2), std::string()});
        else
            return Usage();
    }
    if (out.empty())
        return Usage();
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!folder.empty())
        SetProgramFolderForTesting(folder);
    CPrintingPrompter prompter;
    CPrompter::SetInstance(&prompter);
    COrvDlg::SetWorkAreaForTesting(QRect(0, 0, w, h));

    COrvDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    Pump(100);
    // The window closes with the scripted prompter still answering: its
    // question about unsaved results (after a failed save) gets its "yes"
    // instead of a real dialog that nobody can answer offscreen.
    auto finish = [&](int status) {
        dlg.reject();
        CPrompter::SetInstance(nullptr);
        return status;
    };
    for (const Action& act : actions) {
        std::string why;
        if (act.kind == "wait") {
            Pump(std::atoi(act.arg.c_str()));
        } else if (!RunAction(dlg, act.kind, act.arg, prompter, why)) {
            std::fprintf(stderr, "orv-shot: action --%s%s%s failed%s%s\n", act.kind.c_str(), act.arg.empty() ? "" : " ",
                         act.arg.c_str(), why.empty() ? "" : ": ", why.c_str());
            return finish(1);
        }
        Pump(100);
    }
    if (!dlg.grab().save(QString::fromStdString(out))) {
        std::fprintf(stderr, "orv-shot: cannot write %s\n", out.c_str());
        return finish(1);
    }
    return finish(0);
}
