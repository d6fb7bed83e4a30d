/*
 * Shows the conversation page in a real window and judges it by its DOM geometry, by the pixels on
 * the screen and by its accessibility tree. A test hands a BridgeWebViewBridge to a BridgeWebView,
 * waits for the window to be exposed, publishes a snapshot through the bridge and then waits until
 * the page reflects it. Scripts are answered asynchronously, so evaluate() makes those calls
 * blocking and later steps wait on a condition instead of pausing for a fixed time. The
 * accessibility suite stands apart from the fixture, because the order in which its process is set
 * up matters. Pictures land in the current directory.
 */
#include "Conversation/BridgeConversationBackground.h"
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Kit/CorvaneTheme.h"
#include "Kit/PageEngineSwitches.h"
#include "Support/OnScreenLook.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Support/WidgetWaits.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

// Runs the script and processes events until the page's callback has delivered a value. On a
// timeout it records a failure without ending the test and returns an invalid QVariant, which
// callers convert to 0, false or an empty string, so a polling condition simply stays unmet.
QVariant evaluate(QWebEngineView& view, const QString& script) {
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
    // The callback arrives through this thread's event loop, so the wait has to keep processing
    // events; a plain sleep would never see the answer.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait))
        ADD_FAILURE() << "no answer from the page to " << script.toStdString();
    return result.value_or(QVariant());
}

// A window of `size` in a palette of the `background` and `text` colours, holding the page alone, shown.
struct PageWindow {
    // The widgets inside belong to this window and go with it. The tests declare the bridge before
    // the PageWindow, so the bridge is destroyed after the view that was built on it.
    QWidget window;
    // Owned by `window` once the layout has taken it in, so nothing here deletes it.
    BridgeWebView* view;

    PageWindow(BridgeWebViewBridge& bridge, const QColor& background, const QColor& text, const QSize& size) {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::WindowText, text);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the page fills the window from its top left corner, so innerWidth and
        // innerHeight equal the window's size and a point in the page is the same point in the
        // window's picture.
        layout->setContentsMargins(0, 0, 0, 0);
        view = new BridgeWebView(bridge, {}, 1.0);
        layout->addWidget(view);
        window.resize(size);
        window.show();
    }
};

// Gives the entry a new id and the current time, so two entries with the same text remain
// distinct. The optional parts, such as surface, fileChange and agentName, are left for the caller
// to fill in.
BridgeConversationEntry entry(Origin origin, Kind kind, const QString& text) {
    BridgeConversationEntry made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.createdAt = QDateTime::currentDateTimeUtc();
    made.text = text;
    return made;
}

