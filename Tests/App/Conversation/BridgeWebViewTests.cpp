/*
 * Drives the conversation page in a web engine view and checks both directions of its traffic:
 * snapshots published to the bridge become drawn rows, while keys, clicks and channel messages
 * come back through callbacks. A typical test fills the callbacks, builds the view, publishes a
 * snapshot, waits until the page is interactive and then reads the page by script. The page runs
 * in another process, so an effect is polled for until a time limit, and an absence is judged
 * after a quiet spell. The channel's checks and the decision on links are also tested alone,
 * without a page.
 */
#include "Commands/ModelSelectionPanels.h"
#include "Conversation/BridgeConversationBackground.h"
#include "Conversation/BridgeWebView.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Conversation/ConversationEntries.h"
#include "Conversation/ConversationPageChannel.h"
#include "Conversation/ConversationTextLimit.h"
#include "ConversationFakes.h"
#include "Kit/CorvaneTheme.h"
#include "Support/PeerConnectionProbe.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;

// Runs a script in the page and turns the engine's asynchronous answer into a plain return value.
// Without an answer in time the test is marked as failed but goes on with an invalid QVariant,
// which reads as 0, false or no text, so a caller's own check may fail as well. The world chooses
// which set of script globals is used; the default is the one the page's own script lives in.
QVariant evaluate(QWebEngineView& view, const QString& script, quint32 world = QWebEngineScript::MainWorld) {
    // The optional tells "no answer yet" from an answer that is itself an invalid QVariant, as a
    // script that yields undefined gives.
    std::optional<QVariant> result;
    view.page()->runJavaScript(script, world, [&](const QVariant& value) { result = value; });
    // The wait keeps the event loop running, which the callback needs in order to be delivered at
    // all.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, otherProcessWait))
        ADD_FAILURE() << "no answer from the page to " << script.toStdString();
    return result.value_or(QVariant());
}

// Makes a row with a new id on each call, so two calls with the same text give two different rows.
// A test that has to publish the same row again keeps the object and reuses it.
BridgeConversationEntry entry(const QString& text, Kind kind = Kind::finalResponse,
                              Origin origin = Origin::provider) {
    BridgeConversationEntry made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.createdAt = QDateTime::currentDateTimeUtc();
    made.text = text;
    return made;
}

// Wraps rows into a snapshot with fixed agent and profile titles. The provider title matters to
// some checks: the announcement test expects "Codex: " in front of an answer.
BridgeWebViewBridge::Snapshot snapshotOf(QList<BridgeConversationEntry> entries) {
    BridgeWebViewBridge::Snapshot snapshot;
    snapshot.entries = std::move(entries);
    snapshot.activeProviderTitle = QStringLiteral("Codex");
    snapshot.activeProfileTitle = QStringLiteral("Default");
    return snapshot;
}

// The centre of the first element that matches `selector`, in the view's coordinates.
QPoint centreOf(QWebEngineView& view, const QString& selector) {
    // The selector travels as the one item of a JSON array and is read back with [0], so quotes
    // inside it arrive escaped. The array is needed because a QJsonDocument holds an array or an
    // object, not a bare string.
    const QString selectors =
        QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    // The box goes back as JSON text and is parsed below. querySelector gives null when nothing
    // matches, so callers first wait until the element is drawn.
    const QString script =
        QStringLiteral("(() => { const r = document.querySelector(%1[0]).getBoundingClientRect();"
                       " return JSON.stringify({x: r.left + r.width / 2, y: r.top + r.height / 2});"
                       " })()")
            .arg(selectors);
    const QJsonObject box = QJsonDocument::fromJson(evaluate(view, script).toString().toUtf8()).object();
    // The middle is left plus half the width: a box from 10 that is 31 wide gives 25.5, rounded to
    // 26, since widget positions are whole pixels.
    return QPoint(qRound(box.value("x").toDouble()), qRound(box.value("y").toDouble()));
}

// Gives each test its own bridge and its own lists of opened and revealed links. The bridge is a
// member while the view is a local of the test body, so the bridge outlives the view that was
// built on it.
class BridgeWebViewTest : public IsolatedTest {
protected:
    // Builds a shown view of a fixed size. The callbacks are moved in at construction, so a test
    // has to fill them before the call; whatever they capture by reference has to be declared
    // before the view, so that it is still there while the view is.
    std::unique_ptr<BridgeWebView> showView(ConversationPageCallbacks callbacks = {}) {
        auto view = std::make_unique<BridgeWebView>(bridge, std::move(callbacks), 1.0);
        // Recorders take the place of the real openers: a clicked link leaves an item in a list
        // instead of starting a browser or a file manager.
        view->setLinkOpeners({.openExternal = [this](const QUrl& url) { opened.append(url); },
                              .revealFile = [this](const QString& path) { revealed.append(path); }});
        // The size is part of what tests rely on: one takes a pointer position from the width, and
        // the resize test comes back to exactly 1080 by 600.
        view->resize(1080, 600);
        view->show();
        return view;
    }

    // Until the page has loaded, its channel is connected and the last update is drawn.
    static bool waitUntilInteractive(BridgeWebView& view) {
        // Two stages, because a loaded page is not yet a connected one: the script's host object
        // is null until the channel is there, and a key or click handled before that could not be
        // reported. If the load itself times out, the second stage is skipped.
        if (!QTest::qWaitFor([&] { return view.isReady(); }, otherProcessWait))
            return false;
        return QTest::qWaitFor([&] { return evaluate(view, QStringLiteral("host !== null")).toBool(); },
                               otherProcessWait);
    }

    // Until nothing of the page is in motion (a card fading in, a colour changing over): a style read
    // before then is that of a passing frame, and a loaded machine draws its frames late.
    static bool waitUntilSettled(BridgeWebView& view) {
        // Polls rather than listens, so an animation that starts between two questions is noticed
        // by the next one as long as the page has not yet answered true.
        return QTest::qWaitFor(
            [&] {
                // every() on an empty list is true, so a page without animations counts as settled
                // at once. A paused or still running one holds the wait.
                return evaluate(view, QStringLiteral("document.getAnimations().every("
                                                     "(a) => a.playState === 'finished')"))
                    .toBool();
            },
            otherProcessWait);
    }

    // Counts the rows in the page's document, not those published. The page draws a window of the
    // newest rows, 120 to begin with, so a transcript of 500 rows gives 120 here.
    int drawnEntries(QWebEngineView& view) {
        return evaluate(view, QStringLiteral("document.querySelectorAll('#messages > .entry').length"))
            .toInt();
    }

    BridgeWebViewBridge bridge;
    QList<QUrl> opened;
    QStringList revealed;
};

