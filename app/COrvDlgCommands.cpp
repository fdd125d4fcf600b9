// The command dispatcher of the main window: for the pressed command button
// its preconditions are checked in order, the first
// that fails shows its message and ends the command, else its action runs.
#include "app/COrvDlg.h"

#include "app/CConfigWorkbook.h"
#include "ui/CModelDlg.h"
#include "ui/CNotesDlg.h"
#include "ui/CPrmDlg.h"
#include "ui/COrvAbout.h"
#include "ui/kit/CPrompter.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Icon ids of the command buttons: the identity of each command.
enum {
    ICON_ABOUT = 138, ICON_CIMEL = 139, ICON_DELIMITER = 140, ICON_ENLARGE = 141,
    ICON_FILTER = 143, ICON_LEFT = 144, ICON_LOAD_LIB = 145, ICON_NOTES = 146,
    ICON_LOAD_DB = 147, ICON_PARAMETERS = 148, ICON_PROCESS = 149, ICON_RIGHT = 151,
    ICON_SAVE_DB = 152, ICON_SHRINK = 153, ICON_MODEL = 156,
};

// The preconditions, each with its message.
enum Check { CONFIG_OK, DB_LOADED, ENTRY_SELECTED, LIB_LOADED, ANY_MARKED };

struct Message {
    const char* title;
    const char* header;
    const char* body;
    int extra;
};

const Message kMessages[] = {
    /* M1 */ {"Warning", "Can't perform operation:", "Config_ID.xls not found.", 3},
    /* M2 */ {"Warning", "Can't perform operation:", "No database is loaded.", 3},
    /* M3 */ {"Warning", "Can't perform operation:", "Record is not selected.", 3},
    /* M4 */ {"Warning", "Can't perform calculations:", "No processing library is loaded.", 5},
    /* M5 */ {"Warning", "Can't perform operation:", "Empty recordset.", 3},
};

std::vector<Check> ChecksOf(int icon)
{
    switch (icon) {
    case ICON_LOAD_DB: return {CONFIG_OK};
    case ICON_SAVE_DB: return {DB_LOADED, ANY_MARKED};
    case ICON_NOTES: return {DB_LOADED, ENTRY_SELECTED};
    case ICON_PROCESS: return {DB_LOADED, LIB_LOADED, ANY_MARKED};
    case ICON_PARAMETERS: return {DB_LOADED, ANY_MARKED};
    case ICON_CIMEL:
    case ICON_FILTER:
    case ICON_LEFT:
    case ICON_DELIMITER:
    case ICON_RIGHT: return {DB_LOADED};
    default: return {}; // Load Lib, Model, Shrink, Enlarge, About
    }
}

} // namespace

void COrvDlg::OnCommandButton()
{
    // 1. The selected entry: the marked record of the selected row, if any.
    _PARAM_ENTRY* selectedEntry = m_nSelRow > 0 ? FindEntryByRow(m_nSelRow) : nullptr;

    // 2. The pressed command is the button that sent the click: a button of
    // a window that the window system has not activated reports no focus.
    // Without a sender (a call from code) the button with the focus counts.
    QObject* clicked = sender();
    for (int i = 0; i < m_nButtons && m_pButtons; ++i) {
        if (clicked ? clicked != &m_pButtons[i] : !m_pButtons[i].hasFocus())
            continue;
        const int icon = g_commandButtons[i].nIconId;
        // 3. The preconditions in order; the first that fails ends it all.
        for (Check c : ChecksOf(icon)) {
            const bool ok = c == CONFIG_OK        ? m_bConfigOk
                            : c == DB_LOADED      ? m_rawDb.IsOpen()
                            : c == ENTRY_SELECTED ? selectedEntry != nullptr
                            : c == LIB_LOADED     ? m_bLibLoaded
                                                  : !m_entries.empty();
            if (!ok) {
                const Message& m = kMessages[c];
                ShowMessage(m.title, m.header, m.body, MB_ICONEXCLAMATION, m.extra);
                return;
            }
        }
        // 4. The action; an engine error ends it with its text.
        try {
            switch (icon) {
            case ICON_LOAD_DB: OnLoadDb(); break;
            case ICON_MODEL: OnModel(); break;
            case ICON_SHRINK: OnShrink(); break;
            case ICON_ENLARGE: OnEnlarge(); break;
            case ICON_ABOUT: OnAbout(); break;
            case ICON_LOAD_LIB: OnLoadLib(); break;
            case ICON_PROCESS: OnProcess(); break;
            case ICON_LEFT: OnLeftRight(ICON_LEFT); break;
            case ICON_RIGHT: OnLeftRight(ICON_RIGHT); break;
            case ICON_DELIMITER: OnDelimiter(); break;
            case ICON_NOTES: OnNotes(selectedEntry); break;
            case ICON_SAVE_DB: SaveResults(); break;
            case ICON_PARAMETERS: OnParameters(); break;
            // CIMEL and Filter end after their precondition.
            default: break;
            }
        } catch (const std::exception& e) {
            ShowEngineError(e);
        }
    }
}