// A transcript with every kind of block the page draws, and a notice.
BridgeWebViewBridge::Snapshot richSnapshot() {
    // Holds seven entries in this order: prompt, answer, file change, model panel, second answer,
    // failure and expired offer. The tests count seven rows from it, and the wallpaper test reads
    // the last one, so a new entry at the end changes what that test measures.
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.activeProviderTitle = QStringLiteral("Codex");
    snapshot.activeProfileTitle = QStringLiteral("Default");
    BridgeConversationEntry prompt =
        entry(Origin::app, Kind::promptSubmitted, QStringLiteral("fix the parser, please"));
    prompt.replyContext = QStringLiteral("The parser drops quoted fields.");
    BridgeSurfaceMessage attached;
    attached.attachments = {
        {QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt")), QStringLiteral("notes.txt")}};
    prompt.surface = attached;
    snapshot.entries.append(prompt);
    // One answer covers the Markdown the page has to lay out: heading, bold, inline code, link,
    // list, table, code block and diff. The long comment in the cpp block is the line that would
    // push the transcript wider than its pane if code blocks did not scroll on their own.
    snapshot.entries.append(entry(
        Origin::provider, Kind::finalResponse,
        QStringLiteral(
            "## Done\nThe parser now keeps **quoted** fields and `escapes`; see "
            "[the notes](https://example.com/notes).\n\n- one\n- two\n\n| file | lines |\n|---|---|\n"
            "| parser.cpp | 12 |\n\n```cpp\n// a very long line that must scroll inside its own block and "
            "never widen the page beyond the window's edge at all\nreturn \"ok\";\n```\n\n```diff\n"
            "  3 int a;\n- 4 int b;\n+ 4 int c;\n  9 return a;\n```")));
    // The text is left empty on purpose: the file change set below is all this row has to show.
    BridgeConversationEntry change = entry(Origin::provider, Kind::workInfo, QString());
    change.fileChange = BridgeFileChangeSummary::reported(
        QStringLiteral("/p/src/parser.cpp"), QStringLiteral("src/parser.cpp"), 3, 1,
        QStringLiteral("+ 4 int c;"), QDateTime::currentDateTimeUtc());
    snapshot.entries.append(change);
    BridgeConversationEntry panel = entry(Origin::app, Kind::workInfo, QStringLiteral("Choose a model"));
    BridgeSurfaceMessage message;
    message.text = panel.text;
    // The braces nest as keyboard, rows, buttons, so this is a single row of three. The labels
    // "gpt-5" and "Cancel" are looked up later by their text and have to stay as they are.
    message.keyboard =
        BridgeSurfaceKeyboard{{{BridgeSurfaceButton{QStringLiteral("gpt-5"), QStringLiteral("m:1")},
                                BridgeSurfaceButton{QStringLiteral("\U0001F5D1"), QStringLiteral("m:d"),
                                                    BridgeSurfaceButton::Role::destructive},
                                BridgeSurfaceButton{QStringLiteral("Cancel"), QStringLiteral("c"),
                                                    BridgeSurfaceButton::Role::cancel}}}};
    panel.surface = message;
    snapshot.entries.append(panel);
    // A later run that failed after some output: what the agent said, then the failure naming it.
    snapshot.entries.append(
        entry(Origin::provider, Kind::finalResponse, QStringLiteral("I started on the writer's quoting.")));
    BridgeConversationEntry failure =
        entry(Origin::app, Kind::error, QStringLiteral("Codex execution failed: stream disconnected"));
    failure.agentName = QStringLiteral("Codex");
    snapshot.entries.append(failure);
    // A limit's offer kept from before a restart: its buttons act on nothing any more.
    BridgeConversationEntry offer =
        entry(Origin::app, Kind::usageLimit,
              QStringLiteral("You have hit your usage limit; it resets at 11:58 pm."));
    BridgeSurfaceMessage expired;
    expired.text = offer.text;
    // Two rows of one button each. Their second argument is a null string, where the model panel's
    // buttons carry an action such as "m:1".
    expired.keyboard = BridgeSurfaceKeyboard{
        {{BridgeSurfaceButton{QStringLiteral("Remind me"), QString()}},
         {BridgeSurfaceButton{QStringLiteral("Close"), QString(), BridgeSurfaceButton::Role::cancel}}}};
    offer.surface = expired;
    snapshot.entries.append(offer);
    // The notice goes into a list of its own, so it does not add to the seven rows counted under
    // #messages.
    snapshot.transientNotifications.append({QUuid::createUuid(), QStringLiteral("Bridge started"),
                                            Kind::statusUpdate, QDateTime::currentDateTime()});
    return snapshot;
}

// Fixture for the tests that read pixels or send mouse clicks. The accessibility test is a plain
// TEST and therefore repeats the platform check itself.
class ConversationPageOnScreen : public IsolatedTest {
protected:
    // Skipping in SetUp keeps the test body from running at all. The offscreen platform has no
    // real screen to grab, so the pictures would show nothing worth judging.
    void SetUp() override {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            GTEST_SKIP() << "needs a display (runs under Xvfb as ConversationOnScreen)";
    }
};

// Goes through the same steps once per palette: wait for rows, theme and layout, check the
// geometry from the DOM, then check a few pixels of the screen. Geometry comes first because the
// places to sample are calculated from it.
TEST_F(ConversationPageOnScreen, BothPalettesFitTheWindow) {
    struct Look {
        // Serves three purposes: the trace in failure messages, the value expected in the page's
        // data-theme attribute, and part of the picture's file name.
        const char* name;
        QColor window;
        QColor text;
    };
    const Look looks[] = {{"dark", QColor(0x24, 0x24, 0x26), QColor(0xee, 0xee, 0xee)},
                          {"light", QColor(0xf4, 0xf1, 0xec), QColor(0x1d, 0x17, 0x12)}};
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        // A new bridge and window for each palette, so the second round cannot pass on what the
        // first one left in the page.
        BridgeWebViewBridge bridge;
        PageWindow shown(bridge, look.window, look.text, {1080, 600});
        QWidget& window = shown.window;
        BridgeWebView* view = shown.view;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
        bridge.publish(richSnapshot());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
        // A ready view does not yet mean drawn rows, so the rows themselves are counted. The
        // snapshot built inside the condition is only there for its size; its ids differ from
        // those published.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return evaluate(*view, "document.querySelectorAll('#messages > .entry').length").toInt() ==
                       richSnapshot().entries.size();
            },
            otherProcessWait));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return evaluate(*view, "document.documentElement.dataset.theme").toString() == look.name; },
            otherProcessWait));
        // Laid out at the window's size, with its fonts, before its geometry is read.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return evaluate(*view, "innerWidth === 1080 && innerHeight === 600 &&"
                                       " document.fonts.status === 'loaded'")
                    .toBool();
            },
            otherProcessWait));

        // One script reads all the values, so they describe a single layout and not several
        // moments of a moving one. They travel as JSON text, with toJSON turning each rectangle
        // into plain numbers that Qt can parse.
        const QJsonObject geometry =
            QJsonDocument::fromJson(
                evaluate(*view,
                         "JSON.stringify({height: innerHeight, width: innerWidth,"
                         " composer: document.getElementById('composer').getBoundingClientRect().bottom,"
                         " send: document.getElementById('send').getBoundingClientRect().toJSON(),"
                         " notice: document.querySelector('.notice-card').getBoundingClientRect().toJSON(),"
                         " pageWidth: document.documentElement.scrollWidth,"
                         " messagesWidth: document.getElementById('messages').scrollWidth,"
                         " messagesClient: document.getElementById('messages').clientWidth})")
                    .toString()
                    .toUtf8())
                .object();
        const double width = geometry["width"].toDouble();
        const double height = geometry["height"].toDouble();
        EXPECT_EQ(width, 1080);
        EXPECT_EQ(height, 600);
        // Layout positions may be fractions of a pixel, hence the half pixel of tolerance.
        EXPECT_NEAR(geometry["composer"].toDouble(), height, 0.5);
        const QJsonObject notice = geometry["notice"].toObject();
        // Together these place the notice in the top right corner: its top is above 24, and its
        // right edge lies beyond 1056 (1080 - 24) but not past 1080.
        EXPECT_LT(notice["top"].toDouble(), 24);
        EXPECT_GT(notice["right"].toDouble(), width - 24);
        EXPECT_LE(notice["right"].toDouble(), width);
        // A scrollWidth above the visible width would mean sideways scrolling, either of the whole
        // page or of the transcript alone.
        EXPECT_LE(geometry["pageWidth"].toDouble(), width);
        EXPECT_LE(geometry["messagesWidth"].toDouble(), geometry["messagesClient"].toDouble());
        // A card's buttons hold their short labels whole, on one line, however short the card's own text.
        const QJsonObject buttons =
            QJsonDocument::fromJson(
                evaluate(
                    *view,
                    "JSON.stringify(Object.fromEntries([...document.querySelectorAll('.action-button')]"
                    ".map(b => { const text = document.createRange(); text.selectNodeContents(b);"
                    " return [b.textContent.trim(), {overflow: b.scrollWidth - b.clientWidth,"
                    " lines: new Set([...text.getClientRects()].map(r => Math.round(r.top))).size}]; })))")
                    .toString()
                    .toUtf8())
                .object();
        // Without this, a page that drew no buttons would leave the object empty and the loop
        // below would pass without checking anything.
        ASSERT_TRUE(buttons.contains("gpt-5") && buttons.contains("Cancel"))
            << QJsonDocument(buttons).toJson().toStdString();
        for (auto it = buttons.begin(); it != buttons.end(); ++it) {
            EXPECT_LE(it.value().toObject()["overflow"].toDouble(), 0) << it.key().toStdString();
            EXPECT_EQ(it.value().toObject()["lines"].toInt(), 1) << it.key().toStdString();
        }

        // The page paints its cards some time after their layout, and the notice fades in: on a loaded
        // machine that takes longer than any fixed pause, so the picture is taken once the card stands out.
        const QJsonObject send = geometry["send"].toObject();
        // Filled by the wait below and used after it. The wait's own result is dropped, so the
        // last picture taken is still saved and judged by the expectations when the time runs out.
        QImage shot;
        QColor card, behind, sendColour;
        (void)QTest::qWaitFor(
            [&] {
                shot = window.screen()->grabWindow(window.winId()).toImage();
                // Taken at the middle of the button's width, 4 pixels above its bottom edge. Page
                // coordinates index the picture directly, which holds only while one page pixel is
                // one picture pixel.
                sendColour = shot.pixelColor(int(send["left"].toDouble() + send["width"].toDouble() / 2),
                                             int(send["bottom"].toDouble()) - 4);
                // One sample lies inside the card, near its top right corner; the next lies below
                // the card, 4 pixels from the window's right edge, where only the background
                // should be.
                card =
                    shot.pixelColor(int(notice["right"].toDouble()) - 20, int(notice["top"].toDouble()) + 8);
                behind = shot.pixelColor(int(width) - 4, int(notice["bottom"].toDouble()) + 30);
                // The margin of 60 tells the button's blue from a bare window: the dark palette's
                // 0x24, 0x24, 0x26 has only 2 more blue than red, and the light one has 8 less. An
                // unpainted button therefore keeps the wait going.
                return card != behind && sendColour.blue() > sendColour.red() + 60;
            },
            otherProcessWait);
        const QString file =
            QDir::current().filePath(QStringLiteral("conversation-page-%1.png").arg(look.name));
        // Saved before the checks that follow, so a failing look leaves its picture behind.
        ASSERT_TRUE(shot.save(file)) << file.toStdString();
        // Confirms the one to one scale that the sampling above relies on; a display with another
        // pixel ratio would give a picture of another size.
        ASSERT_EQ(shot.size(), QSize(1080, 600));
        // The send button's blue sits in the last rows: the composer meets the bottom edge.
        EXPECT_GT(sendColour.blue(), sendColour.red() + 60) << sendColour.name().toStdString();
        // With a height of 600 the button must reach at least 581.5, so no more than 18 pixels and
        // the rounding remain beneath it.
        EXPECT_GE(send["bottom"].toDouble(), height - 18 - 0.5);
        // The notice card stands out from the window behind it, in the top right corner.
        EXPECT_NE(card.name(), behind.name());

        // The top of the transcript, the user's own bubble with its file and quote, kept for a look.
        evaluate(*view, "(() => { const m = document.getElementById('messages');"
                        " m.dispatchEvent(new WheelEvent('wheel', {deltaY: -100})); m.scrollTop = 0; })()");
        // The screen shows the top once the picture holds still.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return evaluate(*view, "document.getElementById('messages').scrollTop").toDouble() == 0; },
            otherProcessWait));
        const QString top =
            QDir::current().filePath(QStringLiteral("conversation-page-%1-top.png").arg(look.name));
        ASSERT_TRUE(steadyPicture(&window).save(top)) << top.toStdString();
    }
}

