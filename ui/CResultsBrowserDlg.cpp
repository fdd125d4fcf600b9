/*
 * Lists the profiles of a results database in a table, overlays the selected ones in a plot and
 * exports them. Open replaces m_profiles and calls Fill, which rebuilds the rows and filter
 * choices and ends in ApplyFilters; that hides rows and passes the selection on to the plot. The
 * first cell of each row carries the profile's index in m_profiles, which is what ties a row to
 * its data once the table is sorted. Selected returns pointers into that vector, so they hold only
 * until the next Open.
 */
#include "ui/CResultsBrowserDlg.h"

#include "base/OrvLog.h"
#include "database/CDaoException.h"
#include "ui/CResultsPlotView.h"
#include "ui/kit/CPrompter.h"

#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <set>

namespace {
// The order must match kHeaders. COL_LOCAL also carries the profile's index and stands for its row
// in selection tests.
enum Column { COL_LOCAL, COL_ORIGINAL, COL_DATE, COL_TIME, COL_LAMBDA, COL_EVALUATION, COL_LR, COL_FLAGS, COL_COUNT };
const char* const kHeaders[COL_COUNT] = {"Local", "Original", "Date", "Time", "Lambda, nm", "Evaluation", "LR, sr", "Flags"};

QDateTime FromDateValue(double v)
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return epoch.addMSecs(static_cast<qint64>(std::llround(v * 86400000.0)));
}

// A cell that sorts by its number, not its text.
QTableWidgetItem* NumberItem(double v, const QString& text)
{
    auto* item = new QTableWidgetItem;
    // Stored as a number, the value is compared as one: 532 sorts before 1064, whereas as text
    // "1064" would come first.
    item->setData(Qt::DisplayRole, v);
    item->setData(Qt::ToolTipRole, text);
    return item;
}

QString CsvField(const std::string& s)
{
    QString t = QString::fromStdString(s);
    if (t.contains(',') || t.contains('"') || t.contains('\n')) {
        // Inner quotes are doubled before the outer ones are added, or those would be doubled as
        // well. The field a"b,c becomes "a""b,c".
        t.replace("\"", "\"\"");
        t = "\"" + t + "\"";
    }
    return t;
}

// Asks before a file is replaced; true when it may be written.
bool MayWrite(QWidget* parent, const QString& path)
{
    // A new file needs no question; the prompt comes only when something would be replaced.
    return !QFileInfo::exists(path) ||
           CPrompter::Instance().Question(parent, "Export", QString("Replace %1?").arg(QFileInfo(path).fileName()));
}
} // namespace

