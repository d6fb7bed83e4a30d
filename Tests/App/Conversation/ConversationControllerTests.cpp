/*
 * Feeds hand-made surface events to a BridgeConversationController and checks the rows, activity
 * state, snapshots and page updates that come out. The helpers at the top build events from an
 * origin, a kind, a text and a replacement key, and the fixture supplies a controller over fake
 * collaborators. Within a test the order of events carries the meaning: a prompt opens a turn,
 * progress rows come and go under replacement keys, and an answer settles them. Tests that loop
 * over cases or fronts build fresh state for each one, so rows cannot leak from one to the next.
 */
#include "ConversationFakes.h"

#include "Conversation/ConversationRows.h"

#include "Support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvane::test {
namespace {

using Kind = BridgeSurfaceEvent::Kind;
using Origin = BridgeSurfaceEvent::Origin;
using State = BridgeConversationActivityState;

// A fresh UUID per call keeps two events with the same text distinct. Only a given key changes the
// presentation to a replacing one; without it the default presentation stays.
BridgeSurfaceEvent event(Origin origin, Kind kind, const QString& text,
                         std::optional<QString> key = std::nullopt) {
    BridgeSurfaceEvent made;
    made.id = QUuid::createUuid();
    made.origin = origin;
    made.kind = kind;
    made.message.text = text;
    if (key)
        made.presentation = BridgeSurfaceEvent::Presentation::replace(*key);
    return made;
}

BridgeSurfaceEvent agent(Kind kind, const QString& text, std::optional<QString> key = std::nullopt) {
    return event(Origin::provider, kind, text, std::move(key));
}

// A note a classifier made of the agent's words, which its stream gave as `original`.
BridgeSurfaceEvent classified(Kind kind, const QString& text, Kind original = Kind::assistantMessage) {
    // `kind` is what the classifier decided and `originalKind` what the stream said. The tests
    // need both, because a limit the stream itself reported outlives an ordinary answer that
    // repeats it, while a classifier's guess does not.
    BridgeSurfaceEvent made = agent(kind, text);
    made.originalKind = original;
    return made;
}

// The path is part of the key, so a second change to the same file replaces its row, while a
// change to another path would get a row of its own.
BridgeSurfaceEvent fileChange(const QString& path, qint64 additions) {
    BridgeSurfaceEvent made = agent(Kind::workInfo, "Edited " + path, "file-change:" + path);
    made.message.fileChange = BridgeFileChangeSummary::reported(path, path, additions, 0, "+x");
    return made;
}

// A control event with empty text: it moves the working flag and adds no row to the conversation.
BridgeSurfaceEvent working(Origin origin, bool flag) {
    BridgeSurfaceEvent made = event(origin, Kind::generic, "");
    made.control = BridgeSurfaceEvent::Control{flag};
    return made;
}

BridgeSurfaceKeyboard oneButton() {
    return BridgeSurfaceKeyboard{
        {{BridgeSurfaceButton{"OK", "ok:1", BridgeSurfaceButton::Role::regular, {}}}}};
}

// The buttons of a usage limit's recovery offer.
BridgeSurfaceKeyboard recoveryButtons() {
    using Role = BridgeSurfaceButton::Role;
    // These ids begin with `limit:`, where oneButton uses `ok:1`. The table of answers below
    // expects a card with this keyboard to settle reported limits and a question with the other
    // one to leave them standing.
    return BridgeSurfaceKeyboard{
        {{BridgeSurfaceButton{"Remind", "limit:remind:0a1b2c3d", Role::regular, {}}},
         {BridgeSurfaceButton{"Close", "limit:dismiss:0a1b2c3d", Role::cancel, {}}}}};
}

// Keeps row order, so one comparison against a list checks the count, the order and the wording of
// the rows together.
QStringList texts(const BridgeConversationController& controller) {
    QStringList all;
    for (const auto& entry : controller.entries())
        all << entry.text;
    return all;
}

class ConversationControllerTest : public IsolatedTest {
protected:
    // Must stay declared before the reference below, which is bound to the harness's controller
    // during construction.
    ControllerHarness harness;
    BridgeConversationController& controller = harness.controller;
};

TEST_F(ConversationControllerTest, StreamingBecomesOneRowThatTheFinalAnswerMakesPermanent) {
    controller.handleSurfaceEvent(event(Origin::app, Kind::promptSubmitted, "fix it"));
    controller.handleSurfaceEvent(agent(Kind::streamingResponse, "Wor", "provider-progress"));
    // A copy, not a reference: the following events rewrite this row, and the old id and time are
    // needed for the comparison.
    const BridgeConversationEntry first = controller.entries().last();
    controller.handleSurfaceEvent(agent(Kind::streamingResponse, "Working", "provider-progress"));
    BridgeSurfaceEvent third = agent(Kind::streamingResponse, "Working on it", "provider-progress");
    third.message.workProfileID = "developer";
    controller.handleSurfaceEvent(third);

    // The prompt and one streaming row: three pieces under one key must not add up to three rows.
    // An ASSERT, because the lines after it read the last row.
    ASSERT_EQ(controller.entries().size(), 2);
    const BridgeConversationEntry streamed = controller.entries().last();
    EXPECT_EQ(streamed.id, first.id);
    EXPECT_EQ(streamed.createdAt, first.createdAt);
    EXPECT_EQ(streamed.text, "Working on it");
    EXPECT_EQ(streamed.eventReplacementKey, "provider-progress");

    // The answer carries no replacement key, yet it must still find the streaming row and take
    // over its id and creation time.
    BridgeSurfaceEvent final = agent(Kind::finalResponse, "Working on it. Done.");
    final.message.workProfileID = "developer";
    controller.handleSurfaceEvent(final);
    ASSERT_EQ(controller.entries().size(), 2);
    const BridgeConversationEntry answer = controller.entries().last();
    EXPECT_EQ(answer.id, first.id);
    EXPECT_EQ(answer.createdAt, first.createdAt);
    EXPECT_EQ(answer.text, "Working on it. Done.");
    EXPECT_EQ(answer.kind, Kind::finalResponse);
    // Losing the key is what makes the row permanent: a later piece streamed under
    // `provider-progress` can no longer match and overwrite it.
    EXPECT_FALSE(answer.eventReplacementKey);
    EXPECT_EQ(answer.workProfileID, "developer") << "the answer keeps the profile its run worked under";

    // Without a streaming row the answer is a new row at the end.
    controller.handleSurfaceEvent(agent(Kind::finalResponse, "Second answer"));
    // The first answer already used up the streaming row, so the second one finds none to take
    // over and must not overwrite the first.
    EXPECT_EQ(texts(controller), (QStringList{"fix it", "Working on it. Done.", "Second answer"}));
}

TEST_F(ConversationControllerTest, ChangedFilesStayAboveTheStatusRowUntilTheTurnEndsOrTheNextPrompt) {
    BridgeSurfaceEvent status = agent(Kind::statusUpdate, "Thinking", "status-update");
    status.message.keyboard = oneButton(); // not a notice
    controller.handleSurfaceEvent(status);
    controller.handleSurfaceEvent(fileChange("a.swift", 1));
    // Same path, same key: the row is updated from 1 addition to 3 instead of a second row
    // appearing.
    controller.handleSurfaceEvent(fileChange("a.swift", 3));
    ASSERT_EQ(controller.entries().size(), 2);
    // The file row comes first although the status arrived before it; the status row is kept at
    // the bottom.
    EXPECT_EQ(controller.entries()[0].eventReplacementKey, "file-change:a.swift");
    EXPECT_EQ(controller.entries()[0].fileChange->additions, 3);
    EXPECT_EQ(controller.entries()[1].eventReplacementKey, "status-update");
    // Two events for one file leave one key in the set, since it tracks keys and not events.
    EXPECT_EQ(controller.activeProviderFileChangeKeys(), QSet<QString>{"file-change:a.swift"});

    // The answer ends the turn: the status goes, the file row stays as a permanent row.
    controller.handleSurfaceEvent(agent(Kind::finalResponse, "Done"));
    ASSERT_EQ(texts(controller), (QStringList{"Edited a.swift", "Done"}));
    // Without its key the file row no longer belongs to a running turn, which is why the next
    // prompt leaves it alone.
    EXPECT_FALSE(controller.entries()[0].eventReplacementKey);
    EXPECT_TRUE(controller.activeProviderFileChangeKeys().isEmpty());

    // A new prompt before the answer takes the unfinished turn's rows away.
    controller.handleSurfaceEvent(fileChange("b.swift", 2));
    controller.handleSurfaceEvent(event(Origin::app, Kind::promptSubmitted, "again"));
    // `b.swift` vanishes because no answer came to make its row permanent, while `a.swift`
    // survives from the turn that was answered.
    EXPECT_EQ(texts(controller), (QStringList{"Edited a.swift", "Done", "again"}));
}

TEST_F(ConversationControllerTest, WhatTheFinalAnswerRepeatsOfTheAgentsOutputVanishes) {
    // The double space and the line break differ from the answer's `First step\r\ndone.`, so the
    // match has to ignore how whitespace is written.
    controller.handleSurfaceEvent(agent(Kind::assistantMessage, "First  step\ndone."));
    // The answer does not contain this text, so the row must survive; it guards against clearing
    // the agent's messages wholesale.
    controller.handleSurfaceEvent(agent(Kind::assistantMessage, "An aside."));
    // What a classifier took the agent's words for.
    controller.handleSurfaceEvent(classified(Kind::userActionRequired, "[Plan]\n- one\n- two"));
    controller.handleSurfaceEvent(classified(Kind::usageLimit, "Then the rest."));
    // A row with buttons is more than its text.
    BridgeSurfaceEvent asking = agent(Kind::userActionRequired, "Allow?");
    // The answer does repeat `Allow?` as a line of its own, but dropping the row would also drop
    // the button the user still has to press.
    asking.message.keyboard = oneButton();
    controller.handleSurfaceEvent(asking);
    // Repeats the three plain notes with other spacing and line endings, and `Allow?` as well. Of
    // the five earlier rows only the aside and the question with its button remain, followed by
    // the answer.
    const QString answer = "First step\r\ndone.\n\n[Plan]\n- one\n-  two\nAllow?\n\nThen the rest.";
    controller.handleSurfaceEvent(agent(Kind::finalResponse, answer));
    EXPECT_EQ(texts(controller), (QStringList{"An aside.", "Allow?", answer}));
}

// An answer takes the place of a note only where it repeats the note whole (the same words, or whole lines
// of it), never for a word or a phrase the two share, and never that of an error or a limit the agent's
// stream reported as such; buttons under the answer change none of it. An answer that tells a usage limit
// (the recovery offer with its buttons, or the limit's text alone) tells every limit reported in its turn,
// whatever their words, and takes their place and that of an error it repeats whole; an error it does not
// repeat stays.
TEST_F(ConversationControllerTest, AnAnswerTakesThePlaceOnlyOfTheAgentsNotesItRepeatsWhole) {
    // Holds a limit notice together with ordinary report text, so the same string can serve as a
    // classifier's limit and as the opening of the recovery offer.
    const QString limit = "You have hit your usage limit; it resets at 11:58 pm. Before that I finished the "
                          "change: the config loader now reads the new key.";
    const QString offer = limit + "\n\n복구 예상 시간: 23:58\n원하는 동작을 선택하세요.";
    // Its kind is userActionRequired, not usageLimit, so the kind alone does not say that this
    // answer tells a limit.
    BridgeSurfaceEvent recoveryCard = event(Origin::app, Kind::userActionRequired, offer, "interaction:1");
    recoveryCard.message.keyboard = recoveryButtons();
    // Differs from the app's card in its origin alone, so the chat case shows that the front plays
    // no part in recognising an offer.
    BridgeSurfaceEvent chatCard = recoveryCard;
    chatCard.origin = Origin::telegram;
    // Has the same origin and kind as the recovery card, but another text and another keyboard:
    // the counter-example, which must not clear a reported limit.
    BridgeSurfaceEvent question = event(Origin::app, Kind::userActionRequired, "Pick one", "interaction:2");
    question.message.keyboard = oneButton();
    const QString reportedLimit = "Codex usage limit reached: rate_limit_reached";
    // `Error`, `Limit` and `test` occur inside `Errors`, `Limits` and `tests`, and `the latest
    // tests pass.` is only part of the line. A plain substring search would wrongly remove the
    // notes of the first two cases.
    const QString sharesWords = "No Errors found; the latest tests pass. Limits were not touched.";
    // The note `Step one.\n\nStep  two.` still matches here, although the answer has one line
    // break and one space where the note has two. `Done.` matches as a whole line.
    const QString paragraphs = "Looked at it.\n\nStep one.\nStep two.\n\nDone.";
    struct Case {
        const char* name;
        QList<BridgeSurfaceEvent> notes;
        BridgeSurfaceEvent answer;
        // The rows after the prompt, in order; the loop puts the prompt `go` in front before
        // comparing.
        QStringList expected;
    };
    // The cases work in pairs. `Codex command failed: exit 1` stays when an error answer repeats
    // it, since that answer tells no limit, but goes when a usageLimit answer repeats it. Likewise
    // the limit reported as `rate_limit_reached` goes under a recovery offer that never uses those
    // words, and stays under a plain question.
    const QList<Case> cases{
        {"words shared with notes and the bridge's reports",
         {agent(Kind::error, "Error"), agent(Kind::usageLimit, "Limit"),
          agent(Kind::assistantMessage, "test")},
         agent(Kind::finalResponse, sharesWords),
         {"Error", "Limit", "test", sharesWords}},
        {"a part of a line",
         {agent(Kind::assistantMessage, "the latest tests pass."), classified(Kind::usageLimit, "Limits")},
         event(Origin::app, Kind::finalResponse, sharesWords),
         {"the latest tests pass.", "Limits", sharesWords}},
        {"whole lines and paragraphs",
         {agent(Kind::assistantMessage, "Step one.\n\nStep  two."), agent(Kind::assistantMessage, "Done.")},
         agent(Kind::finalResponse, paragraphs),
         {paragraphs}},
        {"the bridge's own error repeated whole by an answer that tells no limit",
         {agent(Kind::error, "Codex command failed: exit 1")},
         event(Origin::app, Kind::error, "Codex command failed: exit 1\nSee the log."),
         {"Codex command failed: exit 1", "Codex command failed: exit 1\nSee the log."}},
        {"the bridge's own error and limit repeated whole by the limit's text",
         {agent(Kind::error, "Codex command failed: exit 1"), agent(Kind::usageLimit, "Usage limit reached."),
          classified(Kind::assistantMessage, "Usage limit reached.", Kind::usageLimit)},
         event(Origin::app, Kind::usageLimit, "Codex command failed: exit 1\nUsage limit reached."),
         {"Codex command failed: exit 1\nUsage limit reached."}},
        {"a classifier's limit and a reported one in other words, answered with the recovery offer",
         {classified(Kind::usageLimit, limit), agent(Kind::usageLimit, reportedLimit),
          agent(Kind::error, "Sandbox refused the write.")},
         recoveryCard,
         {"Sandbox refused the write.", offer}},
        {"a reported limit, answered with the chat's recovery offer",
         {agent(Kind::usageLimit, reportedLimit)},
         chatCard,
         {offer}},
        {"a reported limit, answered with a question's buttons",
         {agent(Kind::usageLimit, reportedLimit)},
         question,
         {reportedLimit, "Pick one"}},
    };
    for (const auto& each : cases) {
        // The rows themselves: the window shows an error without buttons as a notice, not as a row.
        ConversationRows rows;
        // Opens the turn the notes belong to; an answer that tells a limit clears the limits
        // reported in its own turn.
        rows.takeEvent(event(Origin::app, Kind::promptSubmitted, "go"));
        for (const auto& note : each.notes)
            rows.takeEvent(note);
        rows.takeEvent(each.answer);
        QStringList shown;
        for (const auto& entry : rows.entries())
            shown << entry.text;
        // An EXPECT with the case name, so one wrong case is named and the remaining ones still
        // run.
        EXPECT_EQ(shown, QStringList{"go"} + each.expected) << each.name;
    }
}

// The answer that ends a turn takes the place of the agent's message it repeats, whichever front the prompt
// came from; an earlier turn's messages are not the answer's to take.
TEST_F(ConversationControllerTest, AnAnswerFromAnyFrontTakesThePlaceOfTheAgentMessageOfItsTurn) {
    // The chat's answer comes as a generic event, not as a finalResponse, so the rule cannot rest
    // on that one kind.
    const QList<std::pair<Origin, Kind>> answers{{Origin::provider, Kind::finalResponse},
                                                 {Origin::app, Kind::finalResponse},
                                                 {Origin::telegram, Kind::generic}};
    for (const auto& [origin, kind] : answers) {
        ControllerHarness fresh;
        BridgeConversationController& rows = fresh.controller;
        // Where the provider answers, the prompt still has to come from a user's front, and the
        // app stands in for it.
        rows.handleSurfaceEvent(
            event(origin == Origin::provider ? Origin::app : origin, Kind::promptSubmitted, "look"));
        rows.handleSurfaceEvent(agent(Kind::assistantMessage, "Let me check."));
        rows.handleSurfaceEvent(event(origin, kind, "Found it."));
        rows.handleSurfaceEvent(
            event(origin == Origin::provider ? Origin::app : origin, Kind::promptSubmitted, "again"));
        rows.handleSurfaceEvent(agent(Kind::assistantMessage, "Hello  from\nthe agent."));
        // Repeats a message of the first turn as well as one of the second. Only the second turn's
        // `Hello  from\nthe agent.` may go; the earlier `Let me check.` must stay in its place
        // above.
        rows.handleSurfaceEvent(event(origin, kind, "Let me check.\n\nHello from\nthe  agent."));
        EXPECT_EQ(texts(rows), (QStringList{"look", "Let me check.", "Found it.", "again",
                                            "Let me check.\n\nHello from\nthe  agent."}))
            << toString(origin).toStdString() << " " << toString(kind).toStdString();
    }
}

TEST_F(ConversationControllerTest, AgentEventOutcomes) {
    struct Case {
        const char* name;
        BridgeSurfaceEvent event;
        std::optional<QString> expectedKey; // of the last row; none for a permanent row
    };
    // This event and the next share kind, origin and button and differ only in wording. `Modified
    // x.c` must become a permanent row, while `Looking around` lands in the replaceable status
    // row.
    BridgeSurfaceEvent modified = agent(Kind::workInfo, "Modified x.c");
    modified.message.keyboard = oneButton();
    BridgeSurfaceEvent otherInfo = agent(Kind::workInfo, "Looking around");
    otherInfo.message.keyboard = oneButton();
    BridgeSurfaceEvent question = agent(Kind::userActionRequired, "Allow?", "interaction:7");
    question.message.keyboard = oneButton();
    // The last case sends `custom-key` but expects `status-update`: a generic agent event does not
    // keep its own key, whereas a question does, so that it can be updated later.
    const QList<Case> cases{
        {"edit summary with buttons", modified, std::nullopt},
        {"other work info with buttons", otherInfo, QString("status-update")},
        {"question under its own key", question, QString("interaction:7")},
        {"generic replaced lands in the status row", agent(Kind::generic, "tick", "custom-key"),
         QString("status-update")},
    };
    for (const auto& each : cases) {
        ControllerHarness fresh;
        fresh.controller.handleSurfaceEvent(each.event);
        // Guards the call to last() below, which needs a row to exist.
        ASSERT_EQ(fresh.controller.entries().size(), 1) << each.name;
        EXPECT_EQ(fresh.controller.entries().last().eventReplacementKey, each.expectedKey) << each.name;
    }
}

// An agent's question whose run ended unanswered is closed in place: the card keeps its row, its text says
// so and its buttons are gone, whatever came after it.
TEST_F(ConversationControllerTest, AQuestionClosedWithItsRunKeepsItsRowWithoutButtons) {
    BridgeSurfaceEvent question = agent(Kind::userActionRequired, "Allow make install?", "interaction:9");
    question.message.keyboard = oneButton();
    controller.handleSurfaceEvent(working(Origin::app, true));
    controller.handleSurfaceEvent(question);
    // The card is remembered by id, because a later message takes the last position and the card's
    // text is about to change.
    const QUuid card = controller.entries().last().id;
    controller.handleSurfaceEvent(agent(Kind::assistantMessage, "Meanwhile the tests pass."));
    controller.handleSurfaceEvent(agent(Kind::error, "Claude exited with status 137."));
    controller.handleSurfaceEvent(working(Origin::app, false));

    // Arrives after the run has stopped and carries no keyboard. The shared key `interaction:9` is
    // its only link to the open card.
    controller.handleSurfaceEvent(agent(Kind::userActionRequired,
                                        "Allow make install?\n\nClosed without an answer: its run has ended.",
                                        "interaction:9"));
    const auto& rows = controller.entries();
    const auto closed =
        std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id == card; });
    // Must hold before the iterator is read below; on failure the message lists the rows that were
    // there.
    ASSERT_NE(closed, rows.end()) << texts(controller).join(" | ").toStdString();
    EXPECT_TRUE(closed->text.endsWith("Closed without an answer: its run has ended."));
    // Accepts a row without a surface as well as a surface without a keyboard, as either way no
    // button is left to press.
    EXPECT_FALSE(closed->surface && closed->surface->keyboard);
    EXPECT_EQ(closed->origin, Origin::provider);
    // Exactly one match proves that the card was replaced and that no closing note was added
    // beside it.
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const auto& row) { return row.text.contains("Allow make install?"); }),
              1);
    // The agent's error had no buttons and left no row, so the message before it is still last. It
    // also shows that the closed card did not move down.
    EXPECT_EQ(rows.last().text, "Meanwhile the tests pass.") << texts(controller).join(" | ").toStdString();
}

