#include "Progress/ProgressExamples.h"
#include "Runtime/Prompt/ProviderProgressHandling.h"
#include "Support/TestEnvironment.h"
#include "Support/Waits.h"
#include "Vocabulary/Conversation.h"

#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using U = ProviderProgressUpdate;

struct Published {
    BridgeSurfaceEvent event;
    ProgressTarget target;
};

class ProgressHandlingTest : public IsolatedTest {
protected:
    ProgressHandlingTest() {
        ProviderProgressHandling::Hooks hooks;
        clock.start();
        hooks.emitEvent = [this](const BridgeSurfaceEvent& event) {
            events.append(event);
            emittedAt.append(clock.elapsed());
        };
        hooks.deliverToTelegram = [this](const BridgeSurfaceEvent& event, BridgeSurfaceEvent::Kind,
                                         const ProgressTarget& target) {
            telegram.append({event, target});
        };
        hooks.recordProgressMemory = [this](const QString& text, BridgeSurfaceEvent::Kind,
                                            const ProgressTarget& target) {
            memory.append({target.conversationID, text});
        };
        hooks.echoToTerminal = [this](const QString& line) { terminal.append(line); };
        handling = std::make_unique<ProviderProgressHandling>(std::move(hooks));
        handling->setFlushDelay(60ms);
    }

    static ProgressTarget chat(const QString& id) { return {id, id, "token", "/project/" + id}; }

    QStringList telegramTextsFor(const QString& chatID) const {
        QStringList texts;
        for (const auto& each : telegram)
            if (each.target.telegramChatID == chatID)
                texts.append(each.event.message.text);
        return texts;
    }

    QElapsedTimer clock;
    QList<BridgeSurfaceEvent> events;
    QList<qint64> emittedAt; // by the clock, each event's time
    QList<Published> telegram;
    QList<std::pair<QString, QString>> memory;
    QStringList terminal;
    std::unique_ptr<ProviderProgressHandling> handling;
};

TEST_F(ProgressHandlingTest, TwoChatsRunningAtOnceNeverSeeEachOthersProgress) {
    handling->handle({U::StreamingResponse{"Alpha reply, still growing"}}, chat("1"));
    handling->handle({U::StreamingResponse{"Beta answer from the other chat"}}, chat("2"));
    // A second run starting in chat 2 leaves chat 1's held text alone.
    handling->reset("2");
    handling->handle({U::StreamingResponse{"Beta again"}}, chat("2"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !telegramTextsFor("1").isEmpty() && !telegramTextsFor("2").isEmpty(); },
                        otherProcessWait));
    EXPECT_EQ(telegramTextsFor("1"), QStringList{"Alpha reply, still growing"});
    EXPECT_EQ(telegramTextsFor("2"), QStringList{"Beta again"});
}

TEST_F(ProgressHandlingTest, StreamedTextIsPublishedOnceAfterSilence) {
    handling->setFlushDelay(600ms);
    qint64 lastUpdate = 0;
    // The second update comes a tenth of a second after the first, inside the wait the first started. A
    // busy machine may hold the test past that wait, and the round then tells nothing: it is run again.
    for (int round = 0;; ++round) {
        ASSERT_LT(round, 10) << "the test never got its second update in within the wait";
        handling->reset("1");
        events.clear();
        emittedAt.clear();
        handling->handle({U::StreamingResponse{"Hello"}}, chat("1"));
        QTest::qWait(100);
        if (!events.isEmpty())
            continue;
        lastUpdate = clock.elapsed();
        handling->handle({U::StreamingResponse{"Hello there"}}, chat("1"));
        break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.isEmpty(); }, otherProcessWait));
    ASSERT_EQ(events.size(), 1);
    // Timers may fire up to a twentieth early, and the clock counts whole milliseconds: a restarted wait
    // ends from about 569 ms on, while the wait the first update started would end by 500 ms.
    EXPECT_GE(emittedAt[0] - lastUpdate, 550) << "each text update restarts the wait";
    EXPECT_EQ(events[0].kind, BridgeSurfaceEvent::Kind::streamingResponse);
    EXPECT_EQ(events[0].origin, BridgeSurfaceEvent::Origin::provider);
    EXPECT_EQ(events[0].presentation, BridgeSurfaceEvent::Presentation::replace("provider-progress"));
    EXPECT_EQ(events[0].message.text, "Hello there");

    // A status line releases what is held at once, and no flush follows.
    handling->handle({U::StreamingResponse{"Next part of the answer"}}, chat("1"));
    handling->handle({U::StatusUpdate{"Running tests"}}, chat("1"));
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[2].presentation, BridgeSurfaceEvent::Presentation::replace("status-update"));
    // Longer than the flush's wait: a flush would come within it.
    holdStill([&] { return events.size(); }, std::chrono::milliseconds(900));
    EXPECT_EQ(events.size(), 3);
}

