// The atmosphere model choice dialog.
#include "ui/CModelDlg.h"

#include "ui/CMessageTarget.h"
#include "base/ProgramFolder.h"
#include "retrieval/CAtm.h"
#include "ui/kit/CGuiFonts.h"
#include "ui/kit/CPrompter.h"
#include "ui/kit/DialogUnits.h"
#include "ui/kit/VelFillBgdPattern.h"

#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextCursor>

// The controls must exist before OnInitDialog, which styles and fills them through the member
// pointers. The dialog keeps only a reference to atm, so atm has to outlive it.
CModelDlg::CModelDlg(CAtm& atm, QWidget* parent) : QDialog(parent), m_atm(atm)
{
    CreateTemplate159();
    OnInitDialog();
}

void CModelDlg::CreateTemplate159()
{
    // A captioned modal dialog, 210 x 118 dialog units.
    setWindowTitle("Atmosphere Model");
    setFont(MakeLogFont(LOGFONTSPEC{11, 0, 400, false, false, false, "MS Shell Dlg"}));
    setFixedSize(MapDialogRect(0, 0, 210, 118).size());

    static const char* const kCaptions[3] = {"Standard Atmosphere", "CIRA", "Custom"};
    // Row i sits 22 units below the one before: captions at 9, 31 and 53, selectors at 5, 27 and
    // 49. The control ids run in the same order, so i = 2 gives ids 1042 and 1045.
    for (int i = 0; i < 3; ++i) {
        m_captions[i] = new CStaticCustom(this);
        m_captions[i]->setProperty("ctrlId", int(IDC_MODEL_CAP_STANDARD + i));
        m_captions[i]->setText(kCaptions[i]);
        m_captions[i]->setGeometry(MapDialogRect(10, 9 + 22 * i, 120, 14));

        m_selectors[i] = new CButtonST(this);
        m_selectors[i]->setProperty("ctrlId", int(IDC_MODEL_SEL_STANDARD + i));
        m_selectors[i]->setGeometry(MapDialogRect(136, 5 + 22 * i, 22, 20));
        // Qt makes push buttons in a dialog auto-default; with that off for every button here,
        // Enter does not press one by accident.
        m_selectors[i]->setAutoDefault(false);
        // The row index is captured by value and doubles as the mode number that OnSelect
        // receives.
        connect(m_selectors[i], &QPushButton::clicked, this, [this, i] { OnSelect(i); });
    }

    m_editPath = new CEditCustom(this);
    m_editPath->setProperty("ctrlId", int(IDC_MODEL_PATH));
    m_editPath->setGeometry(MapDialogRect(10, 72, 166, 14));
    m_editPath->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_editPath->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editPath->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab would otherwise be typed into the path instead of moving to the next control.
    m_editPath->setTabChangesFocus(true);
    // One line of the edit's large font fills the field's height.
    m_editPath->document()->setDocumentMargin(1);

    m_btnBrowse = new CButtonST(this);
    m_btnBrowse->setProperty("ctrlId", int(IDC_MODEL_BROWSE));
    m_btnBrowse->setGeometry(MapDialogRect(180, 70, 20, 18));
    m_btnBrowse->setAutoDefault(false);
    connect(m_btnBrowse, &QPushButton::clicked, this, &CModelDlg::OnBrowse);

    m_btnOK = new CShadeButtonST(this);
    m_btnOK->setProperty("ctrlId", 1);
    m_btnOK->setText("OK");
    m_btnOK->setGeometry(MapDialogRect(40, 94, 61, 18));
    m_btnOK->setAutoDefault(false);
    connect(m_btnOK, &QPushButton::clicked, this, &CModelDlg::OnOK);

    m_btnCancel = new CShadeButtonST(this);
    m_btnCancel->setProperty("ctrlId", 2);
    m_btnCancel->setText("Cancel");
    m_btnCancel->setGeometry(MapDialogRect(110, 94, 61, 18));
    m_btnCancel->setAutoDefault(false);
    connect(m_btnCancel, &QPushButton::clicked, this, &CModelDlg::OnCancel);
}

bool CModelDlg::OnInitDialog()
{
    // OnSelect uses the selection as an index into m_selectors, so a mode outside 0 to 2, such as
    // 5, starts the dialog on 0.
    m_nSelection = m_atm.GetMode();
    if (m_nSelection < 0 || m_nSelection > 2)
        m_nSelection = 0;
    for (CButtonST* b : m_selectors) {
        b->DrawBorder(false);
        b->DrawTransparent(false);
    }
    ShowSelection();

    LOGFONTSPEC capFont;
    capFont.height = 16;
    capFont.weight = 700;
    capFont.face = "MS Shell Dlg";
    for (CStaticCustom* c : m_captions) {
        c->SetTextFont(MakeLogFont(capFont));
        c->SetTextClr(QColor(240, 240, 240));
    }

    LOGFONTSPEC editFont;
    editFont.height = 20;
    editFont.weight = 700;
    editFont.face = "Times New Roman";
    m_editPath->SetTextFont(MakeLogFont(editFont));
    m_editPath->SetTransparent(false);
    m_editPath->SetBkClr(QColor(200, 200, 200));
    SetPathText(QString::fromStdString(m_atm.GetCustomPath()));

    m_btnBrowse->SetIcon(IDI_MODEL_BROWSE);
    m_btnOK->SetIcon(136);
    m_btnCancel->SetIcon(135);
    for (CShadeButtonST* b : {m_btnOK, m_btnCancel})
        b->SetShade(8, 0, 25, 5, QColor(55, 55, 255));
    return true;
}