TEST_F(ConversationControllerTest, AppWorkInfoWithButtonsGoesAboveTheStreamingRow) {
    controller.handleSurfaceEvent(agent(Kind::streamingResponse, "partial", "provider-progress"));
    BridgeSurfaceEvent info = event(Origin::app, Kind::workInfo, "Pick one");
    // With a button the work info becomes a row to act on, placed above the streaming text so that
    // the text can go on growing at the bottom.
    info.message.keyboard = oneButton();
    controller.handleSurfaceEvent(info);
    EXPECT_EQ(texts(controller), (QStringList{"Pick one", "partial"}));

    BridgeSurfaceEvent keyed = event(Origin::app, Kind::generic, "panel", "panel-key");
    keyed.message.followUpTexts = {"one", "two"};
    controller.handleSurfaceEvent(keyed);
    // A keyed panel goes below the streaming row, unlike the work info, and its follow-ups `one`
    // and `two` get no rows. The unkeyed panel in the host key test does show its follow-up.
    EXPECT_EQ(texts(controller), (QStringList{"Pick one", "partial", "panel"}));
}

TEST_F(ConversationControllerTest, ActivityFollowsWorkingControlsScriptsAndAnswers) {
    // A Telegram event never changes the state or the flags.
    controller.setWorking(true);
    EXPECT_EQ(controller.activityState(), State::answering);
    // The three kinds that would end or suspend the app's own work if the chat's events were
    // allowed to count.
    for (Kind kind : {Kind::finalResponse, Kind::userActionRequired, Kind::error})
        controller.handleSurfaceEvent(event(Origin::telegram, kind, "from the chat"));
    EXPECT_EQ(controller.activityState(), State::answering);
    controller.setWorking(false);

    // A script asks while the composer waits for it.
    harness.runtime.mode = BridgeAppInputMode{BridgeAppInputMode::LocalizedKey{"web.inputMode.script"}};
    // The input mode has to be set first: waiting depends on the question together with a composer
    // that is in script mode.
    controller.handleSurfaceEvent(event(Origin::script, Kind::userActionRequired, "Name?"));
    EXPECT_EQ(controller.activityState(), State::waitingForInput);
    EXPECT_TRUE(controller.allowsInputWhileWorking());
    EXPECT_TRUE(controller.suppressesToolbarActivity());

    // An app working control keeps waitingForInput when set, ends it when cleared.
    controller.handleSurfaceEvent(working(Origin::app, true));
    // Setting the working flag must not wipe out the open question, or the user could no longer
    // answer the script while it runs.
    EXPECT_TRUE(controller.inputEventIsPending());
    EXPECT_EQ(controller.activityState(), State::waitingForInput);

    // An answer while the input mode lasts keeps waiting; once it is gone, the next ends it.
    controller.handleSurfaceEvent(agent(Kind::finalResponse, "partial answer"));
    EXPECT_EQ(controller.activityState(), State::waitingForInput);
    harness.runtime.mode.reset();
    // No new answer kind is needed here: with the input mode gone, a generic script event is
    // enough to bring the state back to idle.
    controller.handleSurfaceEvent(event(Origin::script, Kind::generic, "done"));
    EXPECT_EQ(controller.activityState(), State::idle);
    EXPECT_FALSE(controller.allowsInputWhileWorking());
    EXPECT_FALSE(controller.suppressesToolbarActivity());

    controller.handleSurfaceEvent(event(Origin::script, Kind::userActionRequired, "Again?"));
    // Clearing the flag is the second way out of a question, this time with no further output from
    // the script.
    controller.handleSurfaceEvent(working(Origin::app, false));
    EXPECT_EQ(controller.activityState(), State::idle);
    EXPECT_FALSE(controller.inputEventIsPending());
}