// Over a wallpaper as light as the built-in ones, in either palette, the last row's sender, time and text
// read on the screen as a person sees them: 4.5:1 for the text, 3:1 for the sender and the time.
TEST_F(ConversationPageOnScreen, TheRowsOverAWallpaperReadInBothPalettes) {
    // The window's colours come from CorvaneTheme here, not from literals as in the test above, so
    // a change to the theme's colours is measured for contrast too.
    for (const bool dark : {true, false}) {
        const char* name = dark ? "dark" : "light";
        SCOPED_TRACE(name);
        BridgeWebViewBridge bridge;
        // The picture spans the whole width.
        PageWindow shown(bridge, CorvaneTheme::color(CorvaneTheme::Colour::backgroundBottom, dark),
                         CorvaneTheme::color(CorvaneTheme::Colour::ink, dark), {1080, 720});
        QWidget& window = shown.window;
        BridgeWebView* view = shown.view;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
        bridge.publish(richSnapshot());
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
        // The choice takes effect in the page on its own time. The wait below sees it arrive when
        // the --conversation-wallpaper property names the picture.
        view->setConversationBackground(BridgeConversationBackground::classroom, 0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Rows, theme, wallpaper and finished animations must all hold in the same pass.
                // The animations matter because text caught halfway through a fade would measure
                // with too little contrast. A page with no animations at all passes that part too,
                // as every() is true for an empty list, so it could not stand alone.
                return evaluate(*view, "document.querySelectorAll('#messages > .entry').length").toInt() ==
                           richSnapshot().entries.size() &&
                       evaluate(*view, "document.documentElement.dataset.theme").toString() == name &&
                       evaluate(*view, "getComputedStyle(document.documentElement)"
                                       ".getPropertyValue('--conversation-wallpaper').includes('classroom')")
                           .toBool() &&
                       evaluate(*view, "document.getAnimations().every((a) => a.playState === 'finished')")
                           .toBool();
            },
            otherProcessWait));
        // The screen shows the page once its picture holds still.
        const QImage shot = steadyPicture(&window);
        const QString file =
            QDir::current().filePath(QStringLiteral("conversation-page-wallpaper-%1.png").arg(name));
        // The picture is written before the contrast is measured, and the failure message names
        // the file, so a low value can be compared with what was on the screen.
        ASSERT_TRUE(shot.save(file)) << file.toStdString();

        // The last row is the expired usage limit offer, which richSnapshot appends at the end.
        const struct {
            const char* selector;
            double least;
        } texts[] = {{".entry:last-child .sender", 3.0},
                     {".entry:last-child .time", 3.0},
                     {".entry:last-child .bubble .markdown p", 4.5}};
        for (const auto& text : texts) {
            const QJsonObject box =
                QJsonDocument::fromJson(
                    evaluate(*view, QStringLiteral("JSON.stringify(document.querySelector('%1')"
                                                   ".getBoundingClientRect())")
                                        .arg(QLatin1String(text.selector)))
                        .toString()
                        .toUtf8())
                    .object();
            // The box has fractional edges, so it is widened to whole pixels and then cut to the
            // picture. For example, x 10.4 with width 20.3 ends at 30.7 and becomes the columns
            // from 10 up to 31. Text scrolled out of sight leaves an empty area, which the next
            // line reports instead of measuring nothing.
            const QRect area = QRectF(box["x"].toDouble(), box["y"].toDouble(), box["width"].toDouble(),
                                      box["height"].toDouble())
                                   .toAlignedRect()
                                   .intersected(shot.rect());
            ASSERT_FALSE(area.isEmpty()) << text.selector;
            // An expectation rather than an assertion, so one weak text does not hide the results
            // for the others.
            EXPECT_GE(contrastInPicture(shot, area), text.least)
                << text.selector << " in " << file.toStdString();
        }
    }
}