CResultsBrowserDlg::CResultsBrowserDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Results");
    setSizeGripEnabled(true);
    resize(1100, 700);

    auto* top = new QHBoxLayout;
    m_file = new QLabel;
    m_file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(m_file, 1);
    auto* other = new QPushButton("Open...");
    auto* reload = new QPushButton("Reload");
    top->addWidget(other);
    top->addWidget(reload);

    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("Date:"));
    m_dateBox = new QComboBox;
    filters->addWidget(m_dateBox);
    filters->addSpacing(12);
    filters->addWidget(new QLabel("Wavelength:"));
    m_lambdaBox = new QComboBox;
    filters->addWidget(m_lambdaBox);
    filters->addStretch(1);
    auto* exportButton = new QPushButton("Export selection...");
    filters->addWidget(exportButton);

    m_table = new QTableWidget(0, COL_COUNT);
    for (int c = 0; c < COL_COUNT; ++c)
        m_table->setHorizontalHeaderItem(c, new QTableWidgetItem(kHeaders[c]));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Set while the table is still empty, so that Fill's first sort goes by the Local column.
    m_table->horizontalHeader()->setSortIndicator(COL_LOCAL, Qt::AscendingOrder);
    m_plot = new CResultsPlotView;
    auto* split = new QSplitter(Qt::Horizontal);
    split->addWidget(m_table);
    split->addWidget(m_plot);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    m_status = new QLabel;
    m_status->setWordWrap(true);
    // The widgets were made without a parent. Adding them to the layout of the dialog makes them
    // its children, and it deletes them with itself.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(m_status);

    connect(other, &QPushButton::clicked, this, &CResultsBrowserDlg::OnOpenOther);
    connect(reload, &QPushButton::clicked, this, [this] { Reload(); });
    connect(exportButton, &QPushButton::clicked, this, &CResultsBrowserDlg::OnExport);
    // A change of either box, by the operator or through the filter setters, filters the rows
    // again. Fill blocks these signals while it rebuilds the lists.
    connect(m_dateBox, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
    connect(m_lambdaBox, &QComboBox::currentIndexChanged, this, [this] { ApplyFilters(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &CResultsBrowserDlg::OnSelectionChanged);
}

QString CResultsBrowserDlg::DateText(const RESULTS_PROFILE& p)
{
    // Only the whole day counts here; the time of day is taken from the separate time value in
    // TimeText.
    return FromDateValue(std::floor(p.date)).toString("yyyy-MM-dd");
}

QString CResultsBrowserDlg::TimeText(const RESULTS_PROFILE& p)
{
    // Keeps the fraction of the day and drops whole days and the sign: 0.75 and 45000.75 both read
    // 18:00:00.
    return FromDateValue(std::fmod(std::fabs(p.time), 1.0)).toString("HH:mm:ss");
}

QString CResultsBrowserDlg::FlagsText(const RESULTS_PROFILE& p)
{
    // A dash means that the profile carries no flags at all, "none" that it has them but none is
    // set.
    if (!p.hasFlags)
        return "-";
    QStringList f;
    if (p.badParameters)
        f << "bad parameters";
    if (p.retrievalFault)
        f << "retrieval fault";
    if (p.calibrated)
        f << "calibrated";
    return f.isEmpty() ? QString("none") : f.join(", ");
}

bool CResultsBrowserDlg::Open(const QString& path)
{
    // Kept even when the read fails, so that Reload tries the same file again.
    m_path = path;
    m_file->setText(QDir::toNativeSeparators(path));
    std::vector<RESULTS_PROFILE> profiles;
    try {
        CResultsReader reader(path.toStdString());
        profiles = reader.ReadAll();
    } catch (const std::exception& e) {
        // After a failed read the table is emptied too, so that profiles of the file before do not
        // stand under the new name.
        m_profiles.clear();
        Fill();
        m_status->setText("Cannot read: " + QString::fromStdString(e.what()));
        LogLine("Results browser: " + std::string(e.what()));
        return false;
    }
    // Fill has to follow at once: the rows still hold indices into the old vector, and the plot
    // was last given pointers into it.
    m_profiles = std::move(profiles);
    Fill();
    m_status->setText(QString("%1 profiles, read at %2 from a snapshot of the file: a window that holds it keeps "
                              "its hold and goes on saving (Reload reads it again).")
                          .arg(m_profiles.size())
                          .arg(QDateTime::currentDateTime().toString("HH:mm:ss")));
    LogLine(QString("Results browser: %1 profiles of %2").arg(m_profiles.size()).arg(path).toStdString());
    return true;
}

void CResultsBrowserDlg::Fill()
{
    // The choices are remembered by their text, since the lists are rebuilt below and the
    // positions may shift. Entry 0 stands for all, and an empty box has index -1; both give an
    // empty string.
    const QString date = m_dateBox->currentIndex() > 0 ? m_dateBox->currentText() : QString();
    const QString lambda = m_lambdaBox->currentIndex() > 0 ? m_lambdaBox->currentText() : QString();
    m_table->blockSignals(true);
    // With sorting on, setting a cell in the sort column could move the row at once, and the
    // remaining cells for r would land in another row. The signals are blocked so that clearing
    // the rows does not update the plot halfway.
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(int(m_profiles.size()));
    // Sets give each choice once and in order. The yyyy-MM-dd texts sort by date as they are, and
    // the wavelengths sort as numbers.
    std::set<QString> dates;
    std::set<double> lambdas;
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        const RESULTS_PROFILE& p = m_profiles[i];
        const int r = int(i);
        auto* local = new QTableWidgetItem(QString::fromStdString(p.local));
        // The link from row to profile; it moves with the cell when the table is sorted.
        local->setData(Qt::UserRole, qulonglong(i));
        m_table->setItem(r, COL_LOCAL, local);
        m_table->setItem(r, COL_ORIGINAL, new QTableWidgetItem(QString::fromStdString(p.original)));
        m_table->setItem(r, COL_DATE, new QTableWidgetItem(DateText(p)));
        m_table->setItem(r, COL_TIME, new QTableWidgetItem(TimeText(p)));
        m_table->setItem(r, COL_LAMBDA, NumberItem(p.lambda, QString::number(p.lambda)));
        m_table->setItem(r, COL_EVALUATION, new QTableWidgetItem(QString::fromStdString(p.evaluation)));
        m_table->setItem(r, COL_LR, NumberItem(p.lr, QString::number(p.lr)));
        m_table->setItem(r, COL_FLAGS, new QTableWidgetItem(FlagsText(p)));
        dates.insert(DateText(p));
        lambdas.insert(p.lambda);
    }
    // In the file's order (Local) until the operator sorts by another column.
    if (m_table->horizontalHeader()->sortIndicatorSection() >= COL_COUNT)
        m_table->horizontalHeader()->setSortIndicator(COL_LOCAL, Qt::AscendingOrder);
    // Switching it on sorts at once by the column the header indicates, so an order chosen by the
    // operator survives a reload.
    m_table->setSortingEnabled(true);
    m_table->resizeColumnsToContents();
    m_table->blockSignals(false);
    // The filters offer what the file holds; a choice that is still there stays.
    for (QComboBox* box : {m_dateBox, m_lambdaBox})
        box->blockSignals(true);
    // Clearing a box and adding its first entry change its current index. With the signals
    // blocked, the rows are filtered once, by the call at the end.
    m_dateBox->clear();
    m_dateBox->addItem("all dates");
    for (const QString& d : dates)
        m_dateBox->addItem(d);
    m_lambdaBox->clear();
    m_lambdaBox->addItem("all wavelengths");
    for (double l : lambdas)
        m_lambdaBox->addItem(QString::number(l));
    // findText gives -1 for a choice that the new file lacks, and max turns that into entry 0,
    // which shows all.
    m_dateBox->setCurrentIndex(std::max(0, m_dateBox->findText(date)));
    m_lambdaBox->setCurrentIndex(std::max(0, m_lambdaBox->findText(lambda)));
    for (QComboBox* box : {m_dateBox, m_lambdaBox})
        box->blockSignals(false);
    ApplyFilters();
}

void CResultsBrowserDlg::SetDateFilter(const QString& date)
{
    // A date that is not in the list shows all dates. The rows are filtered through the box's
    // change signal, so setting the entry already chosen does nothing.
    m_dateBox->setCurrentIndex(date.isEmpty() ? 0 : std::max(0, m_dateBox->findText(date)));
}

void CResultsBrowserDlg::SetWavelengthFilter(const QString& nm)
{
    m_lambdaBox->setCurrentIndex(nm.isEmpty() ? 0 : std::max(0, m_lambdaBox->findText(nm)));
}

void CResultsBrowserDlg::ApplyFilters()
{
    const QString date = m_dateBox->currentIndex() > 0 ? m_dateBox->currentText() : QString();
    const QString lambda = m_lambdaBox->currentIndex() > 0 ? m_lambdaBox->currentText() : QString();
    for (int r = 0; r < m_table->rowCount(); ++r) {
        // The row number says nothing about the profile after a sort, so its index is read from
        // the cell.
        const size_t i = m_table->item(r, COL_LOCAL)->data(Qt::UserRole).toULongLong();
        const RESULTS_PROFILE& p = m_profiles[i];
        // The wavelength is compared as text, in the same format that Fill uses for the entries; a
        // change to one needs the same change to the other.
        const bool shown = (date.isEmpty() || DateText(p) == date) && (lambda.isEmpty() || QString::number(p.lambda) == lambda);
        m_table->setRowHidden(r, !shown);
    }
    // Hiding a row does not deselect it, and changing what is hidden sends no selection signal.
    // The plot is therefore refreshed here, or it would go on showing filtered profiles.
    OnSelectionChanged();
}

std::vector<const RESULTS_PROFILE*> CResultsBrowserDlg::Selected() const
{
    std::vector<const RESULTS_PROFILE*> out;
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QTableWidgetItem* item = m_table->item(r, COL_LOCAL);
        // Whole rows are selected, so the first cell answers for its row. Rows that are selected
        // but hidden are left out of the plot and the export.
        if (!item || m_table->isRowHidden(r) || !item->isSelected())
            continue;
        out.push_back(&m_profiles[item->data(Qt::UserRole).toULongLong()]);
    }
    return out;
}

