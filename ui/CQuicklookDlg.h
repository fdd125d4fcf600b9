#pragma once
// The quicklook window: the loaded raw database's records of one channel as
// a time-height picture of the range-corrected signal. The database is read
// on a thread of its own from a snapshot of the file (the main window keeps
// its exclusive hold), so the window stays responsive while the picture is
// built; choosing another channel reads again. A left click on the picture
// asks the record-focus target to select that record; Export writes a PNG.
#include "retrieval/Quicklook.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <memory>

class CFocusRecordTarget;
class CQuicklookView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

class CQuicklookDlg : public QDialog {
    Q_OBJECT
public:
    CQuicklookDlg(QWidget* parent, CFocusRecordTarget* target);
    ~CQuicklookDlg() override;

    // Reads the raw database at path (the channel of its first record).
    void Open(const QString& path);
    // The channel to show, by its index in the list of the last read.
    void SelectChannel(int index);
    bool IsBuilding() const { return m_thread != nullptr; }
    // Writes the picture with its axes as a PNG; false when it cannot.
    bool ExportPng(const QString& path);
    void OnExport();

    CQuicklookView* View() const { return m_view; }
    QComboBox* ChannelBox() const { return m_channel; }
    QLineEdit* LowEdit() const { return m_lowEdit; }
    QLineEdit* HighEdit() const { return m_highEdit; }
    QLabel* StatusLabel() const { return m_status; }
    QLabel* CursorLabel() const { return m_cursorText; }
    const QString& Path() const { return m_path; }
    std::shared_ptr<const QUICKLOOK_DATA> Data() const { return m_data; }

signals:
    // A read has ended and its picture is shown (or its error).
    void Built();

private:
    void Build(std::optional<QUICKLOOK_CHANNEL> channel);
    void OnBuilt();
    void OnLimitsEdited();
    void StopBuild();

    CFocusRecordTarget* m_target;
    CQuicklookView* m_view = nullptr;
    QComboBox* m_channel = nullptr;
    QLineEdit* m_lowEdit = nullptr;
    QLineEdit* m_highEdit = nullptr;
    QPushButton* m_export = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_cursorText = nullptr;
    QString m_path;
    QString m_lastExportFolder;
    std::shared_ptr<const QUICKLOOK_DATA> m_data;

    // The build in flight: its thread, its cancel flag and where it leaves
    // its result (or its error).
    struct Job {
        std::atomic<bool> cancel{false};
        QUICKLOOK_DATA result;
        std::string error;
    };
    QThread* m_thread = nullptr;
    std::shared_ptr<Job> m_job;
    std::optional<QUICKLOOK_CHANNEL> m_pending; // a channel asked for while building
    bool m_bPending = false;
    bool m_bFilling = false;
};