TEST_F(ProgressHandlingTest, ChangesOfOneFileAreMergedAndTheWindowsProgressIsRemembered) {
    const QString app = Conversation::window().id();
    const ProgressTarget window{app, std::nullopt, "", "/project"};
    handling->handle({U::FileChange{BridgeFileChangeSummary::reported("a.txt", "a.txt", 2, 1, "")}}, window);
    handling->handle({U::FileChange{BridgeFileChangeSummary::reported("a.txt", "a.txt", 3, 0, "")}}, window);
    ASSERT_EQ(events.size(), 2);
    ASSERT_TRUE(events[1].message.fileChange);
    EXPECT_EQ(events[1].message.fileChange->additions, 5);
    EXPECT_EQ(events[1].message.fileChange->deletions, 1);
    EXPECT_EQ(events[1].presentation, BridgeSurfaceEvent::Presentation::replace("file-change:a.txt"));
    EXPECT_EQ(events[1].kind, BridgeSurfaceEvent::Kind::workInfo);
    EXPECT_TRUE(telegram.isEmpty()) << "no Telegram chat is configured for the window";
    ASSERT_EQ(memory.size(), 2);
    EXPECT_EQ(memory[1].first, app);
    EXPECT_EQ(terminal, QStringList()) << "only the terminal's conversation is echoed";

    // A new run of the window starts its file changes afresh.
    handling->reset(app);
    handling->handle({U::FileChange{BridgeFileChangeSummary::reported("a.txt", "a.txt", 1, 0, "")}}, window);
    EXPECT_EQ(events.last().message.fileChange->additions, 1);
}

TEST_F(ProgressHandlingTest, TheTerminalEchoesNotableProgress) {
    const ProgressTarget cli{Conversation::terminal().id(), std::nullopt, "", "/project"};
    handling->handle({U::WorkInfo{"Reading files"}}, cli);
    handling->handle({U::StreamingResponse{"streamed text is not echoed"}}, cli);
    handling->handle({U::FileChange{BridgeFileChangeSummary::reported("b.txt", "b.txt", 1, 0, "")}}, cli);
    // The file change prints its rendering under both rules: as work information and as a file change.
    const QString rendered =
        "\n" + renderFileChangeText(BridgeFileChangeSummary::reported("b.txt", "b.txt", 1, 0, ""));
    EXPECT_EQ(terminal, (QStringList{"\nReading files", rendered, rendered}));
}

// A message the agent wrote waits, with the work after it, for a reply that may repeat it; long work is
// shown as it goes all the same: past the longest hold both are printed in their order, later work at once.
TEST_F(ProgressHandlingTest, LongWorkAfterAMessageIsShownBeforeTheRunsNextWord) {
    const ProgressTarget cli{Conversation::terminal().id(), std::nullopt, "", "/project"};
    handling->setLongestMessageHold(200ms);
    handling->handle({U::AssistantMessage{"Running the tests now."}}, cli);
    handling->handle({U::WorkInfo{"npm test"}}, cli);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.size() == 2; }, otherProcessWait)) << "still held";
    handling->handle({U::WorkInfo{"npm run lint"}}, cli);
    EXPECT_TRUE(QTest::qWaitFor([&] { return terminal.size() == 3; }, otherProcessWait));
    EXPECT_EQ(terminal, (QStringList{"\nRunning the tests now.", "\nnpm test", "\nnpm run lint"}));
}

