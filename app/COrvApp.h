#pragma once
#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>

// What the command line asks for: the usage text, or a raw database to load
// at start-up. An option the program does not know, or a second database
// (one is loaded at a time), makes the line wrong: error says why.
struct ORV_COMMAND_LINE {
    bool help = false;
    QString file;  // the argument that is not an option; empty: none
    QString error; // empty: the line is right
};

// The application object: owns the QApplication and runs the main dialog
// modally. InitInstance returns FALSE, so the process ends with the dialog.
class COrvApp {
public:
    COrvApp(int& argc, char** argv);
    ~COrvApp();
    bool InitInstance();
    QApplication& App() { return *m_app; }
    // The process's exit status: 0, or 2 when the command line was wrong
    // (the usage was printed and no window was made).
    int ExitCode() const { return m_nExitCode; }

    // args: the arguments after the program's name.
    static ORV_COMMAND_LINE ParseCommandLine(const QStringList& args);
    static const char* Usage();

private:
    std::unique_ptr<QApplication> m_app;
    int m_nExitCode = 0;
};
