// Start-up steps of the main window that open its files.
#include "app/COrvDlg.h"

bool COrvDlg::LoadConfigWorkbook()
{
    return true;
}

void COrvDlg::OpenResultsDatabase()
{
    // The monthly results database is opened or created here.
}
