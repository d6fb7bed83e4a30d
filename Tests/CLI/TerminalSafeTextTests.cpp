/*
 * Checks that text bound for the terminal has its control characters replaced by visible signs,
 * while tabs, line feeds and ordinary Unicode pass unchanged.
 */
#include "CLITestSupport.h"
#include "Interactive/TerminalSafeText.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(TerminalSafeTextTest, ControlsShowAsPicturesAndLineEndsStayLineEnds) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    // U+009B alone means the same to a terminal as ESC followed by "[", so with "2J" behind it the
    // text would clear the screen.
    const QList<Case> cases{
        {"plain text and its white space", "a\tb\nc — é 😀", "a\tb\nc — é 😀"},
        {"window title", "\x1b]0;T\x07", "␛]0;T␇"},
        {"NUL and DEL", QString(QChar(0)) + "x\x7f", "␀x␡"},
        {"C1 controls", QString(QChar(0x9b)) + "2J" + QChar(0x85), "�2J�"},
        {"CR LF is one line end", "one\r\ntwo\r\n", "one\ntwo\n"},
        // A bare carriage return would move back over the line and print over it.
        {"bare CR ends the line", "50%\r100%\r", "50%\n100%\n"},
        {"unpaired surrogate is left to the encoder", QString(QChar(0xd800)), QString(QChar(0xd800))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(terminalSafeText(c.text), c.shown) << c.name;
}
