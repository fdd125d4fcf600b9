// The two plots of the main window and the main window's answers to them.
#include "app/COrvDlg.h"

void COrvDlg::CreatePlots()
{
    // Steps 9 and 10 of the start-up: the signal plot and the backscatter plot.
}