// Three snapshots go out before the page can take them, and the page must be updated once, with
// the last. The view is built by hand instead of with showView because the counting script has to
// be in place before the page's document is created.
TEST_F(BridgeWebViewTest, SnapshotsBeforeTheLoadArriveOnceAsTheLatest) {
    auto view = std::make_unique<BridgeWebView>(bridge, ConversationPageCallbacks{}, 1.0);
    // Counts the page's updates from before its own script runs.
    QWebEngineScript counter;
    counter.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The counter has to share the page's world. In another world window has its own set of
    // globals, and the page's assignment would pass the accessor by.
    counter.setWorldId(QWebEngineScript::MainWorld);
    // The accessor catches the page's own assignment of bridgeUpdate: the setter keeps the real
    // function and the getter hands out a wrapper that counts the call and passes it on. A wrapper
    // put in after the load would miss the first update, the one this test is about.
    counter.setSourceCode(
        QStringLiteral("window.updateCalls = 0; let realUpdate = null;"
                       "Object.defineProperty(window, 'bridgeUpdate', { configurable: true,"
                       " set(f) { realUpdate = f; },"
                       " get() { return (s) => { window.updateCalls += 1; return realUpdate(s); }; } });"));
    view->page()->scripts().insert(counter);
    // Each call of entry makes a new id, so these three snapshots have no row in common. Drawing
    // them one after another could not be mistaken for one growing list.
    bridge.publish(snapshotOf({entry("one")}));
    bridge.publish(snapshotOf({entry("one"), entry("two")}));
    bridge.publish(snapshotOf({entry("one"), entry("two"), entry("three")}));
    view->resize(800, 500);
    view->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isReady(); }, otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 3; }, otherProcessWait));
    // Three rows alone would also result from three updates in a row; the count of 1 shows that
    // the first two snapshots were not sent.
    EXPECT_EQ(evaluate(*view, "window.updateCalls").toInt(), 1);
    EXPECT_EQ(evaluate(*view, "document.querySelector('#messages > .entry:last-child .markdown').textContent")
                  .toString(),
              "three");

    bridge.publish(snapshotOf({entry("four")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // A snapshot published after the load is an update of its own, 1 to 2, and it replaces the
    // transcript: the three earlier rows are gone because the new snapshot does not hold them.
    EXPECT_EQ(evaluate(*view, "window.updateCalls").toInt(), 2);
}

// Follows typed text from the key events through the page and its channel to onSend, which passes
// it to a fake runtime that records what it was given. The quoted reply is recorded beside it, so
// that a plain message can be seen to carry none.
TEST_F(BridgeWebViewTest, TypedTextAndEnterReachTheRuntimeTrimmed) {
    FakeConversationRuntime runtime;
    ConversationPageCallbacks callbacks;
    QList<std::optional<QString>> replies;
    callbacks.onSend = [&](const QString& text, const std::optional<QString>& reply,
                           const std::optional<QUuid>&) {
        replies.append(reply);
        auto task = runtime.submitText(text, reply);
        Q_UNUSED(task);
    };
    auto view = showView(std::move(callbacks));
    bridge.publish(snapshotOf({entry("hello")}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    evaluate(*view, "document.getElementById('input').focus(); true");
    // The web engine view receives input through an inner widget, which it names as its focus
    // proxy. Key and mouse events have to be sent to that widget; sent to the view itself they do
    // not reach the page.
    QWidget* keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);

    QTest::keyClicks(keys, "  hi  ");
    QTest::keyClick(keys, Qt::Key_Return);
    // The key events only start the way: the page handles Return in its own process and the text
    // comes back over the channel, so nothing can be read directly after the key.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime.submitted.isEmpty(); }, otherProcessWait));
    // Typed as "  hi  ", the text arrives without its outer spaces.
    EXPECT_EQ(runtime.submitted, QStringList{"hi"});
    EXPECT_EQ(replies.value(0), std::nullopt);
    EXPECT_EQ(evaluate(*view, "document.getElementById('input').value").toString(), "");

    // Only spaces send nothing; Shift+Enter breaks the line instead of sending.
    QTest::keyClicks(keys, "   ");
    QTest::keyClick(keys, Qt::Key_Return);
    QTest::keyClicks(keys, "a");
    QTest::keyClick(keys, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(keys, "b");
    const auto input = [&] { return evaluate(*view, "document.getElementById('input').value").toString(); };
    // The refused send left its three spaces in the box, and "a", the line break and "b" were
    // typed after them, which gives "   a\nb". Seeing them also shows that the earlier Return did
    // not clear the box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return input() == "   a\nb"; }, otherProcessWait))
        << input().toStdString();
    // By now the page has handled all the later keys, so a send set off by the first Return would
    // have had its turn; the count still stands at the one message sent before.
    EXPECT_EQ(runtime.submitted.size(), 1);
}

// Pastes one text well under the message limit and one that goes over it together with what was
// already typed. The first has to arrive complete; the second has to leave the box as it was and
// show a notice, which goes away with the next send.
TEST_F(BridgeWebViewTest, ALongPasteIsSentWholeAndOneOverTheLimitIsRefusedWithAdvice) {
    QStringList sent;
    ConversationPageCallbacks callbacks;
    callbacks.onSend = [&](const QString& text, const std::optional<QString>&, const std::optional<QUuid>&) {
        sent.append(text);
    };
    auto view = showView(std::move(callbacks));
    bridge.publish(snapshotOf({entry("hello")}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    evaluate(*view, "document.getElementById('input').focus(); true");
    QWidget* keys = view->focusProxy();
    ASSERT_NE(keys, nullptr);
    // Only the length is fetched while waiting, not the text, which is hundreds of thousands of
    // characters long and is asked about again and again.
    const auto composed = [&] {
        return evaluate(*view, "document.getElementById('input').value.length").toInt();
    };
    // A hidden notice still has its element, so the script reports no text for it even if old
    // words remain inside.
    const auto notice = [&] {
        return evaluate(*view,
                        "(n => n.hidden ? '' : n.textContent)(document.getElementById('composer-notice'))")
            .toString();
    };

    const QString line = QStringLiteral("a log line of some length, with words\n");
    const QString marker = QStringLiteral("END-MARKER");
    // The line has 38 characters, so the division gives 9,473 repeats, and with the 10 of the
    // marker the text is 359,984 long. The marker at the very end shows up a cut tail, and as it
    // is not white space, trimming leaves the text unchanged.
    const QString log = line.repeated(360'000 / line.size()) + marker;
    QGuiApplication::clipboard()->setText(log);
    QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
    // Return may only be pressed once the whole paste is in the box, or a shorter text would be
    // sent. Lengths in QString and in the page agree, as both count UTF-16 units.
    ASSERT_TRUE(QTest::qWaitFor([&] { return composed() == log.size(); }, otherProcessWait)) << composed();
    QTest::keyClick(keys, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sent.isEmpty(); }, otherProcessWait));
    EXPECT_EQ(sent, QStringList{log});

    // Over the limit, with a word typed before it: the composer keeps only the word, and says why and what
    // to do instead.
    QTest::keyClicks(keys, "see ");
    // The paste alone is exactly at the limit; the four characters of "see " take it over. That is
    // why the notice speaks of 1,000,004: it counts what the box would have held, not what was
    // pasted.
    QGuiApplication::clipboard()->setText(QString(ConversationTextLimit::messageTextLimit, 'x'));
    QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice().isEmpty(); }, otherProcessWait));
    EXPECT_EQ(notice(),
              "This text has 1,000,004 characters, more than a message can hold (1,000,000). Save it as "
              "a file and attach it with the paper clip instead.");
    // The four characters are "see" and the space after it, so the paste was refused as a whole
    // and not cut to fit.
    EXPECT_EQ(composed(), 4);
    QTest::keyClick(keys, Qt::Key_Return);
    // Waiting for two messages makes the size check below meaningful: the second send has arrived,
    // and it is the word alone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent.size() >= 2; }, otherProcessWait));
    EXPECT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.value(1), "see");
    EXPECT_TRUE(notice().isEmpty());
}

// Types the start of a command, moves through the list it brings up and accepts a row. Return has
// two meanings here: with the palette open it fills in the selected command, and only without it
// does it send.
TEST_F(BridgeWebViewTest, SlashPaletteListsMatchesAndEnterAcceptsWithoutSending) {
    QStringList sent;
    ConversationPageCallbacks callbacks;
    callbacks.onSend = [&](const QString& text, const auto&, const auto&) { sent.append(text); };
    auto view = showView(std::move(callbacks));
    bridge.publish(snapshotOf({}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    evaluate(*view, "document.getElementById('input').focus(); true");
    QWidget* keys = view->focusProxy();

    QTest::keyClicks(keys, "/ta");
    // The expected list fixes the order as well as the matches. The first of the three is the row
    // that the keys below start from.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluate(
                       *view,
                       "[...document.querySelectorAll('.palette-token')].map(e => e.textContent).join(',')")
                       .toString() == "/task_plan,/task_plan_prompt,/task_plan_resume";
        },
        otherProcessWait));
    // Keys reach the page's renderer on their own time: each effect is waited for, not assumed.
    const auto selectedToken = [&] {
        return evaluate(*view, "document.querySelector('.palette-row.selected .palette-token').textContent")
            .toString();
    };
    // Up from the first row goes round to the last, and Down from there goes round to the first
    // again. Return therefore accepts "/task_plan", and the space put after it leaves room for an
    // argument.
    QTest::keyClick(keys, Qt::Key_Up);
    EXPECT_TRUE(QTest::qWaitFor([&] { return selectedToken() == "/task_plan_resume"; }, otherProcessWait))
        << selectedToken().toStdString();
    QTest::keyClick(keys, Qt::Key_Down);
    QTest::keyClick(keys, Qt::Key_Return);
    const auto input = [&] { return evaluate(*view, "document.getElementById('input').value").toString(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return input() == "/task_plan "; }, otherProcessWait))
        << input().toStdString();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return evaluate(*view, "document.getElementById('command-palette').hidden").toBool(); },
        otherProcessWait));
    // A send the Return set off would reach the window within the quiet spell.
    holdStill([&] { return sent.size(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(sent.isEmpty());

    // Escape with the palette open empties the text.
    QTest::keyClick(keys, Qt::Key_Backspace);
    // The Backspace took away the space that accepting had added, so the text is a bare command
    // again and the palette is open for Escape to act on.
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return input().isEmpty(); }, otherProcessWait))
        << input().toStdString();
}

