/*
 * Builds a read-only, unwrapped text view from the lines handed to the constructor, then grows it
 * through AppendLine, keeping at most 10000 lines by dropping the oldest.
 */
#include "ui/CLogWindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

CLogWindow::CLogWindow(QWidget* parent, const QString& filePath, const QStringList& lines) : QDialog(parent)
{
    setWindowTitle("Log");
    setSizeGripEnabled(true);
    resize(760, 420);
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setMaximumBlockCount(10000);
    QFont mono("Monospace");
    mono.setStyleHint(QFont::TypeWriter);
    m_text->setFont(mono);
    auto* file = new QLabel("Kept in " + filePath.toHtmlEscaped());
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addWidget(file);
    for (const QString& l : lines)
        m_text->appendPlainText(l);
}

void CLogWindow::AppendLine(const QString& line)
{
    QScrollBar* bar = m_text->verticalScrollBar();
    // This has to be read before the append, which can raise the maximum; afterwards a reader at
    // the bottom would look scrolled up. Someone reading older lines is left there.
    const bool atEnd = bar->value() == bar->maximum();
    m_text->appendPlainText(line);
    if (atEnd)
        bar->setValue(bar->maximum());
}

QString CLogWindow::Text() const
{
    return m_text->toPlainText();
}
