/*
 * Exercises a message box that lays out a small subset of HTML itself, and the prompter layer
 * through which message boxes and questions are asked. Most tests build the box directly from a
 * PromptMessage and read back its text, blocks, icon, buttons or pixels. One test swaps in a
 * scripted prompter, so the static entry point can be called without a dialog and the message it
 * passes on can be compared field by field. The last one runs the real Qt dialog, which blocks its
 * caller, and therefore answers it from a timer.
 */
#include "ui/kit/CPPMessageBox.h"
#include "ui/kit/CPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QScreen>
#include <cstdlib>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Only the text and style vary between tests; the background colours stay at PromptMessage's
// defaults unless the caller sets them afterwards.
PromptMessage Message(const QString& html, unsigned style)
{
    PromptMessage m;
    m.caption = "Warning";
    m.html = html;
    m.style = style;
    m.extra = 3;
    m.bgEffect = 15;
    m.further = 1;
    return m;
}

// The prompter the test installs, restored when the test ends.
struct ScopedPrompter {
    // Owned here so that it outlives its registration: it is built before the constructor body
    // installs it, and the destructor body clears the instance before it is destroyed.
    CScriptedPrompter prompter;
    ScopedPrompter() { CPrompter::SetInstance(&prompter); }
    ~ScopedPrompter() { CPrompter::SetInstance(nullptr); }
};
} // namespace

TEST(CPPMessageBox, RendersHeaderRuleAndBody)
{
    // Each br ends a line and the rule reads back as ---, so heading, br, hr, br, text gives three
    // lines. With an empty heading and no body only --- is left, without blank lines around it.
    struct Case {
        const char* html;
        const char* rendered;
    } cases[] = {
        {"<h4>Can't perform operation:</h4><br><hr><br>No database is loaded.",
         "Can't perform operation:\n---\nNo database is loaded."},
        {"<H4>Head</H4><BR/><HR/><BR/>one<br>two", "Head\n---\none\ntwo"},
        // Only h4, br and hr are markup: other tags and a bare '<' are text.
        {"<h4>Can't open database file:</h4><br><hr><br>/data/a<b>1 &amp; 2&lt;.mdb",
         "Can't open database file:\n---\n/data/a<b>1 & 2<.mdb"},
        {"<h4></h4><br><hr><br>", "---"},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        CPPMessageBox box(nullptr, Message(c.html, 0x30));
        EXPECT_EQ(box.RenderedText(), QString::fromUtf8(c.rendered)) << c.html;
    }
    CPPMessageBox box(nullptr, Message("<h4>H</h4><br><hr><br>B", 0x30));
    // The two br tags count as blocks of their own, at indexes 1 and 3. The count is asserted
    // first because the next lines index up to 4.
    ASSERT_EQ(box.Blocks().size(), 5u);
    EXPECT_EQ(box.Blocks()[0].kind, PPMSGBLOCK::Heading);
    EXPECT_EQ(box.Blocks()[2].kind, PPMSGBLOCK::Rule);
    EXPECT_EQ(box.Blocks()[4].kind, PPMSGBLOCK::Text);
    EXPECT_EQ(box.windowTitle(), "Warning");
}

TEST(CPPMessageBox, LongBodyWrapsWithinTheBox)
{
    // The 200 words can break at spaces, but the run of 300 x has none and must be split inside
    // the word to stay within the width.
    const QString body = QString("word ").repeated(200) + QString("x").repeated(300);
    CPPMessageBox box(nullptr, Message("<h4>Head</h4><br><hr><br>" + body, 0x10));
    const QStringList lines = box.RenderedText().split('\n');
    EXPECT_GT(lines.size(), 5);
    EXPECT_LT(box.width(), 700);
    // Nothing is lost by wrapping.
    EXPECT_EQ(QStringList(lines.mid(2)).join("").remove(' '), QString(body).remove(' '));
}

