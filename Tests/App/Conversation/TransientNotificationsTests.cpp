/*
 * Feeds surface events into a conversation controller and checks which of them become short-lived
 * notices, what text these show and when they leave. Time moves only when a test advances the
 * harness clock, so limits can be checked to a hundredth of a second. An event passes through the
 * controller, which updates its list of shown notices, and the harness counts the snapshots sent
 * out. Tests therefore check the list and the count together, since a change that sends too many
 * snapshots would leave the list looking right. The last case skips the controller and puts the
 * classifying question directly.
 */
#include "ConversationFakes.h"

#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;

// With `replace` set, each event carries the same key, so a later one supersedes an earlier one
// still being gathered; without it, gathered texts are joined line by line.
BridgeSurfaceEvent status(const QString& text, bool replace = false) {
    BridgeSurfaceEvent made;
    made.origin = BridgeSurfaceEvent::Origin::provider;
    made.kind = Kind::statusUpdate;
    made.message.text = text;
    if (replace)
        made.presentation = BridgeSurfaceEvent::Presentation::replace("status-update");
    return made;
}

// The harness is a member, so each test starts with its own controller, clock and snapshot count,
// and it is destroyed before the isolated environment of the base class.
class TransientNotificationsTest : public IsolatedTest {
protected:
    const QList<TransientNotifications::Notification>& shown() const {
        return harness.controller.transientNotifications();
    }
    ControllerHarness harness;
};

TEST_F(TransientNotificationsTest, LinesInQuickSuccessionAreGatheredUnderTheShownNoticesID) {
    harness.controller.handleSurfaceEvent(status("one"));
    ASSERT_EQ(shown().size(), 1);
    // Copied, not referenced: the list behind shown() changes as the clock advances, and the ID is
    // compared after that.
    const QUuid id = shown()[0].id;
    EXPECT_EQ(shown()[0].text, "one");
    EXPECT_EQ(harness.snapshots, 1);

    harness.clock.advanceTo(0.5);
    harness.controller.handleSurfaceEvent(status("two"));
    harness.clock.advanceTo(1.0);
    harness.controller.handleSurfaceEvent(status("three"));
    EXPECT_EQ(shown()[0].text, "one");
    EXPECT_EQ(harness.snapshots, 1) << "gathering sends nothing";

    // The wait runs two seconds from the first gathered line, not from the latest: "two" came at
    // 0.5, so both are due at 2.5, and "three" at 1.0 does not push that back.
    harness.clock.advanceTo(2.49);
    EXPECT_EQ(shown()[0].text, "one");
    harness.clock.advanceTo(2.5);
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0].text, "two\nthree");
    EXPECT_EQ(shown()[0].id, id);
    EXPECT_EQ(harness.snapshots, 2);
    EXPECT_TRUE(harness.controller.entries().isEmpty()) << "notices never become rows";

    // Shown at 2.5: still there at exactly 5.0 s of age, gone at the next poll.
    harness.clock.advanceTo(7.5);
    EXPECT_EQ(shown().size(), 1);
    harness.clock.advanceTo(8.0);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(harness.snapshots, 3);
}

// An agent's word that it is working goes in the snapshot that shows its answer (it stayed its five
// seconds, four after the answer), whether on display or gathered to come; the bridge's own notice keeps
// its time, and so does the status of a run that has not answered.
TEST_F(TransientNotificationsTest, AnAgentsWorkingStatusGoesWithItsAnswerAndOtherNoticesStay) {
    const auto answer = [](const QString& text, Kind kind) {
        BridgeSurfaceEvent made;
        made.origin = BridgeSurfaceEvent::Origin::provider;
        made.kind = kind;
        made.message.text = text;
        return made;
    };
    harness.controller.handleSurfaceEvent(status("Mine is working...", true));
    ASSERT_EQ(shown().size(), 1);
    harness.clock.advanceTo(0.6);
    // Counted after the clock has moved, so only what the answer itself sends is measured.
    const int before = harness.snapshots;
    harness.controller.handleSurfaceEvent(answer("Done.", Kind::finalResponse));
    EXPECT_TRUE(shown().isEmpty()) << "the status outlived the answer";
    EXPECT_EQ(harness.snapshots, before + 1) << "one snapshot shows the answer without the status";

    harness.clock.advanceTo(3.0);
    harness.controller.handleSurfaceEvent(status("Mine is working...", true));
    // The second status comes half a second after the first, so it is held back until 5.5. Looking
    // at 6.0 is past that moment but before the first status would expire by age at 8.0, so an
    // empty list shows that both were dropped.
    harness.clock.advanceTo(3.5);
    harness.controller.handleSurfaceEvent(status("Mine is still working...", true));
    harness.controller.handleSurfaceEvent(answer("The usage limit is reached.", Kind::usageLimit));
    harness.clock.advanceTo(6.0);
    EXPECT_TRUE(shown().isEmpty()) << "a gathered status came after the limit";

    BridgeSurfaceEvent started = status("Bridge started");
    started.origin = BridgeSurfaceEvent::Origin::app;
    harness.controller.handleSurfaceEvent(started);
    harness.controller.handleSurfaceEvent(answer("Done again.", Kind::finalResponse));
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0].text, "Bridge started");
}