// The point of `selector`'s first match in the view: its centre, or its first line's start.
QPoint pointOf(QWebEngineView& view, const QString& selector, bool firstLine = false) {
    // A box at left 100 and top 50, 300 wide and 40 high, gives (250, 70) for the centre and (112,
    // 58) for the first line. The latter suits paragraphs, whose box can be much wider than their
    // words. The selector must match something and must not contain a single quote, since it is
    // pasted between single quotes.
    const QString script =
        QStringLiteral("(() => { const r = document.querySelector('%1').getBoundingClientRect();"
                       " return JSON.stringify({x: r.left + %2, y: r.top + %3}); })()")
            .arg(selector, firstLine ? QStringLiteral("12") : QStringLiteral("r.width / 2"),
                 firstLine ? QStringLiteral("8") : QStringLiteral("r.height / 2"));
    const QJsonObject at = QJsonDocument::fromJson(evaluate(view, script).toString().toUtf8()).object();
    return QPoint(qRound(at["x"].toDouble()), qRound(at["y"].toDouble()));
}

// A right click on the transcript opens the conversation's own menu, never the web engine's (which
// offered Back, Reload, Save page and View page source, and whose Reload emptied the pane): Copy takes
// the selection, else the message under the pointer, Copy Code the code block's code, Select All the
// transcript; in light and dark, each menu pictured.
TEST_F(ConversationPageOnScreen, ARightClickOffersTheConversationsOwnMenuAndCopiesWhatItSays) {
    const QString words = QStringLiteral("Plain words of the answer, to be copied whole.");
    // The final line break does two jobs: it puts the closing fence on a line of its own in the
    // message below, and it is expected back when Copy Code fills the clipboard.
    const QString code = QStringLiteral("int main() {\n    return 0;\n}\n");
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.activeProviderTitle = QStringLiteral("Codex");
    snapshot.entries = {entry(Origin::provider, Kind::finalResponse, words),
                        entry(Origin::provider, Kind::finalResponse,
                              QStringLiteral("Here it is:\n\n```cpp\n") + code + QStringLiteral("```"))};
    // The palette belongs to the whole process. The light round runs with this one unchanged, and
    // the last line of the test puts it back for whatever runs next.
    const QPalette original = QApplication::palette();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // Set on the application and not just on the page's window, because a menu is a window of
        // its own and has to follow the palette as well.
        QApplication::setPalette(dark ? darkTestPalette() : original);
        BridgeWebViewBridge bridge;
        PageWindow shown(bridge, QApplication::palette().color(QPalette::Window),
                         QApplication::palette().color(QPalette::WindowText), {1080, 600});
        BridgeWebView* view = shown.view;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window, otherProcessWait));
        bridge.publish(snapshot);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->isReady() &&
                       evaluate(*view, "document.querySelectorAll('#messages > .entry').length").toInt() == 2;
            },
            otherProcessWait));
        // Where the user clicks: on the first message's words, on the code, and below the transcript,
        // once the page's own scroll to its end has stopped moving them.
        holdStill(
            [&] {
                // Both points form one value, so movement of either one counts as the page still
                // moving.
                return std::pair(pointOf(*view, "#messages > .entry:first-child .markdown", true),
                                 pointOf(*view, ".code-body"));
            },
            std::chrono::milliseconds(150));
        const QPoint onWords = pointOf(*view, "#messages > .entry:first-child .markdown", true);
        const QPoint onCode = pointOf(*view, ".code-body");
        // Right-clicks at a point of the page and returns the menu that opens, or null after
        // recording a failure, so callers assert on the result. The click goes to the view's focus
        // proxy, the inner widget that receives input for the web page. The menu does not come
        // within the click itself, hence the wait for a visible popup.
        const auto menuAt = [&](const QPoint& at) -> QMenu* {
            QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, at);
            QMenu* menu = nullptr;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                    return menu && menu->isVisible();
                },
                otherProcessWait))
                << "no menu came";
            return menu;
        };
        // Lists what a user could see, without separators or hidden actions, and marks disabled
        // ones, as in "Copy (disabled), Select All". One comparison thus covers labels, order and
        // state.
        const auto entriesOf = [](QMenu* menu) {
            QStringList texts;
            for (QAction* action : menu->actions())
                if (!action->isSeparator() && action->isVisible())
                    texts.append(action->text() + (action->isEnabled() ? "" : " (disabled)"));
            return texts.join(", ").toStdString();
        };
        // Picks the action by object name, so a changed label does not break the choice, and
        // clicks the middle of its line in the menu. The assertion inside leaves only this lambda,
        // not the test. Waiting for the popup to go keeps the next menuAt from mistaking the old
        // menu for a new one.
        const auto choose = [&](QMenu* menu, const char* objectName) {
            auto* action = menu->findChild<QAction*>(QString::fromLatin1(objectName));
            ASSERT_TRUE(action) << objectName;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !QApplication::activePopupWidget(); }, otherProcessWait));
        };
        // Grabs the whole screen, since an open menu is a separate window and would be missing
        // from a picture of the page's window.
        const auto shoot = [&](const char* what) {
            const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            EXPECT_TRUE(shot.save(
                QDir::current().filePath(QStringLiteral("conversation-menu-%1-%2.png")
                                             .arg(QString::fromLatin1(what),
                                                  dark ? QStringLiteral("dark") : QStringLiteral("light")))));
        };

        QMenu* menu = menuAt(onWords);
        ASSERT_TRUE(menu);
        EXPECT_EQ(entriesOf(menu), "Copy, Select All");
        shoot("message");
        // Emptied first, so text from an earlier copy cannot satisfy the check.
        QGuiApplication::clipboard()->clear();
        choose(menu, "conversationCopyAction");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), words);

        menu = menuAt(onCode);
        ASSERT_TRUE(menu);
        EXPECT_EQ(entriesOf(menu), "Copy, Copy Code, Select All");
        shoot("code");
        choose(menu, "conversationCopyCodeAction");
        EXPECT_EQ(QGuiApplication::clipboard()->text(), code);

        // A selection is what Copy copies, wherever in it the click was.
        evaluate(*view,
                 "(() => { const r = document.createRange();"
                 " const t = document.querySelector('#messages > .entry:first-child .markdown p').firstChild;"
                 " r.setStart(t, 0); r.setEnd(t, 11); getSelection().removeAllRanges();"
                 " getSelection().addRange(r); return true; })()");
        menu = menuAt(onWords);
        ASSERT_TRUE(menu);
        choose(menu, "conversationCopyAction");
        // The range set above runs from 0 to 11, which is 5 + 1 + 5 characters: "Plain words".
        // Getting the whole sentence here would mean that the message under the pointer had won
        // over the selection.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Plain words"));

        menu = menuAt(onWords);
        ASSERT_TRUE(menu);
        choose(menu, "conversationSelectAllAction");
        const QString selected = evaluate(*view, "String(getSelection())").toString();
        // Looks for one piece of each message, which shows that the selection spans both without
        // depending on how the browser joins blocks and line breaks.
        EXPECT_TRUE(selected.contains(words) && selected.contains(QStringLiteral("return 0;")))
            << selected.toStdString();
        EXPECT_FALSE(selected.contains(QStringLiteral("➤"))) << "the composer's controls were selected";

        // Between messages there is nothing to copy, and still nothing to navigate.
        evaluate(*view, "getSelection().removeAllRanges(); true");
        // Searches the transcript from its top left in steps of 8 across and 4 down for a point
        // where the container itself is the topmost element, so that no message lies under the
        // click. With no such point the script returns an empty object, and the assertion below
        // ends the test.
        const QJsonObject empty =
            QJsonDocument::fromJson(
                evaluate(*view,
                         "(() => { const m = document.getElementById('messages').getBoundingClientRect();"
                         " for (let y = m.top + 2; y < m.bottom; y += 4) for (let x = m.left + 2;"
                         " x < m.right; x += 8) if (document.elementFromPoint(x, y)?.id === 'messages')"
                         " return JSON.stringify({x, y}); return '{}'; })()")
                    .toString()
                    .toUtf8())
                .object();
        ASSERT_TRUE(empty.contains("x")) << "the transcript has no empty place";
        menu = menuAt(QPoint(qRound(empty["x"].toDouble()), qRound(empty["y"].toDouble())));
        ASSERT_TRUE(menu);
        EXPECT_EQ(entriesOf(menu), "Copy (disabled), Select All");
        // Nothing is chosen from this menu, so it is closed by hand; left open, it would be the
        // active popup when the next round starts.
        menu->close();
        // Both messages must still be there after all these menus, which an emptied or reloaded
        // pane would not show.
        EXPECT_EQ(evaluate(*view, "document.querySelectorAll('#messages > .entry').length").toInt(), 2);
    }
    QApplication::setPalette(original);
}

