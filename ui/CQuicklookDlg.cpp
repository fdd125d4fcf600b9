/*
 * Reads a quicklook file on a worker thread, shows it with a channel list and editable colour
 * limits, and exports the view as a PNG. Open and SelectChannel both lead to Build, which starts
 * the read; the end of the thread is queued to OnBuilt, which fills the controls on the GUI
 * thread. Worker and dialog share one Job: the dialog sets its cancel flag, the worker leaves a
 * result or an error text there. A non-null m_thread means that a read has not yet been taken over
 * by OnBuilt, even if the thread has already ended.
 */
#include "ui/CQuicklookDlg.h"

#include "base/OrvLog.h"
#include "database/CDaoException.h"
#include "ui/CFocusRecordTarget.h"
#include "ui/CQuicklookView.h"
#include "ui/kit/CPrompter.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPixmap>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

CQuicklookDlg::CQuicklookDlg(QWidget* parent, CFocusRecordTarget* target) : QDialog(parent), m_target(target)
{
    setWindowTitle("Quicklook");
    setAttribute(Qt::WA_DeleteOnClose, false);
    setSizeGripEnabled(true);
    resize(1000, 600);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Channel:"));
    m_channel = new QComboBox;
    m_channel->setMinimumContentsLength(24);
    top->addWidget(m_channel);
    top->addSpacing(12);
    top->addWidget(new QLabel("Colour scale from"));
    m_lowEdit = new QLineEdit;
    m_lowEdit->setMaximumWidth(90);
    top->addWidget(m_lowEdit);
    top->addWidget(new QLabel("to"));
    m_highEdit = new QLineEdit;
    m_highEdit->setMaximumWidth(90);
    top->addWidget(m_highEdit);
    top->addStretch(1);
    m_export = new QPushButton("Export PNG...");
    top->addWidget(m_export);

    m_view = new CQuicklookView;
    m_status = new QLabel;
    m_cursorText = new QLabel;
    m_cursorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_cursorText, 1);
    bottom->addWidget(m_status);

    // The widgets above were made without a parent; joining the layout installed on this dialog
    // makes them its children, which it deletes.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addLayout(bottom);

    m_view->onCursorText = [this](const QString& t) { m_cursorText->setText(t); };
    m_view->onRecordClicked = [this](long record) {
        if (!m_target)
            return;
        // Posted, as the parameters dialog does: the main window answers
        // from the event loop, after this click.
        QPointer<CQuicklookDlg> self(this);
        // m_target is read again on delivery, not captured, so a target cleared in the meantime
        // gets no call.
        QMetaObject::invokeMethod(
            this, [self, record] {
                if (self && self->m_target)
                    self->m_target->OnFocusRecordRow(static_cast<intptr_t>(record), 0);
            },
            Qt::QueuedConnection);
    };
    connect(m_channel, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_bFilling)
            SelectChannel(i);
    });
    connect(m_lowEdit, &QLineEdit::editingFinished, this, &CQuicklookDlg::OnLimitsEdited);
    connect(m_highEdit, &QLineEdit::editingFinished, this, &CQuicklookDlg::OnLimitsEdited);
    connect(m_export, &QPushButton::clicked, this, &CQuicklookDlg::OnExport);
}

CQuicklookDlg::~CQuicklookDlg()
{
    StopBuild();
}

void CQuicklookDlg::StopBuild()
{
    if (!m_thread)
        return;
    // The flag must be set before the wait, or the GUI thread would block for the whole read. The
    // wait must precede the delete, since a QThread may not be destroyed while it runs.
    m_job->cancel = true;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_job.reset();
}

void CQuicklookDlg::Open(const QString& path)
{
    m_path = path;
    // With m_data null until OnBuilt stores the new file's data, SelectChannel and OnExport return
    // at once, so nothing of the previous file can be picked or saved.
    m_data.reset();
    m_view->SetData(nullptr);
    m_bFilling = true;
    m_channel->clear();
    m_bFilling = false;
    setWindowTitle("Quicklook - " + QFileInfo(path).fileName());
    Build(std::nullopt);
}

void CQuicklookDlg::SelectChannel(int index)
{
    if (!m_data || index < 0 || index >= int(m_data->channels.size()))
        return;
    // The channel on show needs no new read, unless one is in flight: with channel 0 shown and 2
    // being read, going back to 0 must still replace the request for 2.
    if (index == m_data->channel && !m_thread)
        return;
    if (m_channel->currentIndex() != index) {
        m_bFilling = true;
        m_channel->setCurrentIndex(index);
        m_bFilling = false;
    }
    Build(m_data->channels[size_t(index)]);
}

