// The command dispatcher of the main window: for the pressed command button
// its preconditions are checked in order, the first
// that fails shows its message and ends the command, else its action runs.
#include "app/COrvDlg.h"

#include "retrieval/CConfigWorkbook.h"
#include "ui/CModelDlg.h"
#include "ui/CNotesDlg.h"
#include "ui/CPrmDlg.h"
#include "ui/COrvAbout.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include "base/OrvLog.h"
#include "retrieval/RecordCsv.h"
#include "retrieval/RecordPreparation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPixmap>
#include <QSaveFile>
#include <QShortcut>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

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
    // 1. The file dialog, opening in the folder last used (at first the
    // program folder's samples/); Cancel changes nothing.
    if (m_lastDbFolder.isEmpty())
        m_lastDbFolder = QString::fromStdString(GetProgramFolder()) + "samples";
    const QString path = CPrompter::Instance().GetOpenFileName(
        nullptr, "Load Database File", m_lastDbFolder, "MS Access files (*.mdb) (??????#*.mdb)");
    if (path.isEmpty())
        return;
    m_lastDbFolder = QFileInfo(path).absolutePath();
    LoadDbFile(path);
}

void COrvDlg::OpenStartFile(const QString& path)
{
    if (!m_bConfigOk) {
        const Message& m = kMessages[CONFIG_OK];
        ShowMessage(m.title, m.header, m.body, MB_ICONEXCLAMATION, m.extra);
        return;
    }
    const QString full = QFileInfo(path).absoluteFilePath();
    m_lastDbFolder = QFileInfo(full).absolutePath();
    try {
        LoadDbFile(full);
    } catch (const std::exception& e) {
        ShowEngineError(e);
    }
}

