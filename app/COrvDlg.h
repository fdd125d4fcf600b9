#pragma once
// The main dialog: the program's central object. It owns every other object
// for the life of the program (databases, catalogues, atmosphere model,
// record entries, plots, record table and all controls) and keeps the
// program's operations; each operation gathers its inputs from the dialog's
// state and calls a pure function of the core.
//
// The implementation is spread over a few source files by subsystem:
// app/COrvDlg.cpp (state, start-up, shut-down, settings, entries, messages),
// app/COrvDlgLayout.cpp (window layout and command panel) and the files named
// in the regions below.
#include "base/CIniEx.h"
#include "database/CDaoFile.h"
#include "database/CPFieldCatalog.h"
#include "database/CRFieldCatalog.h"
#include "retrieval/CAtm.h"
#include "retrieval/CDensityCache.h"
#include "retrieval/CFortDLL.h"
#include "retrieval/CStationList.h"
#include "base/ProgramFolder.h"
#include "retrieval/Param.h"
#include "retrieval/ParamEntry.h"
#include "ui/CFocusRecordTarget.h"
#include "ui/CMessageTarget.h"
#include "ui/kit/CPPMessageBox.h"
#include "ui/kit/CShadeButtonST.h"
#include "ui/kit/CStaticCustom.h"
#include "ui/kit/CGridCtrl.h"
#include "ui/plot/CPlotter.h"
#include "ui/plot/CPlotterOwner.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QIcon>
#include <QLabel>
#include <QRect>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// Control ids of the main window (dialog template 134).
enum {
    IDC_EXIT = 2,
    IDC_SCROLLER = 1000,
    IDC_CAP_BACKSCATTERING = 1001,
    IDC_LEFT_PANEL = 1003,
    IDC_CAP_DISTANCE = 1005,
    IDC_CAP_DIVERGENCE = 1012,
    IDC_CAP_ERROR = 1013,
    IDC_RECORD_TABLE = 1015,
    IDC_CAP_HEIGHT = 1016,
    IDC_CAP_INTEGRAL = 1017,
    IDC_CAP_LIDAR_RATIO = 1018,
    IDC_CAP_NORMALIZATION = 1019,
    IDC_NORMALIZATION = 1020,
    IDC_CAP_OPTICAL_THICKNESS = 1023,
    IDC_FRAME_SIGNAL = 1025,
    IDC_COMMAND = 1025,
    IDC_CAP_RAW_VALUE = 1026,
    IDC_CAP_REF_BACKSCATTERING = 1027,
    IDC_TITLE_BAND = 1028,
    IDC_FRAME_BACKSCATTER = 1029,
    IDC_VAL_BACKSCATTERING = 1030,
    IDC_VAL_DISTANCE = 1031,
    IDC_VAL_DIVERGENCE = 1032,
    IDC_VAL_ERROR = 1033,
    IDC_VAL_HEIGHT = 1034,
    IDC_VAL_INTEGRAL = 1035,
    IDC_VAL_LIDAR_RATIO = 1036,
    IDC_VAL_OPTICAL_THICKNESS = 1037,
    IDC_VAL_RAW_VALUE = 1038,
    IDC_VAL_REF_BACKSCATTERING = 1039,
    IDC_CAP_BAD_PARAMS = 1056,
    IDC_CAP_RETRIEVAL_FAULT = 1057,
    IDC_LIGHT_BAD_PARAMS = 1058,
    IDC_LIGHT_RETRIEVAL_FAULT = 1059,
};

// Private window messages of the program.
enum {
    WM_USER_ = 0x400,
    WM_PLOTTER_NOTIFY = WM_USER_ + 1,   // plots -> main window
    WM_FOCUS_RECORD_ROW = WM_USER_ + 100, // parameters dialog -> main window
};


// One row of the command-button table.
struct COMMAND_BUTTON {
    const char* caption;
    int nIconId;
    int nCtrlId;
};
extern const COMMAND_BUTTON g_commandButtons[16];

class COrvDlg : public QDialog, public CPlotterOwner, public CMessageTarget, public CFocusRecordTarget {
    Q_OBJECT
public:
    explicit COrvDlg(QWidget* parent = nullptr);
    ~COrvDlg() override;

    // Runs OnInitDialog, shows the dialog and runs it modally.
    int DoModal();
    // The start-up sequence; also usable by tests that do not run the loop.
    bool OnInitDialog();

    // A child control by its control id (the first one in creation order).
    QWidget* GetDlgItem(int id) const;
    template <class T> T* GetDlgItemAs(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }

    // Settings file.
    void LoadSettings();
    void SaveSettings();

    // Layout and command panel.
    void ArrangeControls();
    void CreateCommandPanel(const QRect& band);
    // Tests and the screenshot tool fix the desktop work area; an empty
    // rectangle uses the screen's.
    static void SetWorkAreaForTesting(const QRect& area);

