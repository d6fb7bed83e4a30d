#include "Conversation/BridgeWebView.h"
#include "Conversation/ConversationPersistence.h"
#include "Platform/InMemorySettingsStore.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Shell/ShellSettings.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"
#include "WindowPage.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

namespace corvane::test {
namespace {

using LookKind = BridgeSurfaceEvent::Kind;
using LookOrigin = BridgeSurfaceEvent::Origin;

// The palettes a person meets: the program's own dark look, the dark desktops as Qt's themes give them
// (KDE's Breeze Dark colour file, gtk3's Adwaita:dark) and the light one.
struct DesktopLook {
    const char* name;
    QPalette palette;
};

std::vector<DesktopLook> desktopLooks() {
    return {{"dark", darkTestPalette()},
            {"breeze-dark", darkDesktopWithoutPlaceholder()},
            {"adwaita-dark", adwaitaDarkPalette()},
            {"light", lightLookPalette()}};
}

BridgeConversationEntry lookRow(LookOrigin origin, LookKind kind, const QString& text) {
    BridgeConversationEntry made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.createdAt = QDateTime::currentDateTimeUtc();
    made.text = text;
    return made;
}

// A conversation with every kind of block the page draws, as a window restores it at its start.
QList<BridgeConversationEntry> richConversation(const QString& notesFile) {
    QList<BridgeConversationEntry> rows;
    BridgeConversationEntry prompt =
        lookRow(LookOrigin::app, LookKind::promptSubmitted, QStringLiteral("fix the parser, please"));
    prompt.replyContext = QStringLiteral("The parser drops quoted fields.");
    BridgeSurfaceMessage attached;
    attached.attachments = {{QUrl::fromLocalFile(notesFile), QStringLiteral("notes.txt")}};
    prompt.surface = attached;
    rows.append(prompt);
    rows.append(lookRow(
        LookOrigin::provider, LookKind::finalResponse,
        QStringLiteral(
            "## Done\nThe parser now keeps **quoted** fields; see [the notes](https://example.com).\n\n"
            "> kept as it was\n\n| file | lines |\n|---|---|\n| parser.cpp | 12 |\n\n"
            "```cpp\n// keeps the quotes\nreturn \"ok\";\n```\n\n```diff\n"
            "  3 int a;\n- 4 int b;\n+ 4 int c;\n  9 return a;\n```")));
    BridgeConversationEntry change = lookRow(LookOrigin::provider, LookKind::workInfo, QString());
    change.fileChange = BridgeFileChangeSummary::reported(
        QStringLiteral("/p/src/parser.cpp"), QStringLiteral("src/parser.cpp"), 3, 1,
        QStringLiteral("+ 4 int c;"), QDateTime::currentDateTimeUtc());
    rows.append(change);
    return rows;
}

// The real program's window over the real runtime, in a palette set before it opens.
class ComposerLookOnScreen : public IsolatedTest {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as an entry of its suite's name)";
        env.setVariable("SHELL", "/bin/false");
        savedPalette = QApplication::palette();
    }
    void TearDown() override {
        app.reset();
        QApplication::setPalette(savedPalette);
    }

    // Opens the window at `size`, with the inspector shown or not, and waits until its page shows the
    // restored rows, or the answer to the status a first start asks for.
    BridgeWebView* open(const QPalette& palette, const QSize& size, bool inspector, bool restoresRows) {
        QApplication::setPalette(palette);
        (void)ShellSettings::inspectorVisible.write(settings, inspector);
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
        BridgeWebView* view = nullptr;
        if (restoresRows) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, otherProcessWait));
            view = window->findChild<BridgeWebView*>(QStringLiteral("conversationView"));
            EXPECT_TRUE(view && QTest::qWaitFor(
                                    [&] {
                                        return view->isReady() &&
                                               evaluateInPage(*view, "document.querySelectorAll("
                                                                     "'.file-change-card').length > 0")
                                                   .toBool();
                                    },
                                    otherProcessWait));
        } else {
            showWithReadyPage(*window, view);
        }
        window->resize(size);
        // The menu bar comes on top of the content's least height; the width is the content's.
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->width() == size.width(); }, otherProcessWait));
        return view;
    }

    // The window as the screen shows it once the page has drawn what it lays out now: a busy display can
    // keep showing the frame from before a resize or a zoom for a while, and two pictures of that stale
    // frame agree with each other.
    QImage pictureOfPage(BridgeWebView& view) {
        evaluateInPage(view, "window.framesDrawn = false; requestAnimationFrame(() =>"
                             " requestAnimationFrame(() => { window.framesDrawn = true; })); true");
        (void)QTest::qWaitFor([&] { return evaluateInPage(view, "window.framesDrawn === true").toBool(); },
                              otherProcessWait);
        return steadyPicture();
    }

    // The window as the screen shows it, once its picture holds still.
    QImage steadyPicture() { return corvane::test::steadyPicture(window); }

    // Where the page's element `selector` lies in the window's picture; empty when the page has none.
    QRect boxInWindow(BridgeWebView& view, const QString& selector) {
        const QJsonObject box =
            QJsonDocument::fromJson(
                evaluateInPage(
                    view, QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return '{}';"
                                         " e.scrollIntoView({block: 'center'});"
                                         " return JSON.stringify(e.getBoundingClientRect()); })()")
                              .arg(QString::fromUtf8(
                                       QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                                       .mid(1)
                                       .chopped(1)))
                    .toString()
                    .toUtf8())
                .object();
        if (box.isEmpty())
            return {};
        const QPoint origin = view.mapTo(window, QPoint(0, 0));
        return QRectF(box["x"].toDouble(), box["y"].toDouble(), box["width"].toDouble(),
                      box["height"].toDouble())
            .toAlignedRect()
            .translated(origin);
    }

    InMemorySettingsStore settings;
    QPalette savedPalette;
    std::unique_ptr<CorvaneApplication> app;
    MainWindow* window = nullptr;
};

