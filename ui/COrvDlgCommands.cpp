// The command dispatcher of the main window.
#include "app/COrvDlg.h"

void COrvDlg::OnCommandButton()
{
    // The pressed button is the command button that has the focus.
    int pressed = -1;
    for (int i = 0; i < m_nButtons; ++i)
        if (m_pButtons && m_pButtons[i].hasFocus())
            pressed = i;
    (void)pressed; // the commands are dispatched by the command handlers
}