void CResultsBrowserDlg::OnSelectionChanged()
{
    m_plot->SetProfiles(Selected());
}

QString CResultsBrowserDlg::SelectionCsv() const
{
    QString csv = "local,original,date,time,lambda_nm,evaluation,range_m,height_km,backscatter_m-1sr-1,error_m-1sr-1,lidar_ratio_sr\n";
    for (const RESULTS_PROFILE* p : Selected())
        for (size_t j = 0; j < p->Levels(); ++j) {
            // The error and lidar ratio lists may be shorter than the profile; levels beyond their
            // end are written as nan, so each line keeps its eleven columns.
            const double e = j < p->error.size() ? p->error[j] : NAN;
            const double lr = j < p->lidarRatio.size() ? p->lidarRatio[j] : NAN;
            // Each arg call fills the lowest markers still open, so the order of the calls is the
            // order of the columns in the header line. Heights go from metres to kilometres: 2345
            // m is written as 2.34500.
            csv += QString("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10,%11\n")
                       .arg(CsvField(p->local), CsvField(p->original), DateText(*p), TimeText(*p))
                       .arg(double(p->lambda), 0, 'g', 6)
                       .arg(CsvField(p->evaluation))
                       .arg(p->Range(j), 0, 'f', 2)
                       .arg(p->Height(j) / 1000.0, 0, 'f', 5)
                       .arg(QString::asprintf("%.6e", double(p->backscatter[j])))
                       .arg(QString::asprintf("%.6e", e))
                       .arg(QString::asprintf("%.6g", lr));
        }
    return csv;
}