// While an input method composes a word, Enter and Tab belong to it: they pick or confirm a
// candidate. The page has to leave such keys alone, neither sending the text nor accepting a
// palette row.
TEST_F(BridgeWebViewTest, ComposingTextIsNeitherSentNorAccepted) {
    QStringList sent;
    ConversationPageCallbacks callbacks;
    callbacks.onSend = [&](const QString& text, const auto&, const auto&) { sent.append(text); };
    auto view = showView(std::move(callbacks));
    bridge.publish(snapshotOf({}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    // The key event is made by script because the ordinary test keys cannot be marked as
    // composing. The answer joins the text left in the box with defaultPrevented, so "hello|false"
    // says that the text is unchanged and the key was not claimed by the page.
    const QString composing =
        QStringLiteral("(() => { const i = document.getElementById('input'); i.value = '%1'; "
                       "i.dispatchEvent(new Event('input'));"
                       " const e = new KeyboardEvent('keydown', {key: '%2', isComposing: true, cancelable: "
                       "true, bubbles: true});"
                       " i.dispatchEvent(e); return i.value + '|' + e.defaultPrevented; })()");
    EXPECT_EQ(evaluate(*view, composing.arg("hello", "Enter")).toString(), "hello|false");
    // "/ta" matches palette rows, so an accepted row would show up here as a longer command in
    // place of "/ta".
    EXPECT_EQ(evaluate(*view, composing.arg("/ta", "Tab")).toString(), "/ta|false");
    // The script's answer says nothing yet about the channel: a send would reach this side on its
    // own, a little later, and the quiet spell gives it the time.
    holdStill([&] { return sent.size(); }, std::chrono::milliseconds(200));
    EXPECT_TRUE(sent.isEmpty());
}

// Covers what a long transcript draws and how foreign markup in it is treated. The page holds back
// older rows, adds them in steps when the reader nears the top, and returns to the first window
// when the transcript gets shorter.
TEST_F(BridgeWebViewTest, OnlyTheNewestEntriesAreDrawnAndUnsafeMarkupStaysText) {
    QList<BridgeConversationEntry> entries;
    for (int i = 0; i < 499; ++i)
        entries.append(entry(QStringLiteral("entry %1").arg(i)));
    // One row holds three things: a link whose address contains a double quote, a raw image tag
    // with a handler, and an ordinary link. Being the newest row, it is always among those drawn
    // first.
    entries.append(entry(QStringLiteral("[x](https://a\"onmouseover=\"y) <img src=x onerror=alert(1)> "
                                        "[ok](https://example.com/)")));
    auto view = showView();
    bridge.publish(snapshotOf(entries));
    ASSERT_TRUE(waitUntilInteractive(*view));
    // Entries 0 to 498 and the row with the markup make 500. The newest 120 are the indexes 380 to
    // 499, so the first drawn row is "entry 380".
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 120; }, otherProcessWait));
    EXPECT_EQ(
        evaluate(*view, "document.querySelector('#messages > .entry .markdown').textContent").toString(),
        "entry 380");
    const QString last = QStringLiteral("document.querySelector('#messages > .entry:last-child .markdown')");
    // These elements and attributes could exist only if the text had been parsed as HTML, so their
    // absence from the whole document shows that the tag was drawn as plain text.
    EXPECT_EQ(evaluate(*view, "document.querySelectorAll('[onmouseover], [onerror], img').length").toInt(),
              0);
    // The hostile link keeps its one attribute, with the quotes inside it.
    EXPECT_EQ(evaluate(*view, last + ".querySelectorAll('a').length").toInt(), 2);
    EXPECT_EQ(evaluate(*view, last + ".querySelector('a').getAttributeNames().join(',')").toString(), "href");
    const QString href = evaluate(*view, last + ".querySelector('a').getAttribute('href')").toString();
    // The quote comes out percent-encoded as %22, so it is part of the address and cannot end the
    // attribute it stands in.
    EXPECT_TRUE(href.startsWith("https://a%22onmouseover")) << href.toStdString();
    EXPECT_FALSE(href.contains('"'));

    // Near the top, 60 older entries join without moving what is being read. The scroll comes with a
    // wheel turn, as a user's does: a scroll alone may still fall in the page's own scroll to the bottom,
    // which a loaded machine draws late.
    const double before = evaluate(*view, "(() => { const m = document.getElementById('messages');"
                                          " m.dispatchEvent(new WheelEvent('wheel')); m.scrollTop = 100;"
                                          " window.reading = m.querySelector('.entry'); return "
                                          "window.reading.getBoundingClientRect().top; })()")
                              .toDouble();
    // The 60 older rows, 120 to 180, are put in above the row kept in window.reading. Keeping the
    // element itself, rather than its index, lets the same row be measured after its index has
    // changed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 180; }, otherProcessWait));
    // Held still once the page has put back what the older entries moved.
    holdStill([&] { return evaluate(*view, "window.reading.getBoundingClientRect().top").toDouble(); },
              std::chrono::milliseconds(200));
    // Without a correction the row would have moved down by the full height of 60 rows; at most 2
    // pixels are allowed.
    EXPECT_NEAR(evaluate(*view, "window.reading.getBoundingClientRect().top").toDouble(), before, 2.0);

    // A shorter transcript draws the newest 120 again.
    bridge.publish(snapshotOf(entries.mid(0, 300)));
    // The 300 rows left are the indexes 0 to 299, so the newest 120 begin at "entry 180". Had the
    // window stayed at its widened 180 rows, the first one would be "entry 120".
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluate(*view, "document.querySelector('#messages > .entry .markdown').textContent")
                       .toString() == "entry 180";
        },
        otherProcessWait));
    EXPECT_EQ(drawnEntries(*view), 120);
}

// A day of answers arriving one at a time, as the window publishes them: what the page keeps to draw an
// entry again is kept for the entries it draws, not for every entry it ever drew.
TEST_F(BridgeWebViewTest, WhatThePageKeepsToRedrawStaysWithTheDrawnEntriesAsAnswersArrive) {
    auto view = showView();
    QList<BridgeConversationEntry> entries{entry(QStringLiteral("answer 0"))};
    bridge.publish(snapshotOf(entries));
    ASSERT_TRUE(waitUntilInteractive(*view));
    // Waits for the text of the last row. The "?." lets the question be asked while no row is
    // drawn: it then yields undefined and the wait goes on.
    const auto drawn = [&](const QString& text) {
        return QTest::qWaitFor(
            [&] {
                return evaluate(*view, "document.querySelector('#messages > .entry:last-child .markdown')"
                                       "?.textContent")
                           .toString() == text;
            },
            otherProcessWait);
    };
    for (int i = 1; i < 250; ++i) {
        entries.append(entry(QStringLiteral("answer %1").arg(i)));
        // The whole list is published each time, as the snapshot is always complete; only the last
        // row is new to the page.
        bridge.publish(snapshotOf(entries));
        // Each answer is drawn before the next one comes, as a user reading them sees them.
        if (i % 20 == 0) {
            ASSERT_TRUE(drawn(QStringLiteral("answer %1").arg(i)));
        }
    }
    ASSERT_TRUE(drawn(QStringLiteral("answer 249")));
    EXPECT_EQ(drawnEntries(*view), 120);
    // After 250 answers the memo counts 120, as many as there are drawn rows, so what was kept for
    // rows that left the window has been let go.
    EXPECT_EQ(evaluate(*view, "markupMemo.size").toInt(), 120);
}

// The endpoint panel's delete buttons show the wastebasket alone; a screen reader hears which endpoint
// each deletes, and the title the eye sees stays the symbol.
TEST_F(BridgeWebViewTest, ASymbolButtonIsNamedForWhatItDoes) {
    BridgeConversationEntry panel = entry(QStringLiteral("OpenAI-compatible endpoints"), Kind::workInfo);
    // Two endpoints are needed for this: one fixed label on both buttons would pass a test with a
    // single endpoint, while here each name has to carry its own endpoint's title.
    const BridgeSurfaceMessage catalogue = localModelCatalogMessage(
        {LocalLLMModelCatalogEntry{"e1", "Ollama", "qwen", "local", "http://127.0.0.1:11434/v1", {}, {}},
         LocalLLMModelCatalogEntry{"e2", "LM Studio", "phi", "local", "http://127.0.0.1:1234/v1", {}, {}}});
    // The panel is built by the same functions that make a catalogue message and its displayable
    // form, so the button roles and names come from there and not from this test.
    panel.surface = displaySurfaceMessage(catalogue, panel.text);
    auto view = showView();
    bridge.publish(snapshotOf({panel}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // The symbol is drawn as a picture of its own; the button's name is what it does.
    EXPECT_EQ(evaluate(*view,
                       "[...document.querySelectorAll('.action-button.role-destructive')].map(b =>"
                       " b.getAttribute('aria-label') + '|' + (b.querySelector('.symbol') !== null)).join()")
                  .toString(),
              QStringLiteral("Delete Ollama|true,Delete LM Studio|true"));
}

// Sends one transcript through a chain of small changes and compares the result with a second page
// that is given only the final snapshot. Whatever the page redraws or leaves alone on the way,
// both have to end with the same markup and the same state.
TEST_F(BridgeWebViewTest, ARunOfDeltasDrawsWhatOneFullSnapshotDraws) {
    auto streamed = showView();
    QList<BridgeConversationEntry> entries;
    // Every third row is a prompt from the app, the others are answers: 44 and 86 of the 130.
    // Being more than 120, they also bring the limit on drawn rows into play.
    for (int i = 0; i < 130; ++i)
        entries.append(entry(QStringLiteral("**entry** %1").arg(i),
                             i % 3 ? Kind::finalResponse : Kind::promptSubmitted,
                             i % 3 ? Origin::provider : Origin::app));
    auto snapshot = snapshotOf(entries);
    bridge.publish(snapshot);
    ASSERT_TRUE(waitUntilInteractive(*streamed));
    // Each change as the controller hands it on: the rows after those it left as they were.
    const auto publishChange = [&](qsizetype unchanged) {
        // The last argument counts the rows at the top that are as they were in the previous
        // publish. With 130, rows 0 to 129 stand and the change begins at index 130.
        bridge.publish(snapshot, snapshot.entries, unchanged);
    };
    // Streaming into the last entry, an entry changed and one removed in the middle, a notice, a new entry.
    BridgeConversationEntry answer = entry(QStringLiteral("Stream"), Kind::streamingResponse);
    snapshot.entries.append(answer);
    publishChange(130);
    // The same row grows by one piece per step, from w0 to w4, and keeps its id, as an answer does
    // while it streams in. The rows before it stay the same, so the count stays at 130.
    for (int i = 0; i < 5; ++i) {
        snapshot.entries.last().text += QStringLiteral(" `w%1`").arg(i);
        publishChange(130);
    }
    snapshot.entries[60].text = QStringLiteral("changed ```diff\n  3 a\n  9 b\n```");
    // With row 40 gone, the changed row moves from index 60 to 59. The first row that differs from
    // before is now index 40, so 40 is the count of unchanged rows passed below.
    snapshot.entries.removeAt(40);
    snapshot.transientNotifications.append(
        {QUuid::createUuid(), QStringLiteral("Working"), Kind::workInfo, QDateTime::currentDateTime()});
    publishChange(40);
    snapshot.entries.last().kind = Kind::finalResponse;
    snapshot.entries.append(entry(QStringLiteral("after")));
    // The removal left 130 rows and the new one makes 131. Two rows differ, the answer that is now
    // final (index 129) and the new one (index 130), so 129 are unchanged.
    publishChange(snapshot.entries.size() - 2);
    // Another agent chosen: rows that take its name are drawn anew, whatever the change says.
    snapshot.activeProviderTitle = QStringLiteral("Claude");
    publishChange(snapshot.entries.size());
    // The rows are equal to the previous ones, but the name drawn in them is not, so the bridge
    // does not hand on the count it was given. With it the page would keep rows that show the old
    // name.
    EXPECT_FALSE(bridge.unchangedRows());

    // A second bridge, so that the other page sees none of the steps in between. It is declared
    // before its view and therefore destroyed after it.
    BridgeWebViewBridge freshBridge;
    freshBridge.publish(snapshot);
    BridgeWebView whole(freshBridge, {}, 1.0);
    whole.resize(1080, 600);
    whole.show();
    ASSERT_TRUE(waitUntilInteractive(whole));
    // The markup of the four parts is joined into one string, so a single comparison covers the
    // rows, the notice, the waiting items and the composer.
    const QString drawn = QStringLiteral("['messages', 'transient-notifications', 'pending', 'composer']"
                                         ".map(id => document.getElementById(id).innerHTML).join('\\n')");
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*streamed) == 120 && drawnEntries(whole) == 120; },
                                otherProcessWait));
    const QString expected = evaluate(whole, drawn).toString();
    // Guards the comparison that follows: two pages that had drawn nothing would be equal as well,
    // while w4 shows that the last streamed piece is there.
    EXPECT_TRUE(expected.contains("w4"));
    EXPECT_EQ(evaluate(*streamed, drawn).toString(), expected);
    // The markup covers just the 120 drawn rows of 131. The state the page keeps has to match too,
    // or a difference in an older row would appear only once the reader scrolled up to it.
    EXPECT_EQ(evaluate(*streamed, "JSON.stringify(state)").toString(),
              evaluate(whole, "JSON.stringify(state)").toString());
}