void COrvDlg::OnLoadDb()
{
    // 1. The file dialog; Cancel changes nothing.
    const QString path = CPrompter::Instance().GetOpenFileName(
        nullptr, "Load Database File", QString(), "MS Access files (*.mdb) (??????#*.mdb)");
    if (path.isEmpty())
        return;
    // 2. A file that cannot be read leaves everything as it was.
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            ShowMessage("Error", "Can't open database file:", path, MB_ICONHAND, 5);
            return;
        }
    }
    try {
        // 3. The previous raw database closes; the chosen one opens.
        if (m_rawDb.IsOpen())
            m_rawDb.Close();
        m_rawDb.OpenFile(path.toStdString());
        // 4. The title names the file.
        setWindowTitle("Orvane - " + path);
        // 5. The configuration sheet of the station named by the file.
        if (m_configBook.IsOpen()) {
            std::vector<std::string> ids;
            for (const QString& id : m_configIds)
                ids.push_back(id.toStdString());
            CConfigWorkbook::SelectSheet(m_configBook, ids, path.toStdString());
        }
        // 6. The header; "Specific" becomes the current table.
        ReadRawHeader();
        // 7. A fresh table of the new records, the first one selected.
        DeleteAllEntries();
        ClearRecordTable();
        m_nSelRecord = -1;
        m_plotSignal.RemoveAllSeries();
        m_plotBackscatter.RemoveAllSeries();
        FillRecordTable();
        m_recordTable.SetModified(false);
    } catch (const std::exception& e) {
        // The previous database is closed already: rather than leave its
        // records on show over a half-opened file, no database stays loaded.
        if (m_rawDb.IsOpen())
            m_rawDb.Close();
        DeleteAllEntries();
        ClearRecordTable();
        m_nSelRecord = -1;
        m_plotSignal.RemoveAllSeries();
        m_plotBackscatter.RemoveAllSeries();
        setWindowTitle("Orvane");
        ShowMessage("Error", "Can't open database file:",
                    path + "<br>" + QString::fromStdString(e.what()).toHtmlEscaped(), MB_ICONHAND, 5);
    }
}

void COrvDlg::OnModel()
{
    CModelDlg dlg(m_atm, nullptr);
    if (dlg.DoModal() != QDialog::Accepted || !m_rawDb.IsOpen())
        return;
    // Every marked record from its own raw data, then the selected one.
    for (_PARAM_ENTRY* e : std::vector<_PARAM_ENTRY*>(m_entries))
        PrepareSignal(e);
    if (m_nSelRow > 0)
        PrepareSignal();
}

void COrvDlg::OnShrink()
{
    const PlotRangeReal view = m_plotSignal.GetYViewRange();
    PlotRangeReal data = m_plotSignal.GetYDataRange();
    data.high *= 1.2;
    m_plotSignal.SetYDataRange(data);
    m_plotSignal.SetYViewRange(view, true);
    m_plotSignal.Redraw(false);
}

void COrvDlg::OnEnlarge()
{
    const PlotRangeReal view = m_plotSignal.GetYViewRange();
    PlotRangeReal data = m_plotSignal.GetYDataRange();
    data.high /= 1.2;
    if (data.high <= view.low)
        return;
    m_plotSignal.SetYDataRange(data);
    m_plotSignal.SetYViewRange(view, true);
    m_plotSignal.Redraw(false);
}

void COrvDlg::OnNotes(_PARAM_ENTRY* entry)
{
    if (!entry)
        return;
    // Cancel puts the kept text back byte for byte.
    char kept[sizeof entry->notes];
    std::memcpy(kept, entry->notes, sizeof kept);
    CNotesDlg dlg(entry->notes, nullptr);
    if (dlg.DoModal() != QDialog::Accepted)
        std::memcpy(entry->notes, kept, sizeof kept);
}

void COrvDlg::OnParameters()
{
    // The blocks before the dialog: a record whose settings change loses
    // results that no longer belong to them.
    std::vector<_PARAM> before;
    for (const _PARAM_ENTRY* e : m_entries)
        before.push_back(e->param);
    std::vector<std::vector<double>> rangesBefore;
    for (const _PARAM_ENTRY* e : m_entries)
        rangesBefore.push_back(e->range);
    CPrmDlg dlg(m_entries, nullptr, this);
    if (dlg.DoModal() != QDialog::Accepted)
        return;
    for (size_t i = 0; i < m_entries.size() && i < before.size(); ++i) {
        _PARAM_ENTRY* e = m_entries[i];
        if (std::memcmp(&e->param, &before[i], sizeof before[i]) != 0 || e->range != rangesBefore[i])
            InvalidateResults(e);
    }
    // The selected record's block follows its entry.
    if (_PARAM_ENTRY* sel = m_nSelRow > 0 ? FindEntryByRow(m_nSelRow) : nullptr)
        std::memcpy(&m_currentParams, &sel->param, sizeof m_currentParams);
    m_recordTable.Invalidate();
    m_plotBackscatter.Redraw(false);
    UpdateStatisticsPanel();
}

void COrvDlg::OnAbout()
{
    COrvAbout dlg(nullptr);
    dlg.DoModal();
}
