#pragma once
// The atmosphere model choice (dialog template 159): three selectors for the
// standard atmosphere, CIRA.xls beside the program and a custom workbook, the
// custom workbook's path with a browse button, OK and Cancel. OK loads the
// chosen workbook; when that fails the dialog shows why, selects the
// previous model again and stays open.
#include "ui/kit/CButtonST.h"
#include "ui/kit/CEditCustom.h"
#include "ui/kit/CShadeButtonST.h"
#include "ui/kit/CStaticCustom.h"

#include <QDialog>
#include <QString>

class CAtm;

// Control ids of dialog template 159.
enum {
    IDC_MODEL_CAP_STANDARD = 1040,
    IDC_MODEL_CAP_CIRA = 1041,
    IDC_MODEL_CAP_CUSTOM = 1042,
    IDC_MODEL_SEL_STANDARD = 1043,
    IDC_MODEL_SEL_CIRA = 1044,
    IDC_MODEL_SEL_CUSTOM = 1045,
    IDC_MODEL_PATH = 1046,
    IDC_MODEL_BROWSE = 1047,
};

// Icon resources of the selectors.
enum { IDI_MODEL_SELECTED = 157, IDI_MODEL_UNSELECTED = 158, IDI_MODEL_BROWSE = 160 };

class CModelDlg : public QDialog {
    Q_OBJECT
public:
    CModelDlg(CAtm& atm, QWidget* parent = nullptr);
    // Runs the dialog modally; QDialog::Accepted (IDOK) or Rejected (IDCANCEL).
    int DoModal();

    int GetSelection() const { return m_nSelection; }
    CButtonST* Selector(int mode) const { return mode >= 0 && mode < 3 ? m_selectors[mode] : nullptr; }
    CStaticCustom* Caption(int mode) const { return mode >= 0 && mode < 3 ? m_captions[mode] : nullptr; }
    CEditCustom* PathEdit() const { return m_editPath; }
    CButtonST* BrowseButton() const { return m_btnBrowse; }
    CShadeButtonST* OkButton() const { return m_btnOK; }
    CShadeButtonST* CancelButton() const { return m_btnCancel; }
    // A child control by its control id.
    QWidget* GetDlgItem(int id) const;

public slots:
    void OnSelect(int mode);
    void OnBrowse();
    void OnOK();
    void OnCancel();

protected:
    bool OnInitDialog();
    void reject() override;
    // The dialog's background is the main window's dark pattern, on which
    // its light captions read.
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateTemplate159();
    void ShowSelection();
    void ReportLoadFailure(const QString& path);
    // The path edit holds the whole path; when it is longer than the field,
    // the field shows its end, the file's name.
    void SetPathText(const QString& path);
    void ShowPathEnd();

    CAtm& m_atm;
    int m_nSelection = 0;
    CStaticCustom* m_captions[3] = {};
    CButtonST* m_selectors[3] = {};
    CEditCustom* m_editPath = nullptr;
    CButtonST* m_btnBrowse = nullptr;
    CShadeButtonST* m_btnOK = nullptr;
    CShadeButtonST* m_btnCancel = nullptr;
};
