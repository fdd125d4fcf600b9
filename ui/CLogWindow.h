#pragma once
// The log window: the lines the program logged since it started, newest at
// the bottom, and the name of the file that keeps them. It only shows; the
// main window feeds it.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;

class CLogWindow : public QDialog {
    Q_OBJECT
public:
    CLogWindow(QWidget* parent, const QString& filePath, const QStringList& lines);
    void AppendLine(const QString& line);
    QString Text() const;
    QPlainTextEdit* View() const { return m_text; }

private:
    QPlainTextEdit* m_text = nullptr;
};