    // Messages: the one way the program reports warnings and errors.
    int ShowMessage(const QString& title, const QString& header, const QString& body,
                    unsigned iconStyle, int extra) override;

    // Record entries.
    _PARAM_ENTRY* FindEntryByRow(int nGridRow) const;
    int FindEntryIndex(int nRecord) const;
    void FreeEntryArrays(_PARAM_ENTRY* entry);
    void DeleteEntry(_PARAM_ENTRY* entry);
    void DeleteAllEntries();

    // Start-up steps owned by other subsystems.
    bool LoadConfigWorkbook();
    void OpenResultsDatabase();
    void SetupRecordTable();
    void CreatePlots();

    // Plots and statistics panel (app/COrvDlgPlots.cpp).
    int OnPlotterNotify(intptr_t wParam, intptr_t lParam) override;
    // A readout of the statistics column by its control id.
    void SetStatisticsText(int id, const QString& text);
    void UpdateStatisticsPanel();
    // The lights from the current block, every readout "N/A".
    void ResetStatisticsReadouts();
    void HighlightSelectedSeries();
    void DimSelectedSeries();
    int OnNormalizationReleased();

    // Engine errors end the running command with this message.
    void ShowEngineError(const std::exception& e);

    // Record table (app/COrvDlgRecordTable.cpp).
    void ClearRecordTable();
    void FitFirstColumn();
    void FillRecordTable();
    QString FormatFieldCell(int descriptor);
    void OnRecordTableClick(int row, int col);
    int OnRecordTableEndEdit(int row, int col);
    int FindColumnByCaption(const QString& caption) const;
    QString GetSelectedCellText(const QString& caption) const;

    // Raw database and signal preparation (app/COrvDlgRawDb.cpp).
    void ReadRawHeader();
    void LoadEntryArrays(_PARAM_ENTRY* entry);
    void ReadRecordParameters(_PARAM_ENTRY* entry = nullptr);
    void PrepareSignal(_PARAM_ENTRY* entry = nullptr);
    void SmoothRawSignal(int nGridRow, std::span<float> data);
    // The selected record shows nothing: no curve, readouts N/A.
    void ClearSelectedRecordView();

    // Command actions (app/COrvDlgCommands.cpp).
    void OnLoadDb();
    void OnModel();
    void OnShrink();
    void OnEnlarge();
    void OnAbout();
    void OnNotes(_PARAM_ENTRY* entry);

    // Results (app/COrvDlgResults.cpp).
    void SaveResults();
    // Processed records whose results are not saved yet.
    int UnsavedResultCount() const;
    // A saved (or dropped) record: no processed flag, curves or mark.
    void ClearSavedEntry(_PARAM_ENTRY* e);

    // Retrieval (app/COrvDlgRetrieval.cpp).
    CFortDLL* GetProcessingLibrary() const;
    void OnLoadLib();
    void OnProcess();
    void RunRetrieval();
    void SetBoundFromCursor(_PARAM& b, int command);
    void OnLeftRight(int command);
    void OnDelimiter();
    // A processed record whose inputs change loses its results: its
    // processed flag and its two result curves.
    void InvalidateResults(_PARAM_ENTRY* entry);
    // The record's results go: processed flag, result curves, result cells.
    void RemoveResults(_PARAM_ENTRY* entry);
    // The selected entry's block, else the current one.
    _PARAM& SelectedParams();

    // Handlers.
    void OnCommandButton();
    int OnFocusRecordRow(intptr_t wParam, intptr_t lParam) override;
    void OnParameters();

    // State shared with tests and the other subsystems.
    const _PARAM& DefaultParams() const { return m_defaultParams; }
    int NormalizationPosition() const { return m_sliderNorm ? m_sliderNorm->value() : 0; }
    bool IsConfigOk() const { return m_bConfigOk; }
    CShadeButtonST* CommandButton(int i) const
    {
        return m_pButtons && i >= 0 && i < m_nButtons ? &m_pButtons[i] : nullptr;
    }
    int ButtonCount() const { return m_nButtons; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int r) override;
    void closeEvent(QCloseEvent* event) override;