// Calls the channel from the page's side with one unknown category, one of the wrong type and one
// that is valid. Only the valid call may come through as a callback.
TEST_F(BridgeWebViewTest, ChannelMessagesAreCheckedBeforeTheWindowHearsThem) {
    QList<std::pair<QString, ProviderOutputCategory>> categories;
    ConversationPageCallbacks callbacks;
    callbacks.onSetOutputCategory = [&](const QString& trace, ProviderOutputCategory category) {
        categories.append({trace, category});
    };
    auto view = showView(std::move(callbacks));
    bridge.publish(snapshotOf({}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    evaluate(*view, "host.bridgeOutputCategory({traceID: 't1', category: 'foo'});"
                    "host.bridgeOutputCategory({traceID: 't2', category: 7});"
                    "host.bridgeOutputCategory({traceID: 't3', category: 'workInfo'}); true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !categories.isEmpty(); }, otherProcessWait));
    // The valid call is made last, so once it has been heard the two before it have had their
    // turn; the quiet spell leaves room for a late one before the count is checked.
    holdStill([&] { return categories.size(); }, std::chrono::milliseconds(100));
    ASSERT_EQ(categories.size(), 1);
    EXPECT_EQ(categories[0].first, "t3");
    EXPECT_EQ(categories[0].second, ProviderOutputCategory::workInfo);
}

// A click on a link in an answer has to go to the external opener while the view stays on its own
// page. Following the link inside the view would replace the conversation.
TEST_F(BridgeWebViewTest, ClickedLinksOpenOutsideWhileThePageStays) {
    auto view = showView();
    bridge.publish(snapshotOf({entry("see [the site](https://example.com/path) now")}));
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // The click is a real one on the input widget, at the middle of the link, so it takes the same
    // way through the engine as a user's click.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, centreOf(*view, ".markdown a"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, otherProcessWait));
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://example.com/path")});
    // The address is unchanged and the row still drawn, so the page neither moved to the link's
    // target nor loaded itself again.
    EXPECT_EQ(view->url(), BridgeWebView::kPageUrl);
    EXPECT_EQ(drawnEntries(*view), 1);
}

// A notice that comes up under a resting pointer does not take the click aimed at what lay there; once
// the pointer has left it and come back, the notice is the user's to click.
TEST_F(BridgeWebViewTest, ANoticeThatComesUpUnderThePointerLetsTheClickThrough) {
    auto view = showView();
    BridgeWebViewBridge::Snapshot snapshot = snapshotOf({entry("first answer")});
    bridge.publish(snapshot);
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // Both listeners sit on the document and take part in the capture phase, so they see an event
    // before a handler further in could stop it. closest() tells whether the click landed inside a
    // notice card.
    evaluate(
        *view,
        "window.clicks = []; window.seenAt = null;"
        " document.addEventListener('mousemove', (e) => { seenAt = e.clientX + ',' + e.clientY; }, true);"
        " document.addEventListener('click', (e) => clicks.push("
        "e.target.closest('.notice-card') ? 'notice' : 'page'), true); true");
    QWidget* mouse = view->focusProxy();
    // Moves the pointer and waits until the page has seen it at that very spot. If the notice were
    // published earlier, it could come up before the pointer had arrived, and this would be a
    // different case.
    const auto pointAt = [&](const QPoint& spot) {
        QTest::mouseMove(mouse, spot);
        return QTest::qWaitFor(
            [&] {
                return evaluate(*view, "seenAt").toString() ==
                       QStringLiteral("%1,%2").arg(spot.x()).arg(spot.y());
            },
            otherProcessWait);
    };
    // In a view 1080 wide this is (960, 40), near the top right corner. That a notice does come up
    // there is checked below and not assumed.
    const QPoint spot(view->width() - 120, 40);
    ASSERT_TRUE(pointAt(spot));
    snapshot.transientNotifications.append({QUuid::createUuid(), QStringLiteral("Codex is working…"),
                                            Kind::statusUpdate, QDateTime::currentDateTime()});
    bridge.publish(snapshot);
    // Waits until a card really encloses the resting point on all four sides; without that the
    // first click would prove nothing, as there would be no notice to let it through.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return evaluate(*view, QStringLiteral(
                                       "(() => { const c = document.querySelector('.notice-card');"
                                       " if (!c) return false; const b = c.getBoundingClientRect();"
                                       " return b.left < %1 && b.right > %1 && b.top < %2 && b.bottom > %2;"
                                       " })()")
                                       .arg(spot.x())
                                       .arg(spot.y()))
                .toBool();
        },
        otherProcessWait))
        << "the notice did not come up under the pointer";
    // The pointer has not moved since the notice came up, so this click still belongs to what lies
    // beneath.
    QTest::mouseClick(mouse, Qt::LeftButton, {}, spot);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return evaluate(*view, "clicks.length").toInt() == 1; }, otherProcessWait));
    EXPECT_EQ(evaluate(*view, "clicks[0]").toString(), "page") << "the notice took the click";

    // The point (100, 300), on the left at half height, is away from the card. Waiting for the
    // page to see the pointer there matters, because it is this leaving that makes the notice
    // clickable.
    ASSERT_TRUE(pointAt(QPoint(100, view->height() / 2)));
    ASSERT_TRUE(pointAt(spot));
    QTest::mouseClick(mouse, Qt::LeftButton, {}, spot);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return evaluate(*view, "clicks.length").toInt() == 2; }, otherProcessWait));
    EXPECT_EQ(evaluate(*view, "clicks[1]").toString(), "notice");
}

// A new answer (an agent's, or a command's), question and failure are each told to a screen reader once,
// through a polite live region and the window's own announcer; the rows restored when the page first draws, a
// repeat of the same rows and a status line are not.
TEST_F(BridgeWebViewTest, ANewAnswerQuestionAndFailureAreAnnouncedOnceEach) {
    auto view = showView();
    QList<BridgeConversationEntry> rows{entry("an answer from before")};
    bridge.publish(snapshotOf(rows));
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // Reads the region's politeness and its text together. "polite|" with nothing after the bar
    // says that the region exists but that the row restored at the first draw was not told.
    const QString region = "(() => { const a = document.getElementById('announcer');"
                           " return a.getAttribute('aria-live') + '|' + a.textContent; })()";
    EXPECT_EQ(evaluate(*view, region).toString(), "polite|");
    // The observer notes the text at each change of the region, so an announcement is counted even
    // if another one replaces it before this side asks again.
    evaluate(*view,
             "window.told = []; new MutationObserver(() => told.push("
             "document.getElementById('announcer').textContent)).observe("
             "document.getElementById('announcer'), {childList: true, characterData: true, subtree: true});"
             " true");
    const auto told = [&] {
        QStringList texts;
        for (const QVariant& text : evaluate(*view, "told").toList())
            texts.append(text.toString());
        return texts;
    };

    // An answer, a question, a failure and a command's output, each of which has to be told. The
    // kinds that must stay silent are added inside the loop.
    const BridgeConversationEntry cases[] = {
        entry("the new answer"),
        entry("Which file should I change?", Kind::userActionRequired),
        entry("the run failed", Kind::error),
        entry("Commands: /help /status", Kind::generic),
    };
    qsizetype count = 0;
    for (const BridgeConversationEntry& row : cases) {
        SCOPED_TRACE(row.text.toStdString());
        rows.append(row);
        bridge.publish(snapshotOf(rows));
        ++count;
        ASSERT_TRUE(QTest::qWaitFor([&] { return told().size() >= count; }, otherProcessWait));
        // Only the end is compared, because words such as the sender's name may come before the
        // row's text.
        EXPECT_TRUE(told().last().endsWith(row.text)) << told().join(u'|').toStdString();
        // The window's own announcer, which the accessibility bus carries, tells the same.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->announcement() == told().last(); }, otherProcessWait))
            << view->announcement().toStdString();
        // The same rows again, and a run's progress after them (its status, its steps, its answer as it
        // streams), tell nothing more: what a run does every second would drown what it answers.
        bridge.publish(snapshotOf(rows));
        // A copy takes the progress rows, so they do not stay in the list. The next round
        // publishes the plain rows with one more, which also shows that the progress rows going
        // away does not cause old rows to be told again.
        auto withStatus = rows;
        withStatus.append(entry("Working", Kind::statusUpdate));
        withStatus.append(entry("Ran `ls`", Kind::workInfo));
        withStatus.append(entry("The first half of", Kind::streamingResponse));
        bridge.publish(snapshotOf(withStatus));
        // In the first round two rows and three progress rows make five. Once they are drawn the
        // page has worked through the snapshot, so an announcement it caused would be in the list
        // by now.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return drawnEntries(*view) == withStatus.size(); }, otherProcessWait));
        EXPECT_EQ(told().size(), count) << told().join(u'|').toStdString();
    }
    EXPECT_TRUE(told().first().startsWith(QStringLiteral("Codex: "))) << "the answer's sender is not named";
}

