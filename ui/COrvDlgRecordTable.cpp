// The record table of the main window.
#include "app/COrvDlg.h"

void COrvDlg::SetupRecordTable()
{
}

int COrvDlg::OnFocusRecordRow(intptr_t /*wParam*/, intptr_t /*lParam*/)
{
    return 0;
}