    // Handlers kept under their program names.
    void OnPaint(class QPainter& painter);
    void OnEraseBkgnd(class QPainter& painter);
    QIcon OnQueryDragIcon() const { return m_hIcon; }
    void OnDestroy();
    bool PreTranslateMessage(QObject* target, class QKeyEvent* key);

private:
    void CreateTemplate134();
    void DoDataExchange();

public:
    // ---- Members, in declaration order ----
    QIcon m_hIcon;
    CPlotter m_plotSignal;       // over frame 1025 (app/COrvDlgPlots.cpp)
    CPlotter m_plotBackscatter;  // over frame 1029
    CShadeButtonST* m_lightBadParams = nullptr;
    CShadeButtonST* m_lightRetrievalFault = nullptr;
    CStationList m_stations{GetProgramFolder() + "stations.ini"};
    CIniEx m_prmIni;
    CGridCtrl m_recordTable;     // control 1015 (app/COrvDlgRecordTable.cpp)
    CDaoFile m_rawDb;            // the loaded raw database (app/COrvDlgRawDb.cpp)
    CDaoFile m_configBook{true}; // Config_ID.xls, workbook mode
    CDaoFile m_resultsDb;        // the month's results database (app/COrvDlgResults.cpp)
    bool m_bConfigOk = true;
    QStringList m_configIds;
    QLabel* m_frameSignal = nullptr;
    QLabel* m_frameBackscatter = nullptr;
    QLabel* m_titleBand = nullptr;
    QLabel* m_leftPanel = nullptr;
    int m_nSelRow = 0;
    int m_nSelRecord = -1;
    bool m_bLibLoaded = false;
    CFortDLL* m_pFortDll = nullptr; // owned; created by the constructor
    QSlider* m_sliderNorm = nullptr;
    int m_nColBckSc = -1, m_nColIntegral = -1;
    double m_timePoint = 0;
    QString m_managerLocation;
    QString m_managerId;
    int m_executiveId = 0;
    QString m_system;
    CPFieldCatalog m_resultFields;
    CRFieldCatalog m_rawFields;
    PPMSGBOXPARAMS m_msgParams;
    int m_nButtons = 16;
    CShadeButtonST* m_pButtons = nullptr; // array of m_nButtons, owned
    CStaticCustom* m_statics[23] = {};
    CAtm m_atm; // the atmosphere model of the preparation
    CDensityCache m_densityCache; // the model's air density on recent bin grids
    _PARAM m_defaultParams;
    _PARAM m_currentParams;
    std::vector<_PARAM_ENTRY*> m_entries;

    // ---- Export, unsaved results, start with a file, settings check ----
    // (app/COrvDlgCommands.cpp; the close path in app/COrvDlg.cpp)
public:
    // Load DB from step 2 on, for a path already chosen (the file dialog or
    // the command line); false when nothing was loaded.
    bool LoadDbFile(const QString& path);
    // Opens the file apart from the loaded database and reads its header as
    // Load DB would: empty when it is a raw database, else why not (as the
    // message's rich text).
    QString CheckRawDatabase(const QString& path);
    // A loaded raw database whose station has no sheet in Config_ID.xls:
    // one warning per Load DB, on the screen and in the log.
    void WarnNoStationSheet(const QString& path);
    // The raw database named on the command line, loaded as Load DB would
    // (the same precondition and messages); the file dialogs then open in
    // its folder.
    void OpenStartFile(const QString& path);
    // Everything that showed a database goes: entries, table rows, curves,
    // readouts and the statistics column.
    void ClearShownDatabase();
    // Processed records not saved yet: asks whether to discard them; true
    // when there are none or the operator agrees.
    bool ConfirmDiscardUnsaved();
    // Ctrl+E and the info bars' context menu: both plots as PNG and the
    // selected record's profiles as CSV, through a file dialog.
    void OnExport();
    QString ExportRecordCsv();
    void InstallExportCommands();
    // prm.ini could not be written at the last save.
    bool SettingsWriteFailed() const { return m_bSettingsWriteFailed; }

private:
    QString m_lastDbFolder;     // where the database dialog opens
    QString m_lastExportFolder; // where the export dialog opens
    bool m_bSettingsWriteFailed = false;
    // ---- end of the export / unsaved-results block ----

private:
    void ShowLibraryMessage(const std::string& text);
    QString m_lastLibFolder; // where the library dialog opens
    QString m_resultsError;  // why the results database is not open
    bool m_bDestroyed = false;
    mutable QHash<int, QPointer<QWidget>> m_ctrlCache; // GetDlgItem's finds

    // ==== Fitting the screen, re-layout, splitter, shortcuts and tooltips ====
    // (app/COrvDlgLayout.cpp)
public:
    // Moves every control with the layout arithmetic for the current client
    // size; the command buttons, created once, are only moved.
    void RelayoutControls();
    // Makes the frame (client area plus the window manager's decorations)
    // cover the work area; without decorations the client area covers it.
    void FitFrameToWorkArea();
    QRect WorkArea() const;
    // Height of the record table; the splitter below it changes it.
    int TableHeight() const { return m_nTableHeight; }
    // Asks for a record table height (the splitter's drag); it is kept within
    // what leaves both plots usable.
    void SetTableHeight(int height);
    class CSplitterBar* Splitter() const { return m_splitter; }
    // The tooltip of command button i: what it does, and its shortcut.
    static QString CommandToolTip(int i);

protected:
    void resizeEvent(class QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void CreateShortcuts();
    void ClickCommand(const char* caption);
    class CSplitterBar* m_splitter = nullptr;
    double m_tableShare = -1.0; // table height / height below the band, once dragged
    int m_nTableHeight = 0;
    bool m_bArranged = false;
    bool m_bRelayingOut = false;
    QMargins m_fittedMargins;   // the decorations the frame was last fitted with
    // ==== end of the screen-fitting block ====
};