// The page as a screen reader finds it, through the accessibility tree the window hands the desktop's
// accessibility bus. Its suite runs as an entry of its own (PageAccessibilityOnScreen): the web engine
// reads its switches once, as the first page of the process starts, and here the desktop has a bus
// before that.
struct Node {
    // Role and name are copied out, so the list stays usable when the page replaces its
    // accessibility objects between two reads.
    QAccessible::Role role;
    QString name;
};

// The tree under `node` in reading order, depth first.
void collect(QAccessibleInterface* node, QList<Node>& nodes, int depth = 0) {
    // Ends on missing or stale objects and bounds the recursion: the root is depth 0, and anything
    // below depth 60 is left out together with its children.
    if (!node || !node->isValid() || depth > 60)
        return;
    // A node is added before its children, so comparing positions in the list compares reading
    // order.
    nodes.append({node->role(), node->text(QAccessible::Name)});
    for (int child = 0; child < node->childCount(); ++child)
        collect(node->child(child), nodes, depth + 1);
}

// A desktop with an accessibility bus and a screen reader on it: the page's answers are read in order,
// and every one of its buttons, the question's and the composer's, has its name.
TEST(PageAccessibilityOnScreen, AScreenReaderReadsTheAnswersInOrderAndEveryButtonByName) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        GTEST_SKIP() << "needs a display (runs under Xvfb as PageAccessibilityOnScreen)";
    // The desktop's bus, as its launcher names it, before the first page starts the engine.
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
    addPageEngineSwitches();
    // The screen reader connects.
    QAccessible::setActive(true);

    BridgeWebViewBridge bridge;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new BridgeWebView(bridge, {}, 1.0);
    layout->addWidget(view);
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, otherProcessWait));
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.entries.append(
        entry(Origin::provider, Kind::finalResponse, QStringLiteral("The parser keeps quoted fields now.")));
    BridgeConversationEntry question =
        entry(Origin::app, Kind::workInfo, QStringLiteral("Run the migration on the database?"));
    // The question stands between two answers, so the order check covers a card with buttons as
    // well as plain text.
    BridgeSurfaceMessage message;
    message.text = question.text;
    message.keyboard =
        BridgeSurfaceKeyboard{{{BridgeSurfaceButton{QStringLiteral("Approve"), QStringLiteral("a")},
                                BridgeSurfaceButton{QStringLiteral("Cancel"), QStringLiteral("c"),
                                                    BridgeSurfaceButton::Role::cancel}}}};
    question.surface = message;
    snapshot.entries.append(question);
    snapshot.entries.append(
        entry(Origin::provider, Kind::finalResponse, QStringLiteral("The migration ran without errors.")));
    bridge.publish(snapshot);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));

    QList<Node> nodes;
    // Rebuilds `nodes` from the live tree and returns only the names, for use in failure messages.
    // It starts at the window, not at the view, so the page also has to be linked into the
    // window's own tree. indexOf searches whatever the latest call left behind.
    const auto read = [&] {
        nodes.clear();
        collect(QAccessible::queryAccessibleInterface(&window), nodes);
        QStringList names;
        for (const Node& node : nodes)
            names.append(node.name);
        return names;
    };
    // Gives the first node whose name contains the text, or -1. A container comes before the text
    // inside it, so it is the one found when both carry the words.
    const auto indexOf = [&](const QString& text) {
        for (qsizetype at = 0; at < nodes.size(); ++at)
            if (nodes[at].name.contains(text))
                return at;
        return qsizetype(-1);
    };
    // The page's tree fills in after the view is ready, so it is read again on each try until the
    // last answer and a button of the question have both appeared.
    const bool found = QTest::qWaitFor(
        [&] {
            read();
            return indexOf(QStringLiteral("The migration ran")) >= 0 &&
                   indexOf(QStringLiteral("Approve")) >= 0;
        },
        otherProcessWait);
    ASSERT_TRUE(found) << "the page reads as: " << read().join(QStringLiteral(" | ")).toStdString();
    EXPECT_LT(indexOf(QStringLiteral("The parser keeps")), indexOf(QStringLiteral("Run the migration")));
    EXPECT_LT(indexOf(QStringLiteral("Run the migration")), indexOf(QStringLiteral("The migration ran")));
    // Counted so that a tree without any buttons fails below instead of passing the loop with
    // nothing checked.
    int buttons = 0;
    for (const Node& node : nodes) {
        if (node.role != QAccessible::Button)
            continue;
        ++buttons;
        EXPECT_FALSE(node.name.trimmed().isEmpty()) << "a button without a name";
    }
    EXPECT_GE(buttons, 2) << read().join(QStringLiteral(" | ")).toStdString();
    // None of the three messages contains these words, so the first node found should be the
    // button itself; a match with any other role fails. Testing the index first keeps a missing
    // name from reading outside the list.
    for (const char* name : {"Approve", "Cancel", "Send"}) {
        const qsizetype at = indexOf(QString::fromLatin1(name));
        EXPECT_TRUE(at >= 0 && nodes[at].role == QAccessible::Button) << name;
    }
}

} // namespace
} // namespace corvane::test