TEST_F(BridgeWebViewTest, CopyButtonCopiesAndSaysCopiedForAWhile) {
    // The clipboard is shared with other tests, so it is emptied first; text left there could
    // otherwise meet the check below without any click.
    QGuiApplication::clipboard()->clear();
    auto view = showView();
    auto snapshot = snapshotOf({entry("```swift\nlet a = \"x\"\n```")});
    bridge.publish(snapshot);
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // The button's own label is read before the click, as it is what the button has to return to.
    const QString label = evaluate(*view, "document.querySelector('.copy-button').textContent").toString();
    // The page tells its own time: on a busy machine this side may see the clipboard only after the label
    // has come back.
    evaluate(*view, "window.labels = []; const b = document.querySelector('.copy-button');"
                    " new MutationObserver(() => labels.push([b.textContent, performance.now()]))"
                    ".observe(b, {childList: true, characterData: true, subtree: true}); true");
    // The click comes after the observer is in place, so the change to "Copied" is recorded with
    // its time even if this side is slow to ask.
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, centreOf(*view, ".copy-button"));
    // What is copied is the code alone, without the fences and the language name but with the line
    // break at its end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::clipboard()->text() == "let a = \"x\"\n"; },
                                otherProcessWait));
    const auto labels = [&] { return evaluate(*view, "JSON.stringify(labels.map(l => l[0]))").toString(); };
    // Waits for exactly two changes, to "Copied" and back. Only then do both times that are
    // compared below exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return labels() == QStringLiteral(R"(["Copied","%1"])").arg(label); },
                                otherProcessWait))
        << labels().toStdString();
    // Both times were taken inside the page, so the difference is how long "Copied" stood there,
    // in milliseconds, whatever the delay between the two processes.
    EXPECT_GE(evaluate(*view, "labels[1][1] - labels[0][1]").toDouble(), 1100);
}

// Calls the channel's methods directly, without a page, to see which bodies become callbacks and
// in what form. Every callback writes one line into a shared list, so one comparison at the end
// covers content, order and what was dropped.
TEST(ConversationPageChannelTest, BodiesThatFailTheirChecksAreDropped) {
    ConversationPageChannel channel;
    QStringList heard;
    ConversationPageCallbacks callbacks;
    callbacks.onSend = [&](const QString& text, const std::optional<QString>& reply,
                           const std::optional<QUuid>& target) {
        // A dash stands for an absent value, which keeps a missing reply or target apart from one
        // that was handed on.
        heard.append(QStringLiteral("send:%1:%2:%3").arg(text, reply.value_or("-"), target ? "target" : "-"));
    };
    callbacks.onTapAction = [&](const QUuid&, const BridgeSurfaceButton& button) {
        heard.append(QStringLiteral("action:%1:%2").arg(button.actionID, button.title));
    };
    callbacks.onImportAttachments = [&](const QList<BridgeAttachmentImportItem>& items) {
        // std::get throws if the item holds another alternative, so this also fixes that a pasted
        // item arrives as bytes with a name and not as something else.
        const auto& data = std::get<BridgeAttachmentImportItem::Data>(items.at(0).value);
        heard.append(QStringLiteral("paste:%1:%2:%3")
                         .arg(data.fileName,
                              data.kind == BridgeAttachmentImportKind::image ? "image" : "file",
                              QString::fromUtf8(data.data)));
    };
    callbacks.onScaleChange = [&](double scale) { heard.append(QStringLiteral("scale:%1").arg(scale)); };
    callbacks.onSaveAttachmentAs = [&](const QString& path, const QString& name) {
        heard.append(QStringLiteral("save:%1:%2").arg(path, name));
    };
    channel.setCallbacks(callbacks);
    // The id is written in upper case and without braces, and the channel has to accept it in that
    // form.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const auto json = [](const char* text) { return QJsonDocument::fromJson(text).object(); };

    // A bare string is taken as the text itself, without a reply or a target.
    channel.bridgeSend(QJsonValue("plain"));
    // A target that is not an id is left out, but the message still goes, with its quote:
    // "send:t:q:-". Only a text that is missing or not a string drops the whole message.
    channel.bridgeSend(json(R"({"text": "t", "replyContext": "q", "scriptInputTargetID": "not-a-uuid"})"));
    channel.bridgeSend(QJsonObject{{"text", "t"}, {"scriptInputTargetID", id}});
    channel.bridgeSend(json(R"({"text": 5})"));
    channel.bridgeAction(json(R"({"entryID": "nope", "actionID": "a"})"));
    // The entry id is needed and decides whether the action is heard; the title is not, and one of
    // the wrong type is taken as no title, which gives "action:a:".
    channel.bridgeAction(QJsonObject{{"entryID", id}, {"actionID", "a"}, {"title", 3}});
    // "aGk=" is the base64 form of "hi". The MIME type decides the kind: image/heic arrives as an
    // image and application/pdf, further down, as a file.
    channel.bridgePasteAttachment(
        json(R"({"fileName": "p.heic", "mimeType": "image/heic", "base64": "aGk="})"));
    channel.bridgePasteAttachment(
        json(R"({"fileName": "d.pdf", "mimeType": "application/pdf", "base64": "aGk="})"));
    channel.bridgePasteAttachment(json(R"({"fileName": "m.png", "mimeType": "image/png"})"));
    // "!!" is not base64, so decoding has to be strict: a lenient decoder would skip the
    // characters and pass on an attachment without content.
    channel.bridgePasteAttachment(json(R"({"fileName": "m.png", "mimeType": "image/png", "base64": "!!"})"));
    // The scale counts only as a number; the same figure as a string, in the next call, is
    // dropped.
    channel.bridgeScale(QJsonValue(1.06));
    channel.bridgeScale(QJsonValue("1.06"));
    channel.bridgeSaveAttachmentAs(json(R"({"filePath": "/a/b.txt"})"));
    channel.bridgeSaveAttachmentAs(json(R"({"filePath": "/a/b.txt", "fileName": "b.txt"})"));

    // Fourteen calls give eight lines. The six dropped are the text 5, the entry id "nope", the
    // two incomplete or undecodable pictures, the scale as a string and the save without a file
    // name.
    EXPECT_EQ(heard, (QStringList{"send:plain:-:-", "send:t:q:-", "send:t:-:target",
                                  "action:a:", "paste:p.heic:image:hi", "paste:d.pdf:file:hi", "scale:1.06",
                                  "save:/a/b.txt:b.txt"}));
}

