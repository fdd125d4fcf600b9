#include "app/COrvDlg.h"

#include "base/OrvLog.h"
#include "retrieval/SettingsFile.h"
#include "ui/kit/CPrompter.h"
#include "ui/kit/OrvResources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QVariant>
#include <algorithm>
#include <cstring>

const COMMAND_BUTTON g_commandButtons[16] = {
    {"Load DB", 147, IDC_COMMAND},    {"Save DB", 152, IDC_COMMAND},
    {"Load Lib", 145, IDC_COMMAND},   {"Model", 156, IDC_COMMAND},
    {"Notes", 146, IDC_COMMAND},      {"Process", 149, IDC_COMMAND},
    {"Parameters", 148, IDC_COMMAND}, {"CIMEL", 139, IDC_COMMAND},
    {"Shrink", 153, IDC_COMMAND},     {"Enlarge", 141, IDC_COMMAND},
    {"Filter", 143, IDC_COMMAND},     {"Left", 144, IDC_COMMAND},
    {"Delimiter", 140, IDC_COMMAND},  {"Right", 151, IDC_COMMAND},
    {"About", 138, IDC_COMMAND},      {"Exit", 142, IDC_EXIT},
};

COrvDlg::COrvDlg(QWidget* parent) : QDialog(parent)
{
    std::memset(&m_defaultParams, 0, sizeof m_defaultParams);
    std::memset(&m_currentParams, 0, sizeof m_currentParams);
    m_pFortDll = new CFortDLL();
    OrvInitResources();
    m_hIcon = OrvIcon(128);
    CreateTemplate134();
    DoDataExchange();
    qApp->installEventFilter(this);
}

COrvDlg::~COrvDlg()
{
    qApp->removeEventFilter(this);
    // A dialog destroyed without its shut-down (a test that never ran the
    // modal loop) still frees what it owns; the button array must go before
    // QWidget deletes the children one by one.
    DeleteAllEntries();
    delete[] m_pButtons;
    m_pButtons = nullptr;
    // The loader too: its runner (and a Wine server) must not outlive the window.
    delete m_pFortDll;
    m_pFortDll = nullptr;
}

QWidget* COrvDlg::GetDlgItem(int id) const
{
    // The statistics panel looks its labels up on every cursor move: remember
    // what was found. The first control of an id never changes (the template's
    // controls come first and live as long as the dialog); a control that was
    // deleted is looked up again.
    const auto cached = m_ctrlCache.constFind(id);
    if (cached != m_ctrlCache.constEnd() && !cached->isNull())
        return cached->data();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("ctrlId").toInt() == id) {
            m_ctrlCache.insert(id, w);
            return w;
        }
    return nullptr;
}

int COrvDlg::DoModal()
{
    OnInitDialog();
    show();
    return exec();
}

bool COrvDlg::OnInitDialog()
{
    // 2. The window's large and small icon.
    setWindowIcon(m_hIcon);

    // 3. Lasting settings of every message box.
    m_msgParams.hInstance = nullptr;
    m_msgParams.bgEffect = 15;
    m_msgParams.bgColours[0] = QColor(50, 50, 50);
    m_msgParams.bgColours[1] = QColor(150, 150, 150);
    m_msgParams.bgColours[2] = QColor(250, 250, 250);
    m_msgParams.style = 0x60C00000u;
    m_msgParams.further = 1;

    // 4. prm.ini.
    LoadSettings();
    // A settings file cut at the INI store's size cap: said once, by name.
    for (const std::string* notice : {&m_prmIni.GetNotice(), &m_stations.GetNotice()})
        if (!notice->empty())
            ShowMessage("Warning", "Settings file not read whole:", QString::fromStdString(*notice).toHtmlEscaped(),
                        MB_ICONEXCLAMATION, 3);
    // 5. Config_ID.xls.
    if (!LoadConfigWorkbook())
        m_bConfigOk = false;
    // 6. The results database of the current month.
    OpenResultsDatabase();
    // 7. Layout, command buttons and status lights.
    ArrangeControls();
    // 8. The record table.
    SetupRecordTable();
    // 9, 10. The signal plot and the backscatter plot.
    CreatePlots();
    // The export command: Ctrl+E and the info bars' context menu.
    InstallExportCommands();
    return true;
}

void COrvDlg::done(int r)
{
    // Exit and a close request: results not saved yet go only when the
    // operator agrees; No returns to the window.
    if (!m_bDestroyed && !ConfirmDiscardUnsaved())
        return;
    OnDestroy();
    QDialog::done(r);
}

