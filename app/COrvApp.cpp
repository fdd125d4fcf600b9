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

bool COrvApp::InitInstance()
{
    // Common controls and styles: the resources must be registered before
    // the first icon is looked up.
    OrvInitResources();
    {
        COrvDlg dlg(nullptr);
        dlg.DoModal(); // the modal result is not used
    }
    return false;
}