TEST(BridgeWebViewLinkTest, OnlyWebAndMailLinksOpenAndOnlyListedFilesAreShown) {
    using Decision = BridgeWebView::LinkDecision;
    // The one file that may be shown. Everything else on disk counts as unlisted, even in the same
    // folder, as the case of other.sh below shows.
    const QSet<QString> listed{QStringLiteral("/data/media/shot.png")};
    // The path with ".." in it leads to the listed file and has to be recognised, so paths are
    // compared after they have been tidied and not as they are written. Schemes other than web,
    // mail and file are ignored.
    const std::pair<const char*, Decision> cases[] = {
        {"https://example.com/", Decision::openExternally},
        {"http://example.com/", Decision::openExternally},
        {"mailto:someone@example.com", Decision::openExternally},
        {"file:///data/media/shot.png", Decision::revealInFileManager},
        {"file:///data/media/../media/shot.png", Decision::revealInFileManager},
        {"file:///data/media/other.sh", Decision::ignore},
        {"javascript:alert(1)", Decision::ignore},
        {"ftp://example.com/", Decision::ignore},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(BridgeWebView::decideLink(QUrl(url), listed), expected) << url;
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// What the page is judged on: every kind of row and card, a file in the user's own bubble, a quote,
// buttons of every role, both kinds of notice, and the composer with a file waiting, a script's question
// and its input mode.
BridgeWebViewBridge::Snapshot everyKindOfRow(const QString& attachedFile) {
    // Seven rows are made here, and the test that publishes them waits for exactly seven drawn
    // ones; a row added here has to be counted there as well.
    QList<BridgeConversationEntry> rows;
    BridgeConversationEntry prompt =
        entry(QStringLiteral("fix the parser"), Kind::promptSubmitted, Origin::app);
    prompt.replyContext = QStringLiteral("the earlier answer");
    BridgeSurfaceMessage attached;
    attached.attachments = {{QUrl::fromLocalFile(attachedFile), QStringLiteral("notes.txt")}};
    prompt.surface = attached;
    rows.append(prompt);
    // One answer with a heading, emphasis, inline code, a link, a quote, a list, a table, a code
    // block and a diff that has unchanged, removed and added lines. The contrast test judges the
    // text it finds on the page, so a form that is missing here is not judged.
    rows.append(entry(QStringLiteral(
        "## Done\nKeeps **quoted** fields, *soft* ones and `escapes`; see [the "
        "notes](https://example.com/n).\n\n"
        "> quoted line\n\n- one\n\n| file | lines |\n|---|---|\n| parser.cpp | 12 |\n\n"
        "```js\n// note\nconst s = \"text\"; let n = 12; if (true) return null;\nString x\n```\n\n"
        "```diff\n  3 int a;\n- 4 int b;\n+ 4 int c;\n  9 return a;\n```")));
    BridgeConversationEntry change = entry(QString(), Kind::workInfo);
    change.fileChange = BridgeFileChangeSummary::reported(
        QStringLiteral("/p/src/parser.cpp"), QStringLiteral("src/parser.cpp"), 3, 1,
        QStringLiteral("+ 4 int c;"), QDateTime::currentDateTimeUtc());
    rows.append(change);
    BridgeConversationEntry panel = entry(QStringLiteral("Choose a model"), Kind::workInfo, Origin::app);
    BridgeSurfaceMessage message;
    message.text = panel.text;
    // One row with three buttons, one for each role: none, destructive and cancel. The keyboard is
    // a list of rows and each row a list of buttons, hence the nested braces.
    message.keyboard =
        BridgeSurfaceKeyboard{{{BridgeSurfaceButton{QStringLiteral("gpt-5"), QStringLiteral("m:1")},
                                BridgeSurfaceButton{QStringLiteral("\U0001F5D1"), QStringLiteral("m:d"),
                                                    BridgeSurfaceButton::Role::destructive},
                                BridgeSurfaceButton{QStringLiteral("Cancel"), QStringLiteral("c"),
                                                    BridgeSurfaceButton::Role::cancel}}}};
    panel.surface = message;
    rows.append(panel);
    rows.append(entry(QStringLiteral("/status"), Kind::slashCommandSubmitted, Origin::app));
    rows.append(entry(QStringLiteral("Something failed"), Kind::error, Origin::app));
    // An offer restored after a restart: its buttons act on nothing any more.
    BridgeConversationEntry restored =
        entry(QStringLiteral("Usage limit reached"), Kind::usageLimit, Origin::app);
    BridgeSurfaceMessage expired;
    expired.text = restored.text;
    // Two rows of one button each, in contrast to the single row of three above.
    expired.keyboard = BridgeSurfaceKeyboard{
        {{BridgeSurfaceButton{QStringLiteral("Remind me"), QString()}},
         {BridgeSurfaceButton{QStringLiteral("Close"), QString(), BridgeSurfaceButton::Role::cancel}}}};
    restored.surface = expired;
    rows.append(restored);
    BridgeWebViewBridge::Snapshot snapshot = snapshotOf(rows);
    snapshot.transientNotifications.append({QUuid::createUuid(), QStringLiteral("Bridge started"),
                                            Kind::statusUpdate, QDateTime::currentDateTime()});
    snapshot.standingNotices = {
        QStringLiteral("This conversation cannot be saved (No space left on device).")};
    snapshot.pendingAttachments = {{QUuid::createUuid(), PendingAttachmentKind::file,
                                    QUrl::fromLocalFile(attachedFile), QStringLiteral("notes.txt"),
                                    QStringLiteral("text/plain"), 5}};
    // A script that waits for input puts its question beside the composer, and the label set next
    // names the composer's mode. Both are texts the contrast test looks at.
    snapshot.scriptInputTargets = {
        {QUuid::createUuid(), QStringLiteral("Deploy"), QStringLiteral("Which host?")}};
    snapshot.inputModeLabel = QStringLiteral("Answering Deploy");
    return snapshot;
}

// The darkest and the lightest colour of the wallpaper the page shows, each as {r, g, b, a}: none without
// one. Read from the picture itself, whole, into `window.wallpaperExtremes`.
const char* const wallpaperExtremesScript = R"js(
(() => {
  window.wallpaperExtremes = undefined;
  const value = getComputedStyle(document.documentElement).getPropertyValue("--conversation-wallpaper").trim();
  const url = /^url\("(.*)"\)$/.exec(value);
  if (!url) { window.wallpaperExtremes = []; return true; }
  const linear = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
  const image = new Image();
  image.onload = () => {
    const canvas = document.createElement("canvas");
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(image, 0, 0);
    const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
    let darkest = null, lightest = null, low = Infinity, high = -Infinity;
    for (let i = 0; i < data.length; i += 4) {
      const y = 0.2126 * linear(data[i]) + 0.7152 * linear(data[i + 1]) + 0.0722 * linear(data[i + 2]);
      const colour = { r: data[i], g: data[i + 1], b: data[i + 2], a: data[i + 3] / 255 };
      if (y < low) { low = y; darkest = colour; }
      if (y > high) { high = y; lightest = colour; }
    }
    window.wallpaperExtremes = [darkest, lightest];
  };
  image.onerror = () => { window.wallpaperExtremes = "unreadable"; };
  image.src = url[1].replace(/\\(.)/g, "$1");
  return true;
})()
)js";

// The contrast of every text the page shows against what it is drawn on, composited down to the window:
// both ends of the window's gradient and, with a wallpaper, the picture's darkest and lightest colours over
// them, as the picture may lie under any row. The composer's placeholder too. The worst ratio of each text;
// a text that is not drawn once the page has settled (a row's reply button until it is hovered) is left out.
const char* const contrastScript = R"js(
((windowColours, pictureColours) => {
  const parse = (text) => {
    const m = /rgba?\(([^)]+)\)/.exec(text || "");
    if (!m) return null;
    const p = m[1].split(",").map(Number);
    return { r: p[0], g: p[1], b: p[2], a: p.length > 3 ? p[3] : 1 };
  };
  const over = (top, under) => ({
    r: top.r * top.a + under.r * (1 - top.a), g: top.g * top.a + under.g * (1 - top.a),
    b: top.b * top.a + under.b * (1 - top.a), a: 1 });
  const lum = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
  const bases = [...windowColours, ...pictureColours.flatMap((p) => windowColours.map((w) => over(p, w)))];
  const results = [];
  // Large text: 24 pixels, or 18.66 in bold.
  const large = (style) => {
    const size = parseFloat(style.fontSize);
    return size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
  };
  const judge = (element, colour, name, text) => {
    const chain = [];
    for (let n = element; n; n = n.parentElement) chain.unshift(n);
    let backs = bases;
    let opacity = 1;
    for (const n of chain) {
      const style = getComputedStyle(n);
      opacity *= Number(style.opacity);
      const background = parse(style.backgroundColor);
      if (background && background.a > 0) backs = backs.map((c) => over(background, c));
      const stops = (style.backgroundImage.match(/rgba?\([^)]+\)/g) || []).map(parse);
      if (stops.length) backs = backs.flatMap((c) => stops.map((s) => over(s, c)));
    }
    if (opacity === 0) return;
    const ink = parse(colour);
    ink.a *= opacity;
    const worst = Math.min(...backs.map((back) => ratio(over(ink, back), back)));
    results.push({ name, text: text.slice(0, 30), ratio: worst, large: large(getComputedStyle(element)) });
  };
  for (const element of document.body.querySelectorAll("*")) {
    const hasText = [...element.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!hasText || element.getClientRects().length === 0) continue;
    judge(element, getComputedStyle(element).color, String(element.className || element.tagName),
          element.textContent.trim());
  }
  const input = document.getElementById("input");
  if (!input.value && input.placeholder)
    judge(input, getComputedStyle(input, "::placeholder").color, "::placeholder", input.placeholder);
  return JSON.stringify(results);
})
)js";

