#include "app/COrvApp.h"

#include "app/COrvDlg.h"
#include "ui/kit/OrvResources.h"

#include <clocale>
#include <cstdio>

COrvApp::COrvApp(int& argc, char** argv) : m_app(std::make_unique<QApplication>(argc, argv))
{
    QApplication::setApplicationName("Orvane");
    // Qt takes the system's locale at start-up; the program's numbers are
    // read and written with the C library (atof, printf), whose decimal
    // point must stay a point whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
}

COrvApp::~COrvApp() = default;

const char* COrvApp::Usage()
{
    return "usage: orvane [FILE.mdb]\n"
           "       orvane --help\n"
           "FILE.mdb: a raw database, loaded at start-up as Load DB loads it.\n";
}

ORV_COMMAND_LINE COrvApp::ParseCommandLine(const QStringList& args)
{
    ORV_COMMAND_LINE c;
    bool optionsDone = false;
    for (const QString& a : args) {
        if (!optionsDone && (a == "--help" || a == "-h")) {
            c.help = true;
        } else if (!optionsDone && a == "--") {
            optionsDone = true; // what follows is a file, even when it starts with '-'
        } else if (!optionsDone && a.startsWith('-')) {
            if (c.error.isEmpty())
                c.error = "unknown option " + a;
        } else if (c.file.isEmpty()) {
            c.file = a;
        } else if (c.error.isEmpty()) {
            c.error = "one database is loaded at a time (" + c.file + ", " + a + ")";
        }
    }
    return c;
}

bool COrvApp::InitInstance()
{
    // Qt has taken its own options off the command line by now.
    const ORV_COMMAND_LINE line = ParseCommandLine(QApplication::arguments().mid(1));
    if (line.help) {
        std::fputs(Usage(), stdout);
        return false;
    }
    if (!line.error.isEmpty()) {
        // A wrong line opens no window: the reason and the usage, status 2.
        std::fprintf(stderr, "orvane: %s\n%s", line.error.toLocal8Bit().constData(), Usage());
        m_nExitCode = 2;
        return false;
    }
    // Common controls and styles: the resources must be registered before
    // the first icon is looked up.
    OrvInitResources();
    {
        COrvDlg dlg(nullptr);
        dlg.OnInitDialog();
        dlg.show();
        if (!line.file.isEmpty())
            dlg.OpenStartFile(line.file);
        dlg.exec(); // the modal result is not used
    }
    return false;
}