int CModelDlg::DoModal()
{
    return exec();
}

// Searches direct children only, by the ctrlId property set in CreateTemplate159; OK and Cancel
// carry 1 and 2. Gives nullptr when no child has the id.
QWidget* CModelDlg::GetDlgItem(int id) const
{
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->property("ctrlId").toInt() == id)
            return w;
    return nullptr;
}

void CModelDlg::ShowSelection()
{
    for (int i = 0; i < 3; ++i)
        m_selectors[i]->SetIcon(i == m_nSelection ? IDI_MODEL_SELECTED : IDI_MODEL_UNSELECTED);
}

// Changes only the dialog's own choice; m_atm learns of it in OnOK.
void CModelDlg::OnSelect(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    // The old icon is cleared before the new one is set, so that clicking the row already selected
    // still ends with it marked.
    m_selectors[m_nSelection]->SetIcon(IDI_MODEL_UNSELECTED);
    m_nSelection = mode;
    m_selectors[m_nSelection]->SetIcon(IDI_MODEL_SELECTED);
}

void CModelDlg::OnBrowse()
{
    const QString current = m_editPath->toPlainText();
    // Browsing starts in the folder of the path now in the field, or in the program's folder when
    // the field is empty.
    const QString folder = current.isEmpty() ? QString::fromStdString(GetProgramFolder())
                                             : QFileInfo(current).absolutePath();
    QString path = CPrompter::Instance().GetOpenFileName(this, "Load Atmosphere Model", folder,
                                                         "Model files (*.xls)");
    // An empty result leaves the field as it was.
    if (path.isEmpty())
        return;
    // The default extension, for a name typed without one.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".xls";
    // A chosen "polar" arrives here as "polar.xls", while "polar.dat" keeps its own suffix. Only
    // the field changes: the selection stays, and nothing is loaded before OK.
    SetPathText(path);
}

void CModelDlg::OnOK()
{
    QString path;
    // Starts as success because the standard atmosphere has no workbook to load.
    int ok = 1;
    if (m_nSelection == CAtm::MODE_CIRA) {
        // The name is appended without a separator, so the folder string has to end with one.
        path = QString::fromStdString(GetProgramFolder()) + "CIRA.xls";
        ok = m_atm.Load(path.toStdString());
    } else if (m_nSelection == CAtm::MODE_CUSTOM) {
        path = m_editPath->toPlainText();
        // Handed over before the load, so m_atm is given the typed path even when the workbook
        // then fails to load.
        m_atm.SetCustomPath(path.toStdString());
        ok = m_atm.Load(path.toStdString());
    }
    if (ok) {
        // The mode is set only after a successful load; the failure branch below relies on this
        // when it reads the earlier mode back with GetMode.
        m_atm.SetMode(m_nSelection);
        accept();
        return;
    }
    // Back to the model in force; the dialog stays open.
    m_nSelection = m_atm.GetMode();
    ShowSelection();
    ReportLoadFailure(path);
}

void CModelDlg::ReportLoadFailure(const QString& path)
{
    const QString header = "Can't open file: " + path;
    // The reason names the sheet, row and value of a workbook that cannot
    // be an atmosphere.
    const QString reason = QString::fromStdString(m_atm.GetLoadError()).toHtmlEscaped();
    // With a reason the body is that text, a line break and the closing sentence; without one it
    // is the closing sentence alone.
    const QString body = (reason.isEmpty() ? QString() : reason + "<br>") + "Switched back to previous model.";
    // The search starts at the parent, not at this dialog. If it finds no message window, the same
    // header, body and icon go into a prompt of our own below.
    if (CMessageTarget* main = CMessageTarget::Find(parentWidget())) {
        main->ShowMessage("Error", header, body, MB_ICONHAND, 3);
        return;
    }
    PromptMessage msg;
    msg.caption = "Error";
    msg.html = QString("<h4>%1</h4><br><hr><br>%2").arg(header, body);
    msg.style = MB_ICONHAND;
    msg.extra = 3;
    CPrompter::Instance().MessageBox(this, msg);
}

void CModelDlg::OnCancel()
{
    // The qualified call matters: a plain reject() would come back through the override below and
    // recurse without end.
    QDialog::reject();
}

// Qt calls this for Escape and for closing the window, so both end the same way as the Cancel
// button.
void CModelDlg::reject()
{
    OnCancel();
}

void CModelDlg::SetPathText(const QString& path)
{
    // Replacing the text puts the cursor back at the start, so ShowPathEnd has to follow.
    m_editPath->setPlainText(path);
    ShowPathEnd();
}

void CModelDlg::ShowPathEnd()
{
    QTextCursor c = m_editPath->textCursor();
    c.movePosition(QTextCursor::End);
    m_editPath->setTextCursor(c);
    m_editPath->ensureCursorVisible();
    // Making the cursor visible may scroll just far enough; setting the bar to its maximum shows
    // the very end. This works although the bar itself is hidden by policy.
    if (QScrollBar* bar = m_editPath->horizontalScrollBar())
        bar->setValue(bar->maximum());
}

void CModelDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The field's width is final only now.
    ShowPathEnd();
}

void CModelDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Fills the whole client area whatever part the event asks for; child controls paint
    // themselves over it.
    velFillBgdPattern(painter, rect(), 130, 0, nullptr);
}