TEST_F(ConversationControllerTest, SnapshotsAndWhatSendsNone) {
    // One file stays pending in the runtime for the whole test, so an empty list in a later
    // snapshot can only mean that the controller held it back.
    harness.runtime.pending = {{QUuid::createUuid(), PendingAttachmentKind::file,
                                QUrl::fromLocalFile("/tmp/a.txt"), "a.txt", "text/plain", 3}};
    harness.runtime.agentName = QStringLiteral("OpenAI Compatible");
    harness.runtime.profileID = "reviewer";
    controller.publishSnapshot();
    ASSERT_EQ(harness.snapshots, 1);
    // Copied, because the next event publishes a newer snapshot.
    auto snapshot = *harness.bridge.latestSnapshot();
    EXPECT_EQ(snapshot.pendingAttachments.size(), 1);
    EXPECT_EQ(snapshot.activeProviderTitle, "OpenAI Compatible");
    EXPECT_EQ(snapshot.activeProfileTitle, "Reviewer");
    EXPECT_FALSE(snapshot.inputModeLabel);

    // While the window's input is handled the page is told of no pending files.
    controller.handleSurfaceEvent(working(Origin::app, true));
    EXPECT_EQ(harness.snapshots, 2);
    // The fake runtime reports that it is not working, so this flag has to come from the control
    // event the controller handled.
    EXPECT_TRUE(harness.bridge.latestSnapshot()->isWorking);
    EXPECT_TRUE(harness.bridge.latestSnapshot()->pendingAttachments.isEmpty());

    // A usage summary changes nothing and sends nothing.
    controller.handleSurfaceEvent(agent(Kind::usageSummary, "12k tokens"));
    // Still two, one from the explicit publish and one from the working control.
    EXPECT_EQ(harness.snapshots, 2);
    EXPECT_TRUE(controller.entries().isEmpty());
}