TEST(CPPMessageBox, StyleBitsPickTheIcon)
{
    // The icon bits have to be compared as one value: 0x30 contains both 0x10 and 0x20, so testing
    // single bits would take an exclamation for a hand or a question. The high bits must not
    // affect the choice.
    struct Case {
        unsigned style;
        PPMSGICON icon;
    } cases[] = {
        {0x60C00000u | 0x10, PPICON_HAND},        {0x60C00000u | 0x30, PPICON_EXCLAMATION},
        {0x60C00000u | 0x40, PPICON_INFORMATION}, {0x60C00000u | 0x20, PPICON_QUESTION},
        {0x60C00000u, PPICON_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PPIconFromStyle(c.style), c.icon) << std::hex << c.style;
        CPPMessageBox box(nullptr, Message("<h4>H</h4>", c.style));
        EXPECT_EQ(box.IconKind(), c.icon);
    }
    // The drawn icon differs between hand and exclamation.
    CPPMessageBox hand(nullptr, Message("<h4>H</h4><br><hr><br>B", 0x10));
    CPPMessageBox excl(nullptr, Message("<h4>H</h4><br><hr><br>B", 0x30));
    // Both boxes have the same text and background, so a difference in this square can only come
    // from the icon.
    const QImage a = hand.grab(QRect(12, 12, 32, 32)).toImage();
    const QImage b = excl.grab(QRect(12, 12, 32, 32)).toImage();
    EXPECT_NE(a, b);
}

TEST(CPPMessageBox, BackgroundRunsThroughTheThreeColours)
{
    PromptMessage m = Message("<h4>H</h4><br><hr><br>Body", 0x30);
    m.bgColours[0] = QColor(50, 50, 50);
    m.bgColours[1] = QColor(150, 150, 150);
    m.bgColours[2] = QColor(250, 250, 250);
    CPPMessageBox box(nullptr, m);
    const QImage img = box.grab().toImage();
    // Three pixels from the right edge keeps the samples clear of the text and icon. With equal
    // channels qGray returns the channel value itself, so top, middle and bottom can be compared
    // with 50, 150 and 250.
    const int x = img.width() - 3;
    EXPECT_NEAR(qGray(img.pixel(x, 0)), 50, 8);
    EXPECT_NEAR(qGray(img.pixel(x, img.height() / 2)), 150, 8);
    EXPECT_NEAR(qGray(img.pixel(x, img.height() - 1)), 250, 8);
}

TEST(CPPMessageBox, ButtonsFollowTheStyleAndReturnTheirId)
{
    // The low digit picks the buttons while 0x30 stays the icon: 0 gives OK, 1 adds Cancel, 4
    // gives Yes and No, 3 gives all three. Comparing lists checks the order too.
    struct Case {
        unsigned style;
        QStringList texts;
    } cases[] = {{0x30, {"OK"}}, {0x31, {"OK", "Cancel"}}, {0x34, {"Yes", "No"}}, {0x33, {"Yes", "No", "Cancel"}}};
    for (const Case& c : cases) {
        CPPMessageBox box(nullptr, Message("<h4>H</h4>", c.style));
        QStringList texts;
        for (QPushButton* b : box.Buttons())
            texts << b->text();
        EXPECT_EQ(texts, c.texts);
    }
    CPPMessageBox box(nullptr, Message("<h4>H</h4>", 0x34));
    // Unlike exec, open returns at once, so the test itself can press the button and then read the
    // result.
    box.open();
    QTest::mouseClick(box.Buttons()[1], Qt::LeftButton);
    EXPECT_EQ(box.result(), 7); // IDNO
    CPPMessageBox ok(nullptr, Message("<h4>H</h4>", 0x30));
    ok.open();
    QTest::mouseClick(ok.Buttons()[0], Qt::LeftButton);
    EXPECT_EQ(ok.result(), 1); // IDOK
}