// Every text of the page reads at 4.5:1 or better on the ground it is drawn on, measured in the window's
// picture: the composer's placeholder, the transcript's captions, times and muted labels, the slash
// palette's descriptions and the reply's caption, in every palette.
class ComposerPaletteOnScreen : public ComposerLookOnScreen,
                                public ::testing::WithParamInterface<const char*> {};

TEST_P(ComposerPaletteOnScreen, EveryTextOfThePageReads) {
    const QString notes = env.root() + QStringLiteral("/notes.txt");
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("notes\n");
    }
    ConversationPersistence::WindowRows stored;
    ASSERT_TRUE(ConversationPersistence::store(richConversation(notes), stored));
    for (const DesktopLook& look : desktopLooks()) {
        if (look.name != std::string(GetParam()))
            continue;
        BridgeWebView* view = open(look.palette, {1280, 800}, false, true);
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return evaluateInPage(*view, "document.documentElement.dataset.theme").toString() ==
                       (look.name == std::string("light") ? "light" : "dark");
            },
            otherProcessWait));

        struct Text {
            const char* selector;
            // What a person does first for the text to show: nothing, point at a row's reply button, type
            // "/", click the reply button.
            const char* state;
        };
        const Text texts[] = {
            {"#input", "rest"},
            {".entry .sender:not(:empty)", "rest"},
            {".entry .time", "rest"},
            {".entry:not(.command) .badge:not(:empty)", "rest"},
            {".entry-quote-caption", "rest"},
            {".attachments-heading", "rest"},
            {".markdown p", "rest"},
            {".markdown blockquote", "rest"},
            {".markdown td", "rest"},
            {".code-title", "rest"},
            {".tok-comment", "rest"},
            {".diff-lineno", "rest"},
            {".fc-title", "rest"},
            {".entry:not(.command) .reply-button", "pointing"},
            {".palette-row:not(.selected) .palette-subtitle", "palette"},
            {".palette-row:not(.selected) .palette-token", "palette"},
            {".quote-preview-caption", "replying"},
            {".quote-preview-body", "replying"},
        };
        QWidget* keys = view->focusProxy();
        ASSERT_NE(keys, nullptr);
        QString state = "rest";
        QImage shot;
        for (const Text& text : texts) {
            SCOPED_TRACE(text.selector);
            if (state != text.state) {
                if (state == "pointing")
                    QCursor::setPos(window->mapToGlobal(QPoint(window->width() + 100, 0)));
                state = text.state;
                if (state == "pointing") {
                    // The reply button shows, in its own colours, only under the pointer: the pointer goes
                    // onto it as a person's does, and the page says when it is drawn as pointed at.
                    const QRect button = boxInWindow(*view, text.selector);
                    ASSERT_FALSE(button.isEmpty());
                    // Moved by a pixel each time it is asked: a pointer that came to rest before the page
                    // took it in is one the page never sees arrive.
                    int step = 0;
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            QCursor::setPos(window->mapToGlobal(button.center() + QPoint(step++ % 2, 0)));
                            return evaluateInPage(*view, "(() => { const b = document.querySelector("
                                                         "'.entry:not(.command) .reply-button');"
                                                         " return b.matches(':hover') &&"
                                                         " getComputedStyle(b).opacity === '1'; })()")
                                .toBool();
                        },
                        otherProcessWait));
                } else if (state == "palette") {
                    view->setFocus();
                    evaluateInPage(*view, "document.getElementById('input').focus(); true");
                    QTest::keyClicks(keys, "/");
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            return evaluateInPage(*view, "!document.getElementById('command-palette').hidden")
                                .toBool();
                        },
                        otherProcessWait));
                } else if (state == "replying") {
                    QTest::keyClick(keys, Qt::Key_Backspace);
                    QTest::keyClick(keys, Qt::Key_Escape);
                    // The reply button shows only under the pointer, which a busy display may not move in
                    // time: what it opens is what is measured here.
                    evaluateInPage(
                        *view, "document.querySelector('.entry:not(.command) .reply-button').click(); true");
                    ASSERT_TRUE(QTest::qWaitFor(
                        [&] {
                            return evaluateInPage(*view, "!document.getElementById('quote-preview').hidden")
                                .toBool();
                        },
                        otherProcessWait));
                }
            }
            // The caret would stand out from the placeholder more than its letters do.
            if (QString(text.selector) == "#input")
                evaluateInPage(*view, "document.activeElement.blur(); true");
            // The text where it stands once the page is at rest, and once the picture shows its letters at
            // all: how well they read is what is measured, not how soon a busy display draws them.
            QRect area;
            QRect inside;
            (void)QTest::qWaitFor(
                [&] {
                    area = boxInWindow(*view, text.selector);
                    shot = pictureOfPage(*view);
                    inside = area.intersected(shot.rect());
                    return area == boxInWindow(*view, text.selector) && !inside.isEmpty() &&
                           contrastInPicture(shot, inside) > 1.2;
                },
                otherProcessWait);
            ASSERT_FALSE(area.isEmpty());
            ASSERT_FALSE(inside.isEmpty());
            const QString file =
                QDir::current().filePath(QStringLiteral("composer-look-%1-%2.png").arg(look.name, state));
            shot.save(file);
            EXPECT_GE(contrastInPicture(shot, inside), 4.5) << "in " << file.toStdString();
        }
        app.reset();
    }
}