// A limit the agent reports (Codex's rate limits, a command or a Claude tool that failed on one) waits for
// the run's reply: one that tells a limit tells it, so the chat and the terminal never get it beside the
// recovery offer; any other reply, or a question asked meanwhile, has it told first. The window has it at
// once, and takes it back itself.
TEST_F(ProgressHandlingTest, AReportedLimitWaitsForTheReplyThatMayTellIt) {
    const ProgressTarget cli{Conversation::terminal().id(), "7", "token", "/project"};
    const QString limit = "Codex usage limit reached: rate_limit_reached";
    struct Case {
        const char* name;
        std::function<void()> end;
        QStringList told;
    };
    const QList<Case> cases{
        {"a reply that tells a limit", [&] { handling->endRun(cli.conversationID, limit, true); }, {}},
        {"a reply that tells none", [&] { handling->endRun(cli.conversationID, "Done.", false); }, {limit}},
        {"a question before the reply",
         [&] {
             handling->releaseHeldLimits(cli.conversationID);
             handling->endRun(cli.conversationID, limit, true);
         },
         {limit}},
    };
    for (const auto& each : cases) {
        events.clear();
        telegram.clear();
        terminal.clear();
        handling->reset(cli.conversationID);
        handling->handle({U::UsageLimit{limit}}, cli);
        ASSERT_EQ(events.size(), 1) << each.name;
        EXPECT_EQ(events[0].kind, BridgeSurfaceEvent::Kind::usageLimit) << each.name;
        EXPECT_TRUE(telegram.isEmpty() && terminal.isEmpty()) << each.name;
        each.end();
        EXPECT_EQ(telegramTextsFor("7"), each.told) << each.name;
        QStringList echoed;
        for (const QString& line : each.told)
            echoed << "\n" + line;
        EXPECT_EQ(terminal, echoed) << each.name;
    }
}

// An error or a status the agent reports may be its run's last word, which the run's reply then repeats (a
// failure quoting its error, Claude's diagnostic told as a status and then as the reply): the terminal
// prints it once the run has gone on past it (its next report, a question, a quiet spell), or at the end
// when the reply does not repeat it whole. The chat's copy is not held.
TEST_F(ProgressHandlingTest, TheTerminalPrintsAReportedNoteOnceTheRunGoesOnOrItsReplyDoesNotRepeatIt) {
    const ProgressTarget cli{Conversation::terminal().id(), "7", "token", "/project"};
    const QString note = "Not logged in · Please run /login";
    struct Case {
        const char* name;
        std::function<void()> then;
        QStringList printed;
    };
    const QList<Case> cases{
        {"a failure that quotes it",
         [&] {
             handling->endRun(cli.conversationID,
                              "Claude execution failed: Custom provider command failed (1): " + note, false);
         },
         {}},
        {"a status clearing the live one, then a reply that repeats it",
         [&] {
             handling->handle({U::StatusUpdate{QString()}}, cli);
             handling->endRun(cli.conversationID, note, false);
         },
         {}},
        {"a reply that repeats it among its lines",
         [&] { handling->endRun(cli.conversationID, note + "\n\nRun claude and type /login there.", false); },
         {}},
        {"a reply that shares only words with it",
         [&] { handling->endRun(cli.conversationID, "Please run /login first, then retry.", false); },
         {"\n" + note}},
        {"the run's next report",
         [&] { handling->handle({U::WorkInfo{"Reading files"}}, cli); },
         {"\n" + note, "\nReading files"}},
        {"a question", [&] { handling->releaseHeldLimits(cli.conversationID); }, {"\n" + note}},
        {"a quiet spell",
         [&] { (void)QTest::qWaitFor([&] { return !terminal.isEmpty(); }, otherProcessWait); },
         {"\n" + note}},
    };
    for (const U& reported : {U{U::Error{note}}, U{U::StatusUpdate{note}}}) {
        for (const auto& each : cases) {
            const std::string name =
                each.name +
                std::string(std::holds_alternative<U::Error>(reported.value) ? ", an error" : ", a status");
            telegram.clear();
            terminal.clear();
            handling->reset(cli.conversationID);
            handling->handle(reported, cli);
            EXPECT_TRUE(terminal.isEmpty()) << name;
            EXPECT_EQ(telegram.size(), 1) << name;
            each.then();
            EXPECT_EQ(terminal, each.printed) << name;
            handling->endRun(cli.conversationID, QString(), false);
            EXPECT_EQ(terminal, each.printed) << name << ": printed once";
        }
    }
}