namespace {

// The engine's text without the file's path in front: the message names
// the path once, above the reason.
QString EngineReason(const std::string& what, const std::string& path)
{
    const std::string prefix = "'" + path + "': ";
    const std::string reason = what.rfind(prefix, 0) == 0 ? what.substr(prefix.size()) : what;
    return QString::fromStdString(reason).toHtmlEscaped();
}

// Why a file that QFile could not open for reading cannot be loaded.
QString NotReadableReason(const QString& path, const QFile& probe)
{
    const QFileInfo info(path);
    if (!info.exists())
        return "no such file";
    if (info.isDir())
        return "a folder, not a file";
    return probe.errorString().toHtmlEscaped();
}

// Whether the open database db is a results database: its "General" table
// has the results' columns and not the raw one's "TimePoint".
bool IsResultsDatabase(CDaoFile& db, const CRFieldCatalog& raw, const CPFieldCatalog& results)
{
    try {
        if (db.FindTable("General").empty() || db.FindTable("Specific").empty())
            return false;
        db.OpenTable("General");
        std::vector<std::string> columns;
        for (short i = 0; i < db.GetFieldCount(); ++i) {
            CDaoFieldInfo info;
            db.GetFieldInfo(i, info);
            columns.push_back(QString::fromStdString(info.m_strName).toLower().toStdString());
        }
        auto has = [&columns](const std::string& name) {
            return std::find(columns.begin(), columns.end(), QString::fromStdString(name).toLower().toStdString()) !=
                   columns.end();
        };
        if (has(raw.GetGeneralColumn("TimePoint")))
            return false;
        for (int i = 0; i < results.GetGeneralCount(); ++i)
            if (!has(results.GetGeneralColumnName(i)))
                return false;
        return results.GetGeneralCount() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

// The same file as the one db holds open (compared by device and inode).
bool IsSameFile(const QString& path, const CDaoFile& db)
{
    if (!db.IsOpen())
        return false;
    struct stat a, b;
    return ::stat(path.toLocal8Bit().constData(), &a) == 0 && ::stat(db.GetPath().c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

QString COrvDlg::CheckRawDatabase(const QString& path)
{
    auto resultsText = [] {
        QString text = "This is a results database (the rows Save DB appends), not a raw measurement "
                       "database (??????#*.mdb).";
        if (QFileInfo::exists(QString::fromStdString(GetProgramFolder()) + "orv-results"))
            text += " List or export its rows with orv-results beside the program.";
        return text;
    };
    // The month's results database is held open by this window itself.
    if (IsSameFile(path, m_resultsDb))
        return resultsText();
    const std::string file = path.toStdString();
    CDaoFile candidate;
    try {
        if (!candidate.OpenFile(file))
            return "the file cannot be read";
        ReadRawHeaderFields(candidate, m_rawFields);
        return QString();
    } catch (const std::exception& e) {
        if (candidate.IsOpen() && IsResultsDatabase(candidate, m_rawFields, m_resultFields))
            return resultsText();
        return EngineReason(e.what(), file);
    }
}

bool COrvDlg::LoadDbFile(const QString& path)
{
    // 2. A file that cannot be read leaves everything as it was.
    {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) {
            ShowMessage("Error", "Can't open database file:",
                        path.toHtmlEscaped() + "<br>" + NotReadableReason(path, probe), MB_ICONHAND, 5);
            return false;
        }
    }
    // The chosen file is opened and its header read before the loaded
    // database is let go: a file that is not a raw database leaves the
    // loaded one, its table, marks and results as they were. (The file
    // loaded now is held open exclusively, so loading it again skips this.)
    if (!IsSameFile(path, m_rawDb)) {
        const QString why = CheckRawDatabase(path);
        if (!why.isEmpty()) {
            ShowMessage("Error", "Can't open database file:", path.toHtmlEscaped() + "<br>" + why, MB_ICONHAND, 5);
            return false;
        }
    }
    // Results not saved yet go only when the operator agrees.
    if (!ConfirmDiscardUnsaved())
        return false;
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
            if (!CConfigWorkbook::SelectSheet(m_configBook, ids, path.toStdString()))
                WarnNoStationSheet(path);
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
        return true;
    } catch (const std::exception& e) {
        // The file changed between the check and the load, or its records
        // are damaged: the previous database is closed already, so rather
        // than leave its records on show over a half-opened file, no
        // database stays loaded and nothing that showed it stays.
        if (m_rawDb.IsOpen())
            m_rawDb.Close();
        ClearShownDatabase();
        setWindowTitle("Orvane");
        ShowMessage("Error", "Can't open database file:",
                    path.toHtmlEscaped() + "<br>" + EngineReason(e.what(), path.toStdString()), MB_ICONHAND, 5);
        return false;
    }
}

void COrvDlg::WarnNoStationSheet(const QString& path)
{
    // The station's records take their filter widths from its sheet; without
    // one they would silently keep those of the sheet that stays current.
    const QString station = QFileInfo(path).fileName().left(2);
    const QString book = QString::fromStdString(CConfigWorkbook::PathIn(GetProgramFolder()));
    const QString text = QString("Station %1 has no sheet in %2: the filter widths of its records are not read "
                                 "from the workbook (add a sheet %1 with a column per Reg Number).")
                             .arg(station, book);
    LogLine(text.toStdString());
    ShowMessage("Warning", "No configuration sheet:", text.toHtmlEscaped(), MB_ICONEXCLAMATION, 3);
}

void COrvDlg::ClearShownDatabase()
{
    DeleteAllEntries();
    ClearRecordTable();
    m_nSelRecord = -1;
    std::memset(&m_currentParams, 0, sizeof m_currentParams);
    m_timePoint = 0;
    m_system.clear();
    for (CPlotter* plot : {&m_plotSignal, &m_plotBackscatter}) {
        plot->RemoveAllSeries();
        plot->SetLabelText(QString());
        plot->Redraw(true);
    }
    ResetStatisticsReadouts();
    m_recordTable.Invalidate();
}

bool COrvDlg::ConfirmDiscardUnsaved()
{
    const int n = UnsavedResultCount();
    if (n == 0)
        return true;
    const QString text = n == 1 ? QString("1 processed record is not saved. Discard it?")
                                : QString("%1 processed records are not saved. Discard them?").arg(n);
    return CPrompter::Instance().Question(this, "Orvane", text);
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

// ---- Export of the plots and of the selected record ----

namespace {
constexpr int kErrorSeriesId = 20000; // grid row + this: a record's error curve
} // namespace

void COrvDlg::InstallExportCommands()
{
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { OnExport(); });
    // The plots' info bars offer the same command on a right click.
    for (CPlotter* plot : {&m_plotSignal, &m_plotBackscatter}) {
        QWidget* bar = plot->InfoBar();
        if (!bar)
            continue;
        if (plot == &m_plotBackscatter)
            bar->setToolTip("Export (Ctrl+E, or right-click here): the selected record as CSV (its metadata as "
                            "# lines, then bin, distance (m), height (km) and its profiles) and both plots as PNG "
                            "beside it. Saved results: orv-results list / export --csv / export --netcdf.");
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint& at) {
            auto* menu = new QMenu(bar);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* exportAction = menu->addAction("Export...");
            exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
            // Queued: the menu has closed before the file dialog opens.
            connect(exportAction, &QAction::triggered, this, [this] { OnExport(); }, Qt::QueuedConnection);
            menu->popup(bar->mapToGlobal(at));
        });
    }
}

QString COrvDlg::ExportRecordCsv()
{
    std::vector<RECORD_CSV_COLUMN> columns;
    const PlotRangeInt bins = m_plotSignal.GetSeriesBinRange(0);
    RECORD_CSV_COLUMN signal{"prepared signal", "raw units", bins.low, {}};
    RECORD_CSV_COLUMN molecular{"molecular backscatter", "m^-1 sr^-1", bins.low, {}};
    const double* divisors = m_plotSignal.GetSeriesDivisors(0);
    for (int b = bins.low; b <= bins.high && bins.low >= 0; ++b) {
        signal.values.push_back(m_plotSignal.GetSeriesValue(0, b));
        molecular.values.push_back(divisors ? divisors[b - bins.low] : 0.0);
    }
    columns.push_back(std::move(signal));
    columns.push_back(std::move(molecular));
    const _PARAM_ENTRY* e = FindEntryByRow(m_nSelRow);
    if (e && e->bProcessed) {
        const int g = e->nGridRow;
        const PlotRangeInt r = m_plotBackscatter.GetSeriesBinRange(g + kFirstResultSeriesId);
        RECORD_CSV_COLUMN backscatter{"backscatter", "m^-1 sr^-1", r.low, {}};
        RECORD_CSV_COLUMN error{"error", "m^-1 sr^-1", r.low, {}};
        RECORD_CSV_COLUMN ratio{"lidar ratio", "sr", r.low, {}};
        const long o = static_cast<long>(r.low) - e->param.N1;
        for (int b = r.low; b <= r.high && r.low >= 0; ++b) {
            backscatter.values.push_back(m_plotBackscatter.GetSeriesValue(g + kFirstResultSeriesId, b));
            error.values.push_back(m_plotBackscatter.GetSeriesValue(g + kErrorSeriesId, b));
            const long i = o + (b - r.low);
            ratio.values.push_back(i >= 0 && i < static_cast<long>(e->lidarRatio.size()) ? e->lidarRatio[size_t(i)]
                                                                                          : 0.0);
        }
        columns.push_back(std::move(backscatter));
        columns.push_back(std::move(error));
        columns.push_back(std::move(ratio));
    }
    RECORD_CSV_INFO info;
    info.localId = GetSelectedCellText("Local ID").toStdString();
    info.date = GetSelectedCellText("Date").toStdString();
    info.time = GetSelectedCellText("Time").toStdString();
    info.param = e ? &e->param : &m_currentParams;
    info.processed = e && e->bProcessed;
    if (info.processed) {
        info.library = m_pFortDll ? m_pFortDll->Path() : std::string();
        info.libraryVersion = e->nVersion;
    }
    return QString::fromStdString(FormatRecordExport(columns, info));
}

void COrvDlg::OnExport()
{
    if (!m_rawDb.IsOpen()) {
        ShowMessage("Warning", "Can't perform operation:", "No database is loaded.", MB_ICONEXCLAMATION, 3);
        return;
    }
    if (m_nSelRow <= 0 || m_plotSignal.FindSeries(0) == CPlotter::kAbsent) {
        ShowMessage("Warning", "Can't perform operation:", "Record is not selected.", MB_ICONEXCLAMATION, 3);
        return;
    }
    if (m_lastExportFolder.isEmpty())
        m_lastExportFolder = m_lastDbFolder.isEmpty() ? QString::fromStdString(GetProgramFolder()) : m_lastDbFolder;
    const QString proposed = QDir(m_lastExportFolder).filePath(QString("record-%1.csv").arg(m_nSelRecord));
    QString csvPath = CPrompter::Instance().GetSaveFileNameReplacingSilently(this, "Export", proposed,
                                                                             "CSV files (*.csv)");
    if (csvPath.isEmpty())
        return;
    if (!csvPath.endsWith(".csv", Qt::CaseInsensitive))
        csvPath += ".csv";
    m_lastExportFolder = QFileInfo(csvPath).absolutePath();
    const QString stem = csvPath.left(csvPath.size() - 4);
    const QString signalPng = stem + "-signal.png";
    const QString backscatterPng = stem + "-backscatter.png";
    // The file dialog does not ask about replacing the chosen file: the
    // export writes three, so one question names every one that exists.
    QStringList existing;
    for (const QString& f : {csvPath, signalPng, backscatterPng})
        if (QFileInfo::exists(f))
            existing << QFileInfo(f).fileName();
    if (!existing.isEmpty() &&
        !CPrompter::Instance().Question(this, "Export",
                                        "Replace the existing file(s)?\n\n" + existing.join("\n")))
        return;

    QStringList failed;
    {
        QSaveFile f(csvPath);
        const QByteArray text = ExportRecordCsv().toUtf8();
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit())
            failed << csvPath;
    }
    // Each picture is written under a temporary name and takes its own only
    // when complete, as the CSV does.
    for (const auto& [plot, path] : {std::pair<CPlotter*, QString>{&m_plotSignal, signalPng}, {&m_plotBackscatter, backscatterPng}}) {
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !plot->grab().save(&f, "PNG") || !f.commit())
            failed << path;
    }
    if (!failed.isEmpty()) {
        QStringList escaped;
        for (const QString& f : failed)
            escaped << f.toHtmlEscaped();
        ShowMessage("Error", "Can't write file:", escaped.join("<br>"), MB_ICONHAND, 5);
    }
}