// An entry apiece: on a busy display one palette's texts take a good part of a test's time.
INSTANTIATE_TEST_SUITE_P(Palettes, ComposerPaletteOnScreen,
                         ::testing::Values("dark", "breeze-dark", "adwaita-dark", "light"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString::fromLatin1(info.param).replace('-', '_').toStdString();
                         });

// The rows of `area` in which the placeholder's letters lie: pixels far from their row's commonest shade,
// which is the field's (its ground is a gradient, one shade a row).
struct Ink {
    int top = -1, bottom = -1, right = -1;
};

Ink placeholderInk(const QImage& shot, const QRect& area) {
    Ink ink;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::map<QRgb, int> shades;
        for (int x = area.left(); x <= area.right(); ++x)
            ++shades[shot.pixel(x, y)];
        const QColor ground =
            std::max_element(shades.begin(), shades.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (colourDistance(shot.pixelColor(x, y), ground) < 60)
                continue;
            if (ink.top < 0)
                ink.top = y;
            ink.bottom = y;
            ink.right = std::max(ink.right, x);
        }
    }
    return ink;
}

// The composer's placeholder stands whole on one line inside its field, whatever the zoom (from the
// least to the largest, as Ctrl and - or + set it) and the room the window leaves the conversation (the
// least window with the inspector shown, a wide one), the field focused or not: it fits, or ends in an
// ellipsis, but never wraps into a second line the field cuts through, nor runs into the field's edge.
// Each window in the dark and the light palette is an entry of its own: on a busy display each takes a
// good part of a test's time. The rooms with the inspector shown share one window, made each size in turn.
struct PlaceholderRoom {
    const char* name;
    bool dark;
    bool inspector;
    std::vector<std::pair<const char*, QSize>> sizes;
};

void PrintTo(const PlaceholderRoom& room, std::ostream* out) {
    *out << room.name;
}

class ComposerPlaceholderOnScreen : public ComposerLookOnScreen,
                                    public ::testing::WithParamInterface<PlaceholderRoom> {};

