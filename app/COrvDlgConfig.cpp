// Start-up steps of the main window that open its files.
#include "app/COrvDlg.h"

#include "retrieval/CConfigWorkbook.h"
#include "base/ProgramFolder.h"
#include "database/CDaoException.h"
#include "ui/kit/CPrompter.h"

bool COrvDlg::LoadConfigWorkbook()
{
    const std::string path = CConfigWorkbook::PathIn(GetProgramFolder());
    std::vector<std::string> ids;
    CConfigWorkbook::LoadResult result;
    try {
        result = CConfigWorkbook::Load(m_configBook, path, ids);
    } catch (const CDaoException& e) {
        // A file the workbook reader refuses: its text once, and start-up
        // goes on without the workbook.
        m_configBook.Close();
        CPrompter::Instance().MessageBox(this, PromptMessage{"Orvane", QString::fromStdString(e.GetErrorMessage()),
                                                             MB_ICONHAND, 0});
        return false;
    }
    if (result == CConfigWorkbook::LOAD_MISSING) {
        ShowMessage("Critical Error", "Can't find Config_ID.xls file!",
                    "Place this one into the current folder and restart programm.", 0x10, 5);
        return false;
    }
    if (result != CConfigWorkbook::LOAD_OK)
        return false;
    for (const std::string& id : ids)
        m_configIds.append(QString::fromStdString(id));
    return true;
}

