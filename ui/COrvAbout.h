#pragma once
// The about box: picture 129 with the program's version and credits
// scrolling over it. A click or a key closes it.
#include "ui/kit/CAboutCtrl.h"

#include <QDialog>
#include <QString>

class COrvAbout : public QDialog {
    Q_OBJECT
public:
    enum { IDC_ABOUT_SCROLLER = 1000 };

    explicit COrvAbout(QWidget* parent = nullptr);
    int DoModal();

    // "\tVersion %d.%d.%02d.%02d\n\n" of the four file-version numbers, the
    // minor number shown as minor + 2000.
    static QString VersionLine(int major, int minor, int build, int qfe);
    // The whole about text for a version: the version line, then the
    // credit, thanks and notice lines.
    static QString BuildAboutText(int major, int minor, int build, int qfe);

    const QString& AboutText() const { return m_strAbout; }
    CAboutCtrl* Scroller() const { return m_scroller; }

protected:
    bool OnInitDialog();
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_strAbout;
    CAboutCtrl* m_scroller = nullptr;
};