void CQuicklookDlg::Build(std::optional<QUICKLOOK_CHANNEL> channel)
{
    if (m_thread) {
        // One read at a time: the newest request follows the one in flight.
        m_job->cancel = true;
        // Only one request is kept, so a later one overwrites it. The separate flag is needed
        // because an empty channel is itself a valid request, the one Open makes. The path is not
        // kept: the follow-up Build takes m_path as it is then.
        m_pending = std::move(channel);
        m_bPending = true;
        return;
    }
    auto job = std::make_shared<Job>();
    m_job = job;
    const std::string path = m_path.toStdString();
    QUICKLOOK_OPTIONS options;
    options.channel = std::move(channel);
    // The lambda owns a reference to the job, which keeps the cancel flag behind options.cancel
    // alive for the whole read. Path and options are copies, so a later Open cannot change them
    // under the worker.
    m_thread = QThread::create([job, path, options]() mutable {
        options.cancel = &job->cancel;
        try {
            job->result = ReadQuicklookFile(path, options);
        } catch (const std::exception& e) {
            job->error = e.what();
        }
    });
    connect(m_thread, &QThread::finished, this, &CQuicklookDlg::OnBuilt, Qt::QueuedConnection);
    m_status->setText("Reading " + QFileInfo(m_path).fileName() + " ...");
    m_export->setEnabled(false);
    m_thread->start();
}

void CQuicklookDlg::OnBuilt()
{
    if (!m_thread)
        return;
    // The finished signal is sent from the thread while it is still winding down; the wait makes
    // the delete allowed.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    std::shared_ptr<Job> job = std::move(m_job);
    // Checked before the result, so a superseded read is dropped even if it succeeded or failed
    // before noticing the cancel.
    if (m_bPending) {
        m_bPending = false;
        Build(std::move(m_pending));
        return;
    }
    if (!job || job->result.cancelled)
        return;
    if (!job->error.empty()) {
        m_status->setText("Cannot read: " + QString::fromStdString(job->error));
        LogLine("Quicklook: " + job->error);
        // Built is emitted after a failure too, so a listener can't take it as a sign of success.
        emit Built();
        return;
    }
    auto data = std::make_shared<QUICKLOOK_DATA>(std::move(job->result));
    m_data = data;
    // The first addItem makes index 0 current and signals it. Unguarded, with data->channel at 2,
    // that would call SelectChannel(0) and start another read.
    m_bFilling = true;
    m_channel->clear();
    for (const QUICKLOOK_CHANNEL& c : data->channels)
        m_channel->addItem(QString::fromStdString(QuicklookChannelText(c)));
    m_channel->setCurrentIndex(data->channel);
    m_bFilling = false;
    // Each successful read sets the limits anew, so limits typed for the previous channel are not
    // carried over.
    const QUICKLOOK_LIMITS l = QuicklookDefaultLimits(*data);
    m_lowEdit->setText(QString::asprintf("%.3g", l.low));
    m_highEdit->setText(QString::asprintf("%.3g", l.high));
    m_view->SetData(data, l.low, l.high);
    m_export->setEnabled(true);
    m_status->setText(QString("%1 records of %2 channel(s)").arg(data->columns.size()).arg(data->channels.size()));
    emit Built();
}

void CQuicklookDlg::OnLimitsEdited()
{
    // Both fields are judged together whenever either is finished. From 1 to 10, entering 20 as
    // the low limit first is refused and both texts revert; to reach 20 to 100 the high limit has
    // to be entered first.
    bool okLow = false, okHigh = false;
    const double low = m_lowEdit->text().toDouble(&okLow);
    const double high = m_highEdit->text().toDouble(&okHigh);
    // A logarithmic scale needs 0 < low < high; anything else keeps the
    // limits shown so far.
    if (!okLow || !okHigh || !(low > 0) || !(high > low)) {
        m_lowEdit->setText(QString::asprintf("%.3g", m_view->Low()));
        m_highEdit->setText(QString::asprintf("%.3g", m_view->High()));
        return;
    }
    if (low != m_view->Low() || high != m_view->High())
        m_view->SetLimits(low, high);
}

bool CQuicklookDlg::ExportPng(const QString& path)
{
    // The picture is the view as drawn at its current size, so resizing the dialog changes the
    // size of the PNG.
    return m_view->grab().save(path, "PNG");
}

void CQuicklookDlg::OnExport()
{
    if (!m_data)
        return;
    if (m_lastExportFolder.isEmpty())
        m_lastExportFolder = QFileInfo(m_path).absolutePath();
    // Only the last suffix is dropped: "a.b.dat" proposes "a.b-quicklook.png".
    const QString proposed = QDir(m_lastExportFolder).filePath(QFileInfo(m_path).completeBaseName() + "-quicklook.png");
    QString png = CPrompter::Instance().GetSaveFileName(this, "Export quicklook", proposed, "PNG images (*.png)");
    if (png.isEmpty())
        return;
    // Completed before the existence check, so the question is about the name really written: "x"
    // becomes "x.png" first.
    if (!png.endsWith(".png", Qt::CaseInsensitive))
        png += ".png";
    m_lastExportFolder = QFileInfo(png).absolutePath();
    // The file dialog does not ask about replacing a file: this does.
    if (QFileInfo::exists(png) &&
        !CPrompter::Instance().Question(this, "Export quicklook", QString("Replace %1?").arg(QFileInfo(png).fileName())))
        return;
    if (ExportPng(png)) {
        LogLine("Quicklook exported to " + png.toStdString());
        return;
    }
    PromptMessage m;
    m.caption = "Error";
    // The path is escaped because the message is markup; a "&" or "<" in a file name would
    // otherwise be read as part of it.
    m.html = "<h4>Can't write file:</h4><br><hr><br>" + png.toHtmlEscaped();
    m.style = 0x10;
    m.extra = 5;
    LogLine("Message: Can't write file: " + png.toStdString());
    CPrompter::Instance().MessageBox(this, m);
}