// The terminal prints the answer once, from its submission: what the agent is still writing and its final
// answer are not echoed before it, even where a classifier takes them for a question; a message it wrote
// is printed once its run goes on past it (here a question); what it reported as a step is echoed.
TEST(ProviderProgressTerminalEcho, TheAgentsWordsAreEchoedOnlyAsAMessageTheRunWentOnFrom) {
    QStringList terminal;
    ProviderProgressHandling::Hooks hooks;
    hooks.resolve = [](const U& update) -> std::optional<U> {
        return U{U::UserActionRequired{update.text()}};
    };
    hooks.echoToTerminal = [&](const QString& line) { terminal.append(line); };
    ProviderProgressHandling handling(std::move(hooks));
    const ProgressTarget cli{Conversation::terminal().id(), std::nullopt, "", "/project"};
    for (const U& said : {U{U::StreamingResponse{"[Plan]\n- one"}}, U{U::AssistantMessage{"[Plan]\n- two"}},
                          U{U::FinalResponse{"[Plan]\n- three"}}})
        handling.publish(said, cli);
    handling.publish({U::WorkInfo{"Pick a branch: main or dev"}}, cli);
    EXPECT_EQ(terminal, (QStringList{"\n[Plan]\n- two", "\nPick a branch: main or dev"}));
}

// The user's labels move or drop a reported step before it is published.
TEST(ProgressClassifierResolution, LabelledStepsAreMovedOrDroppedAndOthersKeepTheirKind) {
    const auto labelled = [](const QString& id, const QString& text, const QString& family,
                             const QString& kind) {
        ProviderProgressNormalizedTraceEntry entry;
        entry.traceID = id;
        entry.sessionID = QStringLiteral("session");
        entry.sequence = 1;
        entry.timestamp = QStringLiteral("2026-01-02T03:04:05Z");
        entry.originalKind = kind;
        entry.trainingFamily = family;
        entry.text = text;
        return entry;
    };
    const ProgressExamples examples(
        {labelled("1", "Codex is working...", "ignore", "statusUpdate"),
         labelled("2", "The build broke badly", "error", "workInfo"),
         labelled("3", "Error: the notes file was empty.", "error", "assistantMessage")});
    const ProgressExamples unlabelled({});
    const struct {
        const ProgressExamples& examples;
        U reported;
        std::optional<U> published;
    } cases[] = {
        {examples, U{U::StatusUpdate{"Codex is working..."}}, std::nullopt},
        {examples, U{U::WorkInfo{"The build broke badly"}}, U{U::Error{"The build broke badly"}}},
        // What the agent writes stays its text, whatever its words.
        {examples, U{U::StreamingResponse{"The build broke badly"}},
         U{U::StreamingResponse{"The build broke badly"}}},
        {examples, U{U::AssistantMessage{"Error: the notes file was empty."}},
         U{U::AssistantMessage{"Error: the notes file was empty."}}},
        {unlabelled, U{U::StatusUpdate{"Codex is working..."}}, U{U::StatusUpdate{"Codex is working..."}}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(resolveWithProgressClassifiers(each.reported, each.examples), each.published)
            << each.reported.text().toStdString();
}

} // namespace
} // namespace corvane::test