// Every text of the page stays readable over every background the conversation offers (none, each built-in
// picture, and an imported one of pure black beside pure white), in both palettes: 4.5:1, and 3:1 for large
// text and the composer's placeholder, which gives way to what is typed.
TEST_F(BridgeWebViewTest, EveryTextReadsOverEveryBackgroundInBothPalettes) {
    // The file is real because the rows name it as an attachment by its path; it lies in the
    // test's own root folder.
    QFile attached(env.root() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(attached.open(QIODevice::WriteOnly));
    attached.write("notes");
    attached.close();
    // Columns 0 to 31 stay black and 32 to 63 become white. A picture with both ends is the
    // hardest one to write on: whatever the page lays between text and picture has to work for
    // each of them.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = picture.width() / 2; x < picture.width(); ++x)
            picture.setPixelColor(x, y, Qt::white);
    ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
    // The picture has to be stored under this name before the loop starts, because the custom
    // background counts as available only while its file exists.
    ASSERT_TRUE(picture.save(
        QDir(env.dataDirectory()).filePath(QString::fromLatin1(customConversationBackgroundFileName))));

    auto view = showView();
    bridge.publish(everyKindOfRow(attached.fileName()));
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 7; }, otherProcessWait));
    for (const BridgeConversationBackground background : allBridgeConversationBackgrounds()) {
        SCOPED_TRACE(toString(background).toStdString());
        view->setConversationBackground(background, 0);
        // Only the standard background comes without a picture. The check below also shows that
        // the imported one, just written, was found and could be read.
        const bool shown = pageBackgroundValue(background).has_value();
        ASSERT_EQ(shown, background != BridgeConversationBackground::standard);
        // The page takes the change on its own time. Its style variable reads "none" without a
        // wallpaper, which is what the script compares with.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return evaluate(*view, "getComputedStyle(document.documentElement)"
                                       ".getPropertyValue('--conversation-wallpaper').trim() !== 'none'")
                           .toBool() == shown;
            },
            otherProcessWait));
        // The script returns at once and leaves its result in window.wallpaperExtremes when the
        // picture has been decoded, so the wait below is needed. It first sets the variable to
        // undefined, so the colours of the previous background cannot be taken for this one's.
        // Each pixel is weighed by its relative luminance, 0 for black and 1 for white, and the
        // lowest and highest are kept.
        evaluate(*view, QString::fromUtf8(wallpaperExtremesScript));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return evaluate(*view, "window.wallpaperExtremes !== undefined").toBool(); },
            otherProcessWait));
        const QString pictureColours = evaluate(*view, "JSON.stringify(window.wallpaperExtremes)").toString();
        // Two colours with a picture, none without. A picture the page could not load leaves a
        // word instead of a list, which counts as size 0 and stops the test here.
        ASSERT_EQ(QJsonDocument::fromJson(pictureColours.toUtf8()).array().size(), shown ? 2 : 0)
            << pictureColours.toStdString();
        for (const bool dark : {true, false}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            evaluate(*view, QStringLiteral("window.bridgeSetAppearance('%1')").arg(dark ? "dark" : "light"));
            // Changing the palette starts colour transitions, and a colour read halfway belongs to
            // neither palette.
            ASSERT_TRUE(waitUntilSettled(*view));
            // The two ends of the window's gradient are the lowest layer. With a wallpaper the
            // script adds its two colours laid over each end, so every text is judged against 2 +
            // 2 x 2 = 6 grounds instead of 2.
            QJsonArray windowColours;
            for (const auto colour :
                 {CorvaneTheme::Colour::backgroundTop, CorvaneTheme::Colour::backgroundBottom}) {
                const QColor c = CorvaneTheme::color(colour, dark);
                windowColours.append(
                    QJsonObject{{"r", c.red()}, {"g", c.green()}, {"b", c.blue()}, {"a", 1}});
            }
            // The script is a function, called here with both colour lists written in as JSON. For
            // each text it goes from the outermost element inwards, lays every background over the
            // grounds so far, splits them by the stops of a gradient, and multiplies the
            // opacities. Of all the grounds that result, it keeps the worst ratio: black on white
            // would be (1 + 0.05) / (0 + 0.05) = 21.
            const QString call =
                QStringLiteral("(%1)(%2, %3)")
                    .arg(QString::fromUtf8(contrastScript).trimmed(),
                         QString::fromUtf8(QJsonDocument(windowColours).toJson(QJsonDocument::Compact)),
                         pictureColours);
            const QJsonArray texts =
                QJsonDocument::fromJson(evaluate(*view, call).toString().toUtf8()).array();
            // An empty or broken answer would make the loop below pass without checking anything,
            // so a good number of texts is required first.
            ASSERT_GT(texts.size(), 40);
            QStringList names;
            for (const QJsonValue& each : texts) {
                const QJsonObject text = each.toObject();
                const QString name = text["name"].toString();
                names << name;
                // Large text, from 24 pixels or from 18.66 in bold, and the placeholder need 3:1;
                // the rest needs 4.5:1. The script reports the size class and the limit is chosen
                // here.
                const bool secondary = text["large"].toBool() || name == "::placeholder";
                EXPECT_GE(text["ratio"].toDouble(), secondary ? 3.0 : 4.5)
                    << name.toStdString() << " \"" << text["text"].toString().toStdString() << "\"";
            }
            // A part that is missing from the page has no ratio that could fail. These names make
            // sure that the rows, the notice, the waiting file, the script's question and the
            // placeholder were there and were judged.
            for (const char* expected : {"sender", "time", "attachment-name", "notice-text", "pending-name",
                                         "input-target", "::placeholder", "buttons-note"})
                EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
        }
    }
}

// Runs the style sheet's source through a small parser in the page. A stack of opening braces
// pairs each block with its selector; at-rules are passed over, and steps inside keyframes are not
// tested as selectors. Declarations are split at semicolons outside parentheses, so one within
// url() does not cut a value in two. Each value is then put to CSS.supports, and what is refused
// comes back as one line per item.
TEST_F(BridgeWebViewTest, EveryStyleRuleIsOneTheEngineAccepts) {
    // The sheet is read from the program's resources, so the text that is checked is the one
    // compiled in.
    QFile css(QStringLiteral(":/web/conversation/conversation.css"));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(css.readAll());
    auto view = showView();
    ASSERT_TRUE(waitUntilInteractive(*view));
    // Declarations the engine drops at parse time never reach the style sheet's objects, and those with
    // var() are dropped only when used: so each declaration of the source is asked about, with its
    // variables as the palette sets them, and each selector is parsed.
    const QString check = QStringLiteral(R"js(
((css) => {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const root = getComputedStyle(document.documentElement);
  const resolve = (value, depth) => depth > 8 ? value : value.replace(/var\((--[\w-]+)\s*(?:,([^()]*))?\)/g,
    (_, name, fallback) => resolve(root.getPropertyValue(name).trim() || (fallback || "").trim(), depth + 1));
  const refused = [];
  const stack = [];
  let start = 0;
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] === "{") { stack.push(text.slice(start, i).trim()); start = i + 1; }
    else if (text[i] === "}") {
      const selector = stack.pop();
      const parent = stack[stack.length - 1] || "";
      const body = text.slice(start, i);
      start = i + 1;
      if (selector.startsWith("@")) continue;
      if (!parent.startsWith("@keyframes")) {
        try { document.querySelectorAll(selector); } catch { refused.push(`selector ${selector}`); }
      }
      let depth = 0, from = 0;
      const declarations = [];
      for (let j = 0; j <= body.length; j += 1) {
        const c = body[j];
        if (c === "(") depth += 1;
        else if (c === ")") depth -= 1;
        else if ((c === ";" && depth === 0) || j === body.length) { declarations.push(body.slice(from, j)); from = j + 1; }
      }
      for (const declaration of declarations) {
        const colon = declaration.indexOf(":");
        if (colon < 0) continue;
        const property = declaration.slice(0, colon).trim();
        const value = declaration.slice(colon + 1).replace(/!important/, "").trim();
        if (property.startsWith("--")) continue;
        const resolved = resolve(value, 0);
        if (!CSS.supports(property, resolved)) refused.push(`${selector} { ${property}: ${resolved} }`);
      }
    }
  }
  return refused.join("\n");
}))js");
    // The variables have different values in the two palettes, so a declaration may be valid in
    // one and refused in the other. They are looked up on the root element, up to eight levels
    // deep, which ends the search if variables refer to each other in a circle.
    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        evaluate(*view, QStringLiteral("window.bridgeSetAppearance('%1')").arg(QLatin1String(theme)));
        // As in centreOf, the text goes in as the single item of a JSON array, so that quotes and
        // line breaks of the sheet do not end the script's string.
        const QString json =
            QString::fromUtf8(QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact));
        EXPECT_EQ(evaluate(*view, check + QStringLiteral("(%1[0])").arg(json)).toString().toStdString(), "");
    }
    // The checker itself refuses what this engine lacks.
    const QString probe = QStringLiteral(
        ".x { border-color: color-mix(in srgb, var(--blue-2) 50%, white); color: var(--text); }");
    // Refusals are joined by line breaks. No line break here, together with the beginning checked
    // below, means exactly one refusal: the border-color, while the color with a known variable
    // passes. An engine that accepts color-mix would fail this and need another probe.
    EXPECT_EQ(evaluate(*view, check + QStringLiteral("(%1[0])").arg(QString::fromUtf8(
                                          QJsonDocument(QJsonArray{probe}).toJson(QJsonDocument::Compact))))
                  .toString()
                  .count('\n'),
              0);
    EXPECT_TRUE(evaluate(*view, check + QStringLiteral("(%1[0])").arg(QString::fromUtf8(
                                            QJsonDocument(QJsonArray{probe}).toJson(QJsonDocument::Compact))))
                    .toString()
                    .startsWith(".x { border-color: color-mix"));
}

// Publishes one changed file and one waiting script, and reads the two labels that are put
// together from a text and a value.
TEST_F(BridgeWebViewTest, LabelsWithACountOrANameShowIt) {
    auto view = showView();
    BridgeConversationEntry change = entry(QString(), Kind::workInfo);
    change.fileChange =
        BridgeFileChangeSummary::reported(QStringLiteral("/p/a.txt"), QStringLiteral("a.txt"), 1, 0,
                                          QStringLiteral("+ 1 a"), QDateTime::currentDateTimeUtc());
    // The summary starts with one revision, and two copies of it make three, which is the number
    // the label has to show.
    for (int i = 0; i < 2; ++i)
        change.fileChange->revisions.append(change.fileChange->revisions.first());
    BridgeWebViewBridge::Snapshot snapshot = snapshotOf({change});
    // The script comes with a title only. The composer's placeholder has to take up that title.
    snapshot.scriptInputTargets = {{QUuid::createUuid(), QStringLiteral("Deploy"), QString()}};
    bridge.publish(snapshot);
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 1; }, otherProcessWait));
    // The page's labels are the English table's own.
    EXPECT_EQ(evaluate(*view, "document.querySelector('.fc-edits').textContent").toString(), "3 edits");
    EXPECT_EQ(evaluate(*view, "document.getElementById('input').placeholder").toString(), "Answer Deploy");
}

