#pragma once
// The notes of one marked record: a modal dialog with a multi-line editor
// over the record's 2000-byte notes buffer.
#include "ui/kit/CEditCustom.h"
#include "ui/kit/CShadeButtonST.h"

#include <QDialog>
#include <QString>
#include <cstddef>

// Control ids of dialog template 131.
enum { IDC_NOTES_EDIT = 1021 };

class CNotesDlg : public QDialog {
    Q_OBJECT
public:
    enum { kBufferSize = 2000, kMaxChars = 1999 };

    CNotesDlg(char* notesBuffer, QWidget* parent = nullptr);
    // Runs the dialog modally; QDialog::Accepted (IDOK) or Rejected (IDCANCEL).
    int DoModal();

    // Copies the first 1999 characters of text into buffer (UTF-8, with its
    // terminating zero). Should the encoded text not fit the buffer, whole
    // characters are dropped from its end until it does. Returns the number
    // of characters kept.
    static int StoreNotes(const QString& text, char* buffer, size_t bufferSize = kBufferSize);

    CEditCustom* Editor() const { return m_editNotes; }
    CShadeButtonST* OkButton() const { return m_btnOK; }
    CShadeButtonST* CancelButton() const { return m_btnCancel; }

public slots:
    void OnOK();
    void OnCancel();

protected:
    bool OnInitDialog();
    void paintEvent(QPaintEvent* event) override;
    void reject() override;

private:
    void CreateTemplate131();

    char* m_pNotes;
    CShadeButtonST* m_btnOK = nullptr;
    CShadeButtonST* m_btnCancel = nullptr;
    CEditCustom* m_editNotes = nullptr;
};
