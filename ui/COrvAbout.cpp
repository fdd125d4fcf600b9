#include "ui/COrvAbout.h"

#include "base/CFileVersionInfo.h"
#include "ui/kit/DialogUnits.h"
#include "ui/kit/OrvResources.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {
// What follows the version line: a credit heading, three groups of thanks
// and the maker's notice ("\r" heading lines, plain lines without marker).
const char kAboutBody[] =
    "\rDesigned and written by Mirela Ostvane\n"
    "\n"
    "\rWith thanks to\n"
    "Oderic Fennwhistle\n"
    "\n"
    "\rField trials and patience\n"
    "Ysolde Parrigan\n"
    "Brannoch Tellweather\n"
    "\n"
    "\rBuilt on parts of our own\n"
    "Shaded buttons and labels\n"
    "Range slider and record grid\n"
    "Profile plotter\n"
    "Access file engine\n"
    "Workbook reader\n"
    "Settings store\n"
    "This very scroller\n"
    "\n"
    "\rCopyright 2026\n"
    "\rHollowpine Atmospheric Workshop\n"
    "\rMarrowfield\n"
    "\rNorth Calder\n"
    "Clear skies and steady lasers.";
} // namespace

QString COrvAbout::VersionLine(int major, int minor, int build, int qfe)
{
    return QString::asprintf("\tVersion %d.%d.%02d.%02d\n\n", major, minor + 2000, build, qfe);
}

QString COrvAbout::BuildAboutText(int major, int minor, int build, int qfe)
{
    return VersionLine(major, minor, build, qfe) + QString::fromLatin1(kAboutBody);
}

COrvAbout::COrvAbout(QWidget* parent) : QDialog(parent)
{
    CFileVersionInfo info;
    info.Open();
    m_strAbout = BuildAboutText(info.GetFileVersionMajor(), info.GetFileVersionMinor(),
                                info.GetFileVersionBuild(), info.GetFileVersionQFE());
    info.Close();

    // Template 133: a popup without caption, 203 x 140 dialog units,
    // holding the static control 1000 that the scroller takes over.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    resize(MapDialogRect(0, 0, 203, 140).size());
    m_scroller = new CAboutCtrl(this, 129);
    m_scroller->setProperty("ctrlId", int(IDC_ABOUT_SCROLLER));
    m_scroller->installEventFilter(this);
    m_scroller->SetAboutText(m_strAbout);
    OnInitDialog();
}

bool COrvAbout::OnInitDialog()
{
    // The box takes exactly the picture's size, the scroller covers it,
    // and the box is centred over its parent (or the screen).
    const QSize size = OrvBitmap(129).size().isEmpty() ? QSize(360, 260) : OrvBitmap(129).size();
    setGeometry(0, 0, size.width(), size.height());
    setFixedSize(size);
    m_scroller->setGeometry(0, 0, size.width(), size.height());
    QRect area;
    if (parentWidget())
        area = parentWidget()->window()->frameGeometry();
    else if (QScreen* s = QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (!area.isEmpty())
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    return true;
}

int COrvAbout::DoModal()
{
    return exec();
}

void COrvAbout::mousePressEvent(QMouseEvent*)
{
    accept();
}

void COrvAbout::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        reject();
    else
        accept();
}

bool COrvAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroller && event->type() == QEvent::MouseButtonPress) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