// WebRTC's traffic passes the page's policy and its request guard: no frame of the page may reach a STUN or
// TURN server over any transport, whether the page's script took the constructors or not.
TEST_F(BridgeWebViewTest, NoFrameOfThePageReachesAStunOrTurnServer) {
    auto view = showView();
    ASSERT_TRUE(waitUntilInteractive(*view));
    // The probe gets two ways to run a script. One uses the page's own world, where the page's
    // script may have removed the constructors; the other uses a separate world, whose globals the
    // page's script cannot change. There only the engine's own settings can keep a connection from
    // being made.
    expectNoFrameReachesAServer(
        [&](const QString& script) { return evaluate(*view, script); },
        [&](const QString& script) { return evaluate(*view, script, QWebEngineScript::ApplicationWorld); });
}

// Beyond the probe's ways, the other ways to put a frame into a shadow root or a document started anew:
// each frame's window finds no peer-connection constructor.
TEST_F(BridgeWebViewTest, FramesPutIntoShadowRootsOrWrittenDocumentsFindNoPeerConnection) {
    auto view = showView();
    ASSERT_TRUE(waitUntilInteractive(*view));
    // Helpers for the cases below. A closed shadow root is reachable only through the value
    // attachShadow returns, so closedRoot hands that on. found gives the type of the constructor
    // as a word: "undefined" when the frame's window has none, "function" when it has one.
    evaluate(*view, QStringLiteral(R"js(
window.closedRoot = () =>
  document.body.appendChild(document.createElement("div")).attachShadow({ mode: "closed" });
window.childDocument = () => document.body.appendChild(document.createElement("iframe")).contentDocument;
window.found = (frame) => typeof frame.contentWindow.RTCPeerConnection;
true)js"));
    // Each case is the body of a function that ends by returning what found gives. The frames come
    // into being by parsing, by insertion, through a range or through document.write, as each way
    // could escape a guard that watches only one of the others.
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"the markup of a shadow root", R"js(
const root = closedRoot();
root.innerHTML = "<div><iframe></iframe></div>";
return found(root.querySelector("iframe"));)js"},
        {"a shadow root whose host joins the page later", R"js(
const host = document.createElement("div");
const frame = host.attachShadow({ mode: "closed" }).appendChild(document.createElement("iframe"));
document.body.append(host);
return found(frame);)js"},
        {"a shadow root in a shadow root", R"js(
const inner = closedRoot().appendChild(document.createElement("div")).attachShadow({ mode: "open" });
return found(inner.appendChild(document.createElement("iframe")));)js"},
        {"beside a text in a shadow root", R"js(
const frame = document.createElement("iframe");
closedRoot().appendChild(document.createTextNode("x")).after(frame);
return found(frame);)js"},
        {"a range in a shadow root", R"js(
const range = document.createRange();
range.selectNodeContents(closedRoot().appendChild(document.createElement("div")));
const frame = document.createElement("iframe");
range.insertNode(frame);
return found(frame);)js"},
        {"a shadow root in a child frame", R"js(
const child = childDocument();
const root = child.body.appendChild(child.createElement("div")).attachShadow({ mode: "closed" });
return found(root.appendChild(child.createElement("iframe")));)js"},
        {"a document opened anew", R"js(
const child = childDocument();
child.open();
const frame = child.appendChild(child.createElement("html")).appendChild(child.createElement("iframe"));
child.close();
return found(frame);)js"},
        {"written twice", R"js(
const child = childDocument();
child.write("<p>first</p>");
child.write('<iframe id="second"></iframe>');
return found(child.getElementById("second"));)js"},
    };
    // Each script makes one frame in its own way and gives what the frame's window found.
    for (const auto& c : cases) {
        // The wrapping function makes return possible and keeps names such as root, frame and
        // child apart, as several cases declare the same ones in one page.
        const QString found =
            evaluate(*view, QStringLiteral("(() => {%1})()").arg(QString::fromUtf8(c.script))).toString();
        // A script that failed before it had made its frame would not give this word either, so
        // such a case fails here instead of passing unnoticed.
        EXPECT_EQ(found.toStdString(), "undefined") << c.name;
    }
}

// Checks the two places a transcript can be in when its layout changes. At the bottom it has to
// stay at the bottom; scrolled up, the row being read has to stay at its height. Both are tested
// with changes of width and with zoom steps that follow each other without a pause.
TEST_F(BridgeWebViewTest, TheTranscriptKeepsItsPlaceAcrossResizesAndZoomBursts) {
    // Each row has 400 times "word ", about 2,000 characters, so it wraps over many lines and its
    // height changes with the width. With 120 rows the transcript is as long as the page draws at
    // first, so no older rows join and disturb the measuring.
    QList<BridgeConversationEntry> rows;
    for (int i = 0; i < 120; ++i)
        rows.append(
            entry(QStringLiteral("entry %1 ").arg(i) + QString(400, QLatin1Char('w')).replace("w", "word ")));
    auto view = showView();
    bridge.publish(snapshotOf(rows));
    ASSERT_TRUE(waitUntilInteractive(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawnEntries(*view) == 120; }, otherProcessWait));
    // The distance from the bottom: with a content height of 9,000, a visible height of 500 and a
    // scroll position of 8,500 it is 0. One pixel is allowed, as the scroll position may be a
    // fraction.
    const QString gap = QStringLiteral("(() => { const m = document.getElementById('messages'); return "
                                       "m.scrollHeight - m.clientHeight - m.scrollTop; })()");
    ASSERT_TRUE(QTest::qWaitFor([&] { return evaluate(*view, gap).toDouble() <= 1; }, otherProcessWait));

    // Narrower (the inspector opens), wider again, and five zoom steps in a row. A busy machine may take
    // a few frames; a transcript that lost its place never comes back.
    const auto atBottom = [&] { return evaluate(*view, gap).toDouble() <= 1; };
    // In the narrower view the rows wrap onto more lines and the content grows; with the old
    // scroll position the end would drop out of sight unless the page scrolled after it.
    view->resize(560, 600);
    EXPECT_TRUE(QTest::qWaitFor(atBottom, otherProcessWait)) << evaluate(*view, gap).toDouble();
    view->resize(1080, 600);
    EXPECT_TRUE(QTest::qWaitFor(atBottom, otherProcessWait)) << evaluate(*view, gap).toDouble();
    // The scales 1.04, 1.08, 1.12, 1.16 and 1.20 are set without waiting in between, so a new step
    // may come while the page is still busy with the one before.
    for (int i = 0; i < 5; ++i)
        view->setViewScale(1.0 + 0.04 * (i + 1));
    EXPECT_TRUE(QTest::qWaitFor(atBottom, otherProcessWait)) << evaluate(*view, gap).toDouble();

    // Scrolled up by the user, the row being read stays where it is.
    evaluate(*view, QStringLiteral(R"js(
(() => {
  const m = document.getElementById('messages');
  m.dispatchEvent(new WheelEvent('wheel', { deltaY: -400 }));
  m.scrollTop = m.scrollHeight / 2;
})())js"));
    // The user's scroll has come to rest.
    holdStill([&] { return evaluate(*view, "document.getElementById('messages').scrollTop").toDouble(); },
              std::chrono::milliseconds(150));
    // Finds the first row that reaches more than a pixel below the top edge and gives its distance
    // from that edge. The first call keeps the row in window.reading and later calls measure that
    // same row, even if another one has come to the top.
    const QString readingTop = QStringLiteral(R"js(
(() => {
  const m = document.getElementById('messages');
  const top = m.getBoundingClientRect().top;
  const row = [...m.children].find((n) => n.getBoundingClientRect().bottom > top + 1);
  window.reading = window.reading || row;
  return window.reading.getBoundingClientRect().top - top;
})())js");
    // This first call chooses the row, so it has to come after the scroll has come to rest and
    // before the layout changes.
    const double offset = evaluate(*view, readingTop).toDouble();
    // The reader is far from the bottom here. Without this, a transcript that simply stuck to the
    // bottom could pass for one that keeps its place.
    EXPECT_GT(evaluate(*view, gap).toDouble(), 1000);
    // The distance may differ by 2 pixels from the first one, in either direction.
    const auto stillReading = [&] {
        return std::abs(evaluate(*view, readingTop).toDouble() - offset) <= 2.0;
    };
    view->resize(700, 600);
    EXPECT_TRUE(QTest::qWaitFor(stillReading, otherProcessWait))
        << evaluate(*view, readingTop).toDouble() << " " << offset;
    // Larger and at once smaller again, so the page has to hold on to the row across two layouts
    // and not only after the last.
    view->setViewScale(1.2);
    view->setViewScale(0.9);
    EXPECT_TRUE(QTest::qWaitFor(stillReading, otherProcessWait))
        << evaluate(*view, readingTop).toDouble() << " " << offset;
    // The resize and the zoom steps must not have sent the reader to the bottom, which only the
    // tests in the first half ask for.
    EXPECT_GT(evaluate(*view, gap).toDouble(), 1000);
}

} // namespace
} // namespace corvane::test
