#pragma once
// The retrieval parameters of every marked record side by side (dialog
// template 132): an upper grid with the reference point, lidar ratio and its
// error, reference backscatter and its RMS and "MS Error", a lower grid with
// the record's three range triples (N1, N2, P), OK and Cancel. OK stores
// every cell back into the records by its leading digits; Cancel stores
// nothing. A click on a record of the upper grid asks the main window to
// show that record too.
#include "retrieval/ParamEntry.h"
#include "ui/kit/CGridCtrl.h"
#include "ui/kit/CShadeButtonST.h"

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

class CFocusRecordTarget;

// Control ids of dialog template 132.
enum { IDC_PRM_UPPER_GRID = 1047, IDC_PRM_LOWER_GRID = 1048 };

// Where the controls of the dialog go, from the grids' content sizes.
struct PRMDLG_LAYOUT {
    QRect upper;   // client coordinates
    QRect lower;
    QRect ok;
    QRect cancel;
    QSize client;  // the dialog's client area
    QRect frame;   // the whole window, centred in the work area
    bool upperScrolls = false; // the grid is smaller than its content
    bool lowerScrolls = false;
};

class CPrmDlg : public QDialog {
    Q_OBJECT
public:
    // Column counts of the two grids, fixed column included.
    enum { kUpperColumns = 7, kLowerColumns = 10 };

    // entries: the main window's marked records, in marking order; the
    // dialog reads them on opening and writes them on OK. target: who hears
    // of a click on a record (the main window); without one, a parent that
    // is a CFocusRecordTarget. A target that is a QObject may go away while
    // the dialog is open: a request posted to it is then dropped.
    CPrmDlg(std::vector<_PARAM_ENTRY*>& entries, QWidget* parent = nullptr,
            CFocusRecordTarget* target = nullptr);
    // Runs the dialog modally; QDialog::Accepted (IDOK) or Rejected (IDCANCEL).
    int DoModal();

    CGridCtrl* UpperGrid() const { return m_gridUpper; }
    CGridCtrl* LowerGrid() const { return m_gridLower; }
    CShadeButtonST* OkButton() const { return m_btnOK; }
    CShadeButtonST* CancelButton() const { return m_btnCancel; }
    // A child control by its control id.
    QWidget* GetDlgItem(int id) const;

    // Sizes the grids to their content and places the controls and the
    // dialog in a work area, with the window frame's border width and the
    // height of its caption and top border (the frame the window system
    // draws around the client area).
    void ArrangeControls(const QRect& workArea, int border, int captionTop);
    // The same in the primary screen's work area, with the frame measured
    // from the window (or estimated from the style before it is shown).
    void ArrangeControls();

    // The layout arithmetic: grids of content sizes upper and lower (their
    // total column width and row height + 4), buttons of size button. The
    // grids go to (10, 10) and (10, upper height + 20), OK and Cancel to
    // (grid width + 24, 10) and (grid width + 24, button height + 20); the
    // window is the grid width + 2 borders + 30 + button width + 4 wide and
    // caption + upper height + 30 + lower height + 8 high, centred. Grids
    // that do not fit the work area are cut to it and scroll (a vertical or
    // horizontal scroll bar of scrollBar pixels is then added to their box).
    static PRMDLG_LAYOUT ComputeLayout(QSize upper, QSize lower, QSize button, int border,
                                       int captionTop, const QRect& workArea, int scrollBar);

    // The cell texts of a record: upper columns 1-6 and lower columns 1-9.
    static std::vector<QString> UpperCellTexts(const _PARAM_ENTRY& entry);
    static std::vector<QString> LowerCellTexts(const _PARAM_ENTRY& entry);
    // Stores the texts of upper columns 1-6 / lower columns 1-9 into a
    // record, each converted by its leading digits (text that does not start
    // with a number gives 0).
    static void StoreUpperCellTexts(const std::vector<QString>& texts, _PARAM_ENTRY& entry);
    static void StoreLowerCellTexts(const std::vector<QString>& texts, _PARAM_ENTRY& entry);

public slots:
    void OnOK();
    void OnCancel();

protected:
    bool OnInitDialog();
    void reject() override;
    // Swallows Esc, Enter and Delete for the dialog and its controls; a cell
    // editor still ends its edit with Enter or Esc.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateTemplate132();
    void SetupGrid(CGridCtrl& grid, int columns);
    void FillGrids();
    void OnUpperGridClick(int row);
    void PostFocusRecordRow(intptr_t position);

    std::vector<_PARAM_ENTRY*>& m_entries;
    std::vector<_PARAM_ENTRY*> m_rows; // the records shown, row 1 + i
    CFocusRecordTarget* m_pTarget = nullptr;
    QPointer<QObject> m_targetObject;  // the target as a QObject, when it is one
    bool m_bTargetIsObject = false;
    CGridCtrl* m_gridUpper = nullptr;
    CGridCtrl* m_gridLower = nullptr;
    CShadeButtonST* m_btnOK = nullptr;
    CShadeButtonST* m_btnCancel = nullptr;
};