TEST(CPPMessageBox, MessageBoxIndirectGoesThroughThePrompter)
{
    ScopedPrompter scoped;
    scoped.prompter.messageResult = 1;
    PPMSGBOXPARAMS p;
    p.caption = " ";
    p.text = "<h4>Can't perform operation:</h4><br><hr><br>Empty recordset.";
    p.style = 0x60C00000u | 0x30;
    p.extra = 3;
    p.bgEffect = 15;
    p.bgColours[0] = QColor(50, 50, 50);
    p.bgColours[1] = QColor(150, 150, 150);
    p.bgColours[2] = QColor(250, 250, 250);
    p.further = 1;
    EXPECT_EQ(CPPMessageBox::MessageBoxIndirect(nullptr, p), 1);
    ASSERT_EQ(scoped.prompter.messages.size(), 1u);
    const PromptMessage& m = scoped.prompter.messages[0];
    EXPECT_EQ(m.caption, " ");
    EXPECT_EQ(m.html, p.text);
    EXPECT_EQ(m.style, 0x60C00030u);
    EXPECT_EQ(m.extra, 3);
    EXPECT_EQ(m.bgEffect, 15);
    EXPECT_EQ(m.bgColours[2], QColor(250, 250, 250));
    EXPECT_EQ(m.further, 1);
}

TEST(CPPMessageBox, ABoxBeforeItsOwnerIsShownIsCentredOnTheScreen)
{
    // The main window during start-up: created, never shown yet.
    QWidget owner;
    // The owner's centre is near (49, 14), so a box centred on its owner instead of the screen
    // would miss the tolerance by far.
    owner.setGeometry(0, 0, 100, 30);
    for (QWidget* parent : {&owner, static_cast<QWidget*>(nullptr)}) {
        CPPMessageBox box(parent, Message("<h4>Can't find Config_ID.xls file!</h4><br><hr><br>Place this one into "
                                          "the current folder and restart programm.",
                                          0x10));
        box.show();
        // The frame's size and position are only dependable once the window system has shown the
        // box.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        const QRect screen = box.screen()->availableGeometry();
        const QPoint centre = box.frameGeometry().center();
        EXPECT_LE(std::abs(centre.x() - screen.center().x()), 3) << centre.x() << " " << screen.center().x();
        EXPECT_LE(std::abs(centre.y() - screen.center().y()), 3) << centre.y() << " " << screen.center().y();
        box.close();
    }
}

TEST(CQtPrompter, YesNoCancelShowsTheThreeButtonsAndGivesTheOnePressed)
{
    // The real dialog, answered by pressing each of its buttons in turn.
    const struct {
        QMessageBox::StandardButton press;
        CPrompter::Answer answer;
    } cases[] = {{QMessageBox::Yes, CPrompter::ANSWER_YES},
                 {QMessageBox::No, CPrompter::ANSWER_NO},
                 {QMessageBox::Cancel, CPrompter::ANSWER_CANCEL}};
    const QString text = "2 processed records have a retrieval fault or bad parameters. Save them too?";
    for (const auto& c : cases) {
        // Filled in while the dialog is open and checked after the call returns; the lambda may
        // hold references to them because it runs inside that call.
        QString seenText;
        QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
        QMessageBox::StandardButtons seenButtons;
        // Must be queued before YesNoCancel, which does not return until a button is pressed. The
        // timer fires in the dialog's own event loop, when the box is already the active modal
        // widget.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            seenText = box->text();
            seenButtons = box->standardButtons();
            seenDefault = box->standardButton(box->defaultButton());
            // Optional: a picture is saved only when the variable names a directory, and only in
            // the Yes round, so once per run.
            if (const char* show = std::getenv("ORV_SHOW_DIR"); show && c.press == QMessageBox::Yes)
                box->grab().save(QString(show) + "/save-db-question.png");
            box->button(c.press)->click();
        });
        CQtPrompter prompter;
        EXPECT_EQ(prompter.YesNoCancel(nullptr, "Save DB", text), c.answer);
        EXPECT_EQ(seenText, text);
        EXPECT_EQ(seenButtons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(seenDefault, QMessageBox::Cancel); // Enter saves nothing
    }
}