TEST_P(ComposerPlaceholderOnScreen, ThePlaceholderStandsWholeOnOneLineAtEveryZoom) {
    const PlaceholderRoom& room = GetParam();
    const bool dark = room.dark;
    BridgeWebView* view = nullptr;
    for (const auto& [sizeName, size] : room.sizes) {
        const QString roomName =
            QStringLiteral("%1%2").arg(sizeName, room.inspector ? "_with_inspector" : "");
        const std::string trace = std::string(dark ? "dark " : "light ") + roomName.toStdString();
        SCOPED_TRACE(trace);
        if (!view) {
            view = open(dark ? darkTestPalette() : lightLookPalette(), size, room.inspector, false);
        } else {
            window->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == size.width(); }, otherProcessWait))
                << window->width();
        }
        ASSERT_NE(view, nullptr);
        QWidget* keys = view->focusProxy();
        ASSERT_NE(keys, nullptr);
        view->setFocus();
        evaluateInPage(*view, "document.getElementById('input').focus(); true");
        // From the least zoom up to the largest, a step at a time.
        for (int step = 0; step < 8; ++step)
            QTest::keyClick(keys, Qt::Key_Minus, Qt::ControlModifier);
        for (int step = 0; step <= 8; ++step) {
            if (step > 0)
                QTest::keyClick(keys, Qt::Key_Equal, Qt::ControlModifier);
            const double scale = evaluateInPage(*view, "Number(getComputedStyle(document.documentElement)"
                                                       ".getPropertyValue('--content-scale'))")
                                     .toDouble();
            SCOPED_TRACE(scale);
            evaluateInPage(*view, "document.activeElement.blur(); true");
            // The field's letters once its box follows the zoom.
            QImage shot;
            QRect field;
            (void)QTest::qWaitFor(
                [&] {
                    field = boxInWindow(*view, "#input");
                    shot = pictureOfPage(*view);
                    return field == boxInWindow(*view, "#input") &&
                           placeholderInk(shot, field.adjusted(8, 4, -8, -4)).top >= 0;
                },
                otherProcessWait);
            ASSERT_FALSE(field.isEmpty());
            const QString file = QDir::current().filePath(
                QStringLiteral("composer-placeholder-%1-%2-%3.png")
                    .arg(dark ? "dark" : "light", roomName, QString::number(scale, 'f', 2)));
            shot.save(file);
            const double lineHeight =
                evaluateInPage(*view, "parseFloat(getComputedStyle(document.getElementById('input'))"
                                      ".lineHeight)")
                    .toDouble();
            // Inside the field, clear of the rounded corners its frame cuts from it.
            const QRect inside = field.adjusted(8, 4, -8, -4);
            const Ink ink = placeholderInk(shot, inside);
            ASSERT_GE(ink.top, 0) << "no placeholder in " << file.toStdString();
            EXPECT_LE(ink.bottom - ink.top + 1, lineHeight) << "more than a line in " << file.toStdString();
            // Letters cut by the field's edge reach it; whole ones end well inside it.
            EXPECT_LT(ink.bottom, inside.bottom() - 2) << file.toStdString();
            EXPECT_GT(ink.top, inside.top() + 2) << file.toStdString();
            EXPECT_LT(ink.right, inside.right() - 2) << file.toStdString();

            // The field focused, as it mostly is while the user works: the placeholder still fits it, whole
            // or cut after a character with an ellipsis, measured in the field's own font.
            evaluateInPage(*view, "document.getElementById('input').focus(); true");
            const QVariantList shown =
                evaluateInPage(*view,
                               "(() => { const input = document.getElementById('input');"
                               " const style = getComputedStyle(input);"
                               " const context = document.createElement('canvas').getContext('2d');"
                               " context.font = [style.fontStyle, style.fontWeight, style.fontSize,"
                               " style.fontFamily].join(' ');"
                               " return [input.placeholder, context.measureText(input.placeholder).width,"
                               " input.clientWidth - parseFloat(style.paddingLeft)"
                               " - parseFloat(style.paddingRight)]; })()")
                    .toList();
            ASSERT_EQ(shown.size(), 3);
            const QString placeholder = shown[0].toString();
            const QString whole = QStringLiteral("Send a command or a prompt");
            EXPECT_LE(shown[1].toDouble(), shown[2].toDouble()) << "\"" << placeholder.toStdString() << "\"";
            EXPECT_TRUE(placeholder == whole ||
                        (placeholder.endsWith(QChar(0x2026)) && whole.startsWith(placeholder.chopped(1))))
                << placeholder.toStdString();
        }
    }
    app.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, ComposerPlaceholderOnScreen,
    ::testing::Values(
        PlaceholderRoom{"dark_with_inspector", true, true, {{"least", {1080, 600}}, {"wide", {1400, 820}}}},
        PlaceholderRoom{"dark_least", true, false, {{"least", {1080, 600}}}},
        PlaceholderRoom{"light_with_inspector", false, true, {{"least", {1080, 600}}, {"wide", {1400, 820}}}},
        PlaceholderRoom{"light_least", false, false, {{"least", {1080, 600}}}}),
    [](const ::testing::TestParamInfo<PlaceholderRoom>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
