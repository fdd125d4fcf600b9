#include "app/COrvApp.h"

#include "app/COrvDlg.h"
#include "ui/kit/OrvResources.h"

#include <clocale>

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
    for (const QString& a : args) {
        if (a == "--help" || a == "-h")
            c.help = true;
        else if (c.file.isEmpty() && !a.startsWith('-'))
            c.file = a;
    }
    return c;
}

bool COrvApp::InitInstance()
{
    // Common controls and styles: the resources must be registered before
    // the first icon is looked up.
    OrvInitResources();
    // Qt has taken its own options off the command line by now.
    const ORV_COMMAND_LINE line = ParseCommandLine(QApplication::arguments().mid(1));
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
