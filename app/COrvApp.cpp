#include "app/COrvApp.h"

#include "app/COrvDlg.h"
#include "ui/kit/OrvResources.h"

COrvApp::COrvApp(int& argc, char** argv) : m_app(std::make_unique<QApplication>(argc, argv))
{
    QApplication::setApplicationName("Orvane");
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