bool CResultsBrowserDlg::ExportPng(const QString& path)
{
    // The picture is the plot widget as it stands, at its present size on the screen.
    return m_plot->grab().save(path, "PNG");
}

bool CResultsBrowserDlg::ExportCsv(const QString& path)
{
    QSaveFile f(path);
    // QSaveFile writes to a temporary file, and only commit puts it in place. If opening fails or
    // fewer bytes are written than the text has, commit is not reached and an existing file stays
    // as it was.
    const QByteArray text = SelectionCsv().toUtf8();
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit();
}

void CResultsBrowserDlg::OnOpenOther()
{
    const QString folder = m_path.isEmpty() ? QString() : QFileInfo(m_path).absolutePath();
    const QString path = CPrompter::Instance().GetOpenFileName(this, "Open results database", folder,
                                                               "Results databases (*.mdb)");
    if (!path.isEmpty())
        Open(path);
}

void CResultsBrowserDlg::OnExport()
{
    if (Selected().empty()) {
        m_status->setText("Select the profiles to export first.");
        return;
    }
    // The first export starts in the database's folder, later ones where the last was saved.
    if (m_lastFolder.isEmpty())
        m_lastFolder = QFileInfo(m_path).absolutePath();
    QString csv = CPrompter::Instance().GetSaveFileName(this, "Export selection",
                                                        QDir(m_lastFolder).filePath("profiles.csv"), "CSV files (*.csv)");
    if (csv.isEmpty())
        return;
    // The name must end in these four characters, because the picture's name is made by cutting
    // them off: "run" becomes "run.csv" and "run.png", and "run.CSV" also gives "run.png".
    if (!csv.endsWith(".csv", Qt::CaseInsensitive))
        csv += ".csv";
    m_lastFolder = QFileInfo(csv).absolutePath();
    const QString png = csv.left(csv.size() - 4) + ".png";
    // Both questions come before anything is written, so refusing either one leaves both files
    // untouched.
    if (!MayWrite(this, csv) || !MayWrite(this, png))
        return;
    QStringList failed;
    // The picture is still tried when the CSV fails, and the failed names are collected for one
    // message.
    if (!ExportCsv(csv))
        failed << csv;
    if (!ExportPng(png))
        failed << png;
    if (failed.isEmpty()) {
        m_status->setText("Exported " + csv + " and " + png);
        LogLine(("Results browser: exported " + csv + " and " + png).toStdString());
        return;
    }
    PromptMessage m;
    m.caption = "Error";
    m.html = "<h4>Can't write file:</h4><br><hr><br>" + failed.join("<br>").toHtmlEscaped();
    m.style = 0x10;
    m.extra = 5;
    CPrompter::Instance().MessageBox(this, m);
}
