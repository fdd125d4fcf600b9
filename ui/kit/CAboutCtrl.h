#pragma once
// The about box's scroller: bitmap 129 with a text that scrolls upwards
// over it on a timer. The text is split into lines at "\n"; a line that
// starts with "\t" is a title (bold, 16 pixels, green), one that starts with
// "\r" a heading (bold, 14 pixels, white), any other line plain (14 pixels,
// light grey). The marker is not shown.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <vector>

struct ABOUT_LINE {
    enum Kind { Plain, Title, Heading };
    Kind kind;
    QString text;
};

// The lines of an about text with their kinds and markers removed.
std::vector<ABOUT_LINE> ParseAboutText(const QString& text);
// Font and colour of a kind of line.
QFont AboutLineFont(ABOUT_LINE::Kind kind);
QColor AboutLineColour(ABOUT_LINE::Kind kind);

class CAboutCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CAboutCtrl(QWidget* parent = nullptr, int bitmapId = 129);

    void SetAboutText(const QString& text);
    const std::vector<ABOUT_LINE>& Lines() const { return m_lines; }
    QSize BitmapSize() const { return m_bitmap.size(); }

    // Scrolling: one step of the given pixels every interval milliseconds.
    void SetScrollSpeed(int intervalMs, int stepPixels = 1);
    void Start();
    void Stop();
    bool IsScrolling() const { return m_timer.isActive(); }
    // Distance the text has moved up from its start below the bottom edge.
    int ScrollOffset() const { return m_offset; }
    void SetScrollOffset(int offset);
    // Height of the whole rendered text.
    int TextHeight() const { return m_text.isNull() ? 0 : m_text.height(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Step();
    void RenderText();

    QPixmap m_bitmap;
    std::vector<ABOUT_LINE> m_lines;
    QPixmap m_text; // the rendered lines, transparent background
    QTimer m_timer;
    int m_step = 1;
    int m_offset = 0;
};