void COrvDlg::closeEvent(QCloseEvent* event)
{
    // The window has no close button; a close request from the system ends
    // the program like Exit, through the normal shut-down.
    event->ignore();
    reject();
}

void COrvDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    DeleteAllEntries();
    delete[] m_pButtons;
    m_pButtons = nullptr;
    delete m_pFortDll;
    m_pFortDll = nullptr;
    // The child controls still exist, so the trackbar's position can be read.
    SaveSettings();
    // Settings that could not be written are lost: say so once, by name.
    if (m_bSettingsWriteFailed)
        ShowMessage("Warning", "Can't save settings:",
                    QString::fromStdString(m_prmIni.GetPath()).toHtmlEscaped() +
                        "<br>The settings of this session are lost.",
                    MB_ICONEXCLAMATION, 3);
}

void COrvDlg::LoadSettings()
{
    m_prmIni.OpenAtExeDirectory("prm.ini");
    ORV_SETTINGS s;
    ReadSettings(m_prmIni, s, m_defaultParams);
    // Values that gave their defaults instead: one warning names them all.
    const std::string rejected = RejectedSettingsText(s, m_prmIni.GetPath());
    if (!rejected.empty()) {
        LogLine(rejected);
        ShowMessage("Warning", "Settings not read:", QString::fromStdString(rejected).toHtmlEscaped(),
                    MB_ICONEXCLAMATION, 3);
    }
    m_managerId = QString::fromStdString(s.managerId);
    m_managerLocation = QString::fromStdString(s.managerLocation);
    m_executiveId = s.executiveId;
    // The trackbar's range is given by the layout; it clamps what it holds.
    if (m_sliderNorm)
        m_sliderNorm->setValue(s.normalization);
}

void COrvDlg::SaveSettings()
{
    ORV_SETTINGS s;
    s.managerId = m_managerId.toStdString();
    s.managerLocation = m_managerLocation.toStdString();
    s.executiveId = m_executiveId;
    m_bSettingsWriteFailed = !WriteSettings(m_prmIni, s, m_defaultParams, NormalizationPosition());
}

int COrvDlg::ShowMessage(const QString& title, const QString& header, const QString& body,
                         unsigned iconStyle, int extra)
{
    m_msgParams.text = QString("<h4>%1</h4><br><hr><br>%2").arg(header, body);
    m_msgParams.caption = title.isEmpty() ? QString(" ") : title;
    m_msgParams.style |= iconStyle;
    m_msgParams.extra = extra;
    const int result = CPPMessageBox::MessageBoxIndirect(this, m_msgParams);
    m_msgParams.style &= ~iconStyle;
    return result;
}

_PARAM_ENTRY* COrvDlg::FindEntryByRow(int nGridRow) const
{
    for (_PARAM_ENTRY* e : m_entries)
        if (e->nGridRow == nGridRow)
            return e;
    return nullptr;
}

int COrvDlg::FindEntryIndex(int nRecord) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->nRecord == nRecord)
            return static_cast<int>(i);
    return -1;
}

void COrvDlg::FreeEntryArrays(_PARAM_ENTRY* entry)
{
    if (!entry)
        return;
    // The range values stay; the signal and molecular buffers belong to the
    // signal plot and are only forgotten.
    for (auto* v : {&entry->zenith, &entry->signal, &entry->background, &entry->backscatter,
                    &entry->error, &entry->lidarRatio}) {
        std::vector<double>().swap(*v);
    }
    std::vector<int32_t>().swap(entry->accumulation);
}

void COrvDlg::DeleteEntry(_PARAM_ENTRY* entry)
{
    if (!entry)
        return;
    auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    if (it != m_entries.end())
        m_entries.erase(it);
    delete entry; // its arrays and range values go with it
}

void COrvDlg::DeleteAllEntries()
{
    for (_PARAM_ENTRY* e : m_entries)
        delete e;
    m_entries.clear();
}

// ---- Key filter ----

bool COrvDlg::PreTranslateMessage(QObject* target, QKeyEvent* key)
{
    const int k = key->key();
    if (k != Qt::Key_Escape && k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Delete)
        return false;
    QWidget* w = qobject_cast<QWidget*>(target);
    if (!w || w->window() != this)
        return false; // sub-dialogs are not affected
    // The record table's in-place editor still ends an edit with Enter or
    // Esc: that presses no button of the main window.
    for (QWidget* p = w; p && p != this; p = p->parentWidget())
        if (p->property("orvCellEditor").toBool())
            return false;
    return true;
}

bool COrvDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (PreTranslateMessage(watched, static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
