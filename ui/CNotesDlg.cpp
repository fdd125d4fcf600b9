/*
 * Edits a text that lives in the caller's buffer. The constructor creates the controls and then
 * fills the editor from the buffer; after that the buffer is untouched until OnOK writes the text
 * back through StoreNotes. Cancel and Esc therefore leave it as it was. Only the pointer is kept,
 * so the buffer must outlive the dialog and hold kBufferSize bytes; with a null pointer the editor
 * starts empty and OK stores nothing.
 */
#include "ui/CNotesDlg.h"

#include "ui/kit/CGuiFonts.h"
#include "ui/kit/DialogUnits.h"
#include "ui/kit/VelFillBgdPattern.h"

#include <QByteArray>
#include <QPainter>
#include <cstring>

CNotesDlg::CNotesDlg(char* notesBuffer, QWidget* parent) : QDialog(parent), m_pNotes(notesBuffer)
{
    CreateTemplate131();
    OnInitDialog();
}

void CNotesDlg::CreateTemplate131()
{
    // A popup without caption, 261 x 191 dialog units.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFont(MakeLogFont(LOGFONTSPEC{11, 0, 400, false, false, false, "MS Shell Dlg"}));
    setFixedSize(MapDialogRect(0, 0, 261, 191).size());

    m_editNotes = new CEditCustom(this);
    m_editNotes->setProperty("ctrlId", int(IDC_NOTES_EDIT));
    m_editNotes->setGeometry(MapDialogRect(7, 7, 177, 177));
    m_editNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_editNotes->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editNotes->setTabChangesFocus(true);

    m_btnOK = new CShadeButtonST(this);
    m_btnOK->setProperty("ctrlId", 1);
    m_btnOK->setText("OK");
    m_btnOK->setGeometry(MapDialogRect(193, 7, 61, 27));
    m_btnOK->setAutoDefault(false);
    connect(m_btnOK, &QPushButton::clicked, this, &CNotesDlg::OnOK);

    m_btnCancel = new CShadeButtonST(this);
    m_btnCancel->setProperty("ctrlId", 2);
    m_btnCancel->setText("Cancel");
    m_btnCancel->setGeometry(MapDialogRect(193, 40, 61, 27));
    m_btnCancel->setAutoDefault(false);
    connect(m_btnCancel, &QPushButton::clicked, this, &CNotesDlg::OnCancel);
}

bool CNotesDlg::OnInitDialog()
{
    m_btnOK->SetIcon(136);
    m_btnCancel->SetIcon(135);
    for (CShadeButtonST* b : {m_btnOK, m_btnCancel})
        b->SetShade(8, 0, 50, 5, QColor(55, 55, 255));

    LOGFONTSPEC lf;
    lf.height = 18;
    lf.weight = 100;
    lf.face = "MS Shell Dlg";
    m_editNotes->SetTextFont(MakeLogFont(lf));
    m_editNotes->SetTransparent(false);
    m_editNotes->SetBkClr(QColor(200, 200, 200));
    // The buffer always holds a terminated text; read no further than its end.
    const size_t n = m_pNotes ? strnlen(m_pNotes, kBufferSize) : 0;
    m_editNotes->setPlainText(m_pNotes ? QString::fromUtf8(m_pNotes, qsizetype(n)) : QString());
    m_editNotes->setFocus();
    return true;
}

int CNotesDlg::DoModal()
{
    return exec();
}

// Works in two passes, first by characters and then by bytes, since a character takes one to four
// bytes in UTF-8. With 2000 bytes, 1999 plain letters fit exactly, but of 1999 two-byte letters
// only 999 remain, in 1998 bytes. A null or empty buffer is left alone and gives 0.
int CNotesDlg::StoreNotes(const QString& text, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    // Count characters as code points, so that a pair of surrogates is never split.
    QString kept;
    int chars = 0;
    // i moves by one or two UTF-16 units in the body, while chars grows by one per character.
    for (qsizetype i = 0; i < text.size() && chars < kMaxChars; ++chars) {
        const qsizetype len = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        kept += text.mid(i, len);
        i += len;
    }
    QByteArray bytes = kept.toUtf8();
    // One byte is reserved for the terminating zero. The text is encoded again after each dropped
    // character, so the cut cannot fall inside a UTF-8 sequence.
    while (size_t(bytes.size()) > bufferSize - 1 && !kept.isEmpty()) {
        const qsizetype len = (kept.size() >= 2 && kept.back().isLowSurrogate()) ? 2 : 1;
        kept.chop(len);
        --chars;
        bytes = kept.toUtf8();
    }
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    buffer[bytes.size()] = '\0';
    return chars;
}

void CNotesDlg::OnOK()
{
    StoreNotes(m_editNotes->toPlainText(), m_pNotes, kBufferSize);
    done(QDialog::Accepted);
}

void CNotesDlg::OnCancel()
{
    // done() is used because reject() is overridden to call this method, and the two would call
    // each other without end.
    done(QDialog::Rejected);
}

void CNotesDlg::reject()
{
    // Esc closes like Cancel: the buffer keeps its contents.
    OnCancel();
}

void CNotesDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    velFillBgdPattern(painter, rect(), 130, 0, nullptr);
}
