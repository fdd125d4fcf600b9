#pragma once
// The results browser: a results database's saved profiles in a table
// (Local, Original, date and time, wavelength, evaluation, lidar ratio,
// flags) that sorts by any column and filters by date and wavelength, the
// selected profiles overlaid over height with their errors as bands, and
// the selection exported as PNG and CSV. The file is read from a snapshot
// (the results reader takes no lock), so a window that holds the file keeps
// it and goes on saving; Reload takes a new snapshot.
#include "retrieval/CResultsReader.h"

#include <QDialog>
#include <QString>
#include <vector>

class CResultsPlotView;
class QComboBox;
class QLabel;
class QTableWidget;

class CResultsBrowserDlg : public QDialog {
    Q_OBJECT
public:
    explicit CResultsBrowserDlg(QWidget* parent);

    // Reads the file; false (and the reason in the status line) when it
    // cannot be read as a results database.
    bool Open(const QString& path);
    bool Reload() { return Open(m_path); }
    void OnOpenOther();
    // The profiles of the selected (and shown) rows, in table order.
    std::vector<const RESULTS_PROFILE*> Selected() const;
    // The CSV of the selection: one line a level of each selected profile.
    QString SelectionCsv() const;
    bool ExportPng(const QString& path);
    bool ExportCsv(const QString& path);
    void OnExport();
    void SetDateFilter(const QString& date);      // "" all
    void SetWavelengthFilter(const QString& nm);  // "" all

    QTableWidget* Table() const { return m_table; }
    CResultsPlotView* Plot() const { return m_plot; }
    QComboBox* DateBox() const { return m_dateBox; }
    QComboBox* WavelengthBox() const { return m_lambdaBox; }
    QLabel* StatusLabel() const { return m_status; }
    const std::vector<RESULTS_PROFILE>& Profiles() const { return m_profiles; }
    const QString& Path() const { return m_path; }

    // Texts of a profile as the table shows them.
    static QString DateText(const RESULTS_PROFILE& p);
    static QString TimeText(const RESULTS_PROFILE& p);
    static QString FlagsText(const RESULTS_PROFILE& p);

private:
    void Fill();
    void ApplyFilters();
    void OnSelectionChanged();

    QString m_path;
    QString m_lastFolder;
    std::vector<RESULTS_PROFILE> m_profiles;
    QTableWidget* m_table = nullptr;
    CResultsPlotView* m_plot = nullptr;
    QComboBox* m_dateBox = nullptr;
    QComboBox* m_lambdaBox = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_file = nullptr;
};
