#pragma once
#include <QApplication>
#include <QString>
#include <QStringList>
#include <memory>

// What the command line asks for: the usage text, or a raw database to load
// at start-up. Anything else on it is ignored.
struct ORV_COMMAND_LINE {
    bool help = false;
    QString file; // the first argument that is not an option; empty: none
};

// The application object: owns the QApplication and runs the main dialog
// modally. InitInstance returns FALSE, so the process ends with the dialog.
class COrvApp {
public:
    COrvApp(int& argc, char** argv);
    ~COrvApp();
    bool InitInstance();
    QApplication& App() { return *m_app; }

    // args: the arguments after the program's name.
    static ORV_COMMAND_LINE ParseCommandLine(const QStringList& args);
    static const char* Usage();

private:
    std::unique_ptr<QApplication> m_app;
};