TEST_F(TransientNotificationsTest, ReplacedLinesLongTextsAndBlankTexts) {
    harness.controller.handleSurfaceEvent(status("first"));
    harness.clock.advanceTo(0.2);
    for (const char* text : {"a", "b", "c"})
        harness.controller.handleSurfaceEvent(status(text, true));
    // Gathering began at 0.2, so the result is due at 2.2; of the three only "c" is left.
    harness.clock.advanceTo(2.2);
    EXPECT_EQ(shown()[0].text, "c");

    QStringList twenty;
    for (int i = 1; i <= 20; ++i)
        twenty << QString::number(i);
    // By now "c" has expired, so the next text is shown at once instead of being gathered.
    harness.clock.advanceTo(10);
    harness.controller.handleSurfaceEvent(status(twenty.join("\r\n")));
    // A long text keeps its last twelve lines: mid(8) drops 1 to 8 and leaves 9 to 20, with the
    // CRLF breaks turned into plain newlines.
    EXPECT_EQ(shown()[0].text, twenty.mid(8).join('\n'));

    // Taken before the clock moves: the card shown at 10 expires on the way to 20 and accounts for
    // the one snapshot, so the blank text must add none.
    const int before = harness.snapshots;
    harness.clock.advanceTo(20);
    harness.controller.handleSurfaceEvent(status("  \n\t "));
    EXPECT_EQ(harness.snapshots, before + 1) << "only the expiry before it";
    EXPECT_TRUE(shown().isEmpty());
}

// A tool's result, fenced for the chat, is a card of plain lines: its header and its output.
TEST_F(TransientNotificationsTest, AToolResultsFencesAreNoLinesOfTheCard) {
    // Only the fence lines go; the single backticks around "quoted" belong to the output and stay.
    BridgeSurfaceEvent result = status(QString::fromUtf8("↳ Read content\n```text\nfirst\n`quoted`\n```"));
    result.kind = Kind::workInfo;
    harness.controller.handleSurfaceEvent(result);
    ASSERT_EQ(shown().size(), 1);
    EXPECT_EQ(shown()[0].text, QString::fromUtf8("↳ Read content\nfirst\n`quoted`"));
    EXPECT_EQ(shown()[0].kind, Kind::workInfo);
}

// The kind alone does not decide. Buttons keep an error from being a notice, and an assistant
// message first reported as a status still counts as one, while a question with that same original
// kind does not. Each row must hold for both origins.
TEST_F(TransientNotificationsTest, WhatCountsAsANotice) {
    struct Case {
        const char* name;
        Kind kind;
        bool keyboard;
        std::optional<Kind> originalKind;
        bool notice;
    };
    const QList<Case> cases{
        {"error without buttons", Kind::error, false, {}, true},
        {"error with buttons", Kind::error, true, {}, false},
        {"work info", Kind::workInfo, false, {}, true},
        {"answer first reported as status", Kind::assistantMessage, false, Kind::statusUpdate, true},
        {"question", Kind::userActionRequired, false, Kind::statusUpdate, false},
        {"answer", Kind::finalResponse, false, {}, false},
    };
    for (const auto& each : cases) {
        for (auto origin : {BridgeSurfaceEvent::Origin::telegram, BridgeSurfaceEvent::Origin::provider}) {
            BridgeSurfaceEvent made;
            made.origin = origin;
            made.kind = each.kind;
            made.originalKind = each.originalKind;
            if (each.keyboard)
                made.message.keyboard = BridgeSurfaceKeyboard{{{BridgeSurfaceButton{"OK", "ok", {}, {}}}}};
            EXPECT_EQ(TransientNotifications::isTransientNotificationEvent(made), each.notice) << each.name;
        }
    }
}

} // namespace
} // namespace corvane::test