TEST_F(ConversationControllerTest, HostKeysErrorRowsOutcomesAndLabels) {
    BridgeSurfaceEvent panel = event(Origin::app, Kind::generic, "Projects");
    panel.message.keyboard = oneButton();
    // Gives the panel a second row, so the streaming row that follows sits at index 2 and not 1.
    panel.message.followUpTexts = {"more"};
    controller.handleSurfaceEvent(panel);
    controller.handleSurfaceEvent(agent(Kind::streamingResponse, "…", "provider-progress"));
    const auto permanent = controller.entries()[0];
    const auto temporary = controller.entries()[2];

    // A permanent row is addressed by its origin and its upper-case id without braces, a
    // replaceable one by its bare replacement key, and an unknown id by nothing.
    EXPECT_EQ(controller.actionHostKey(permanent.id),
              "app:" + permanent.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(controller.actionHostKey(temporary.id), "provider-progress");
    EXPECT_FALSE(controller.actionHostKey(QUuid::createUuid()));

    // The replacement keeps the tapped row's place, id, origin and time; its follow-ups go to the end;
    // the streaming row goes.
    BridgeSurfaceActionOutcome outcome;
    outcome.replacement = BridgeSurfaceMessage{.text = "Project selected", .followUpTexts = {"tail"}};
    outcome.appended = {BridgeSurfaceMessage{.text = "appended"}};
    controller.applyActionOutcome(outcome, permanent.id);
    // `tail` comes after the older `more` and not directly under the replaced row, then the
    // appended message. The streamed `…` is gone.
    EXPECT_EQ(texts(controller), (QStringList{"Project selected", "more", "tail", "appended"}));
    EXPECT_EQ(controller.entries()[0].id, permanent.id);
    EXPECT_EQ(controller.entries()[0].createdAt, permanent.createdAt);

    controller.appendErrorEntry("Could not save");
    EXPECT_EQ(controller.entries().last().kind, Kind::error);
    // Without a surface the row has neither buttons nor a message to act on.
    EXPECT_FALSE(controller.entries().last().surface);

    // Relabelling an unknown trace still stores and publishes.
    const int before = harness.snapshots;
    controller.setOutputCategory("no-such-trace", ProviderOutputCategory::message);
    EXPECT_EQ(harness.snapshots, before + 1);
}

// However long the conversation, each change of a turn hands the page only the rows it touched and those
// below them, and the rows the page then holds are the conversation's.
TEST_F(ConversationControllerTest, ATurnHandsThePageOnlyTheRowsItTouched) {
    for (int i = 0; i < 300; ++i)
        controller.handleSurfaceEvent(event(Origin::app, Kind::generic, "earlier " + QString::number(i)));
    // The baseline for the loop: rows above this index belong to earlier turns and must not be
    // sent again.
    const qsizetype earlier = controller.entries().size();
    BridgeSurfaceEvent offer = event(Origin::app, Kind::usageLimit, "Limit reached", "interaction:1");
    offer.message.keyboard = recoveryButtons();
    // The steps build on one another and must run in this order; the tap, for example, acts on
    // whatever row is last, which has to be the offer.
    const QList<std::pair<const char*, std::function<void()>>> steps{
        {"the prompt",
         [&] { controller.handleSurfaceEvent(event(Origin::app, Kind::promptSubmitted, "go")); }},
        {"a streamed piece",
         [&] { controller.handleSurfaceEvent(agent(Kind::streamingResponse, "Lo", "provider-progress")); }},
        {"a longer one",
         [&] { controller.handleSurfaceEvent(agent(Kind::streamingResponse, "Look", "provider-progress")); }},
        {"a status",
         [&] { controller.handleSurfaceEvent(agent(Kind::statusUpdate, "Reading", "status-update")); }},
        {"a changed file", [&] { controller.handleSurfaceEvent(fileChange("a.txt", 3)); }},
        {"the final answer", [&] { controller.handleSurfaceEvent(agent(Kind::finalResponse, "Looked")); }},
        {"an offer with buttons", [&] { controller.handleSurfaceEvent(offer); }},
        {"a tap on it",
         [&] {
             BridgeSurfaceActionOutcome outcome;
             outcome.replacement = BridgeSurfaceMessage{.text = "Reminder set"};
             controller.applyActionOutcome(outcome, controller.entries().last().id);
         }},
        {"an error row", [&] { controller.appendErrorEntry("Could not save"); }},
    };
    for (const auto& [what, step] : steps) {
        SCOPED_TRACE(what);
        step();
        const auto& latest = harness.bridge.latestSnapshot();
        ASSERT_TRUE(latest);
        // The count is optional, so it is checked before it is read on the next line.
        ASSERT_TRUE(harness.bridge.unchangedRows());
        // At least, not exactly: a step that only adds or changes the lowest row may leave rows of
        // the current turn untouched too.
        EXPECT_GE(*harness.bridge.unchangedRows(), earlier);
        // Sending little is not enough; the page must also end up with the same rows as the
        // controller.
        EXPECT_EQ(latest->entries, controller.entries());
    }
    // The streamed pieces and the status have left no row, the offer has become `Reminder set`,
    // and the file row has outlived its turn.
    EXPECT_EQ(texts(controller).mid(earlier),
              (QStringList{"go", "Edited a.txt", "Looked", "Reminder set", "Could not save"}));
}

} // namespace
} // namespace corvane::test
