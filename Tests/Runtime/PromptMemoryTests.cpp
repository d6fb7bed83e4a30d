#include "PromptedRuntimeFixture.h"

#include "MemoryCore/Database.h"
#include "Platform/AppDataDirectory.h"
#include "Platform/OneShot.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversationJournal.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/HeldMemoryDatabase.h"
#include "Support/Waits.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSemaphore>

namespace corvane::test {
namespace {

namespace Memory = ProjectMemoryStore;

const QString topics = QStringLiteral("- Release notes for 2.4\n- The flaky upload test");
const QString earlierExchange =
    QStringLiteral("## 2026-01-02 10:00\n\nUser:\nWhy does the upload test fail?\n\nAssistant:\nIts "
                   "server closes early.");
const QString answer = QStringLiteral("The notes are drafted under docs/release.");

// A project's memory as weeks of an agent's use leave it: the system's own two records among `filler`
// others, and, in a large one, a record that cannot even be read, far from anything a prompt quotes.
struct MemoryCase {
    const char* name;
    int filler;
    bool unreadableRecord;
};

void PrintTo(const MemoryCase& memoryCase, std::ostream* out) {
    *out << memoryCase.name;
}

Memory::Record record(const QString& path, const QString& content) {
    const QDateTime at = QDateTime::currentDateTimeUtc().addDays(-1);
    Memory::Record made;
    made.id = Memory::newRecordId();
    made.path = path;
    made.content = content;
    made.tags = {QStringLiteral("memory")};
    made.createdAt = at;
    made.updatedAt = at;
    return made;
}

// The project's transcript as stored, or nothing while it cannot be read.
QString storedTranscript(const QString& project) {
    Memory::Selection selection;
    selection.paths = {Memory::recentConversationPath};
    const auto read = Memory::read(Memory::ProjectLocation::of(project), selection);
    if (!read || read->records.isEmpty())
        return {};
    return read->records.first().content;
}

// A prompt typed in the window; the flag is raised once its run has answered.
std::shared_ptr<bool> typeInWindow(BridgeRuntimeModel& runtime, const QString& text) {
    auto done = std::make_shared<bool>(false);
    [](QPointer<WindowFront> window, QString text, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        auto submitting = window->submitText(text, std::nullopt);
        co_await std::move(submitting);
        *done = true;
    }(&runtime.windowFront(), text, done);
    return done;
}

class PromptMemoryTest : public PromptedRuntimeTest, public ::testing::WithParamInterface<MemoryCase> {
protected:
    void fillMemory() {
        Memory::Document document;
        document.records = {record(Memory::recentConversationTopicsPath, topics),
                            record(Memory::recentConversationPath, earlierExchange)};
        for (int i = 0; i < GetParam().filler; ++i)
            document.records.append(
                record(QStringLiteral("area%1/topic%2/fact%3").arg(i % 23).arg(i % 311).arg(i),
                       QStringLiteral("Decision %1: keep the build on Ninja.").arg(i)));
        ASSERT_TRUE(Memory::save(document, project));
        if (!GetParam().unreadableRecord)
            return;
        const auto path = Memory::databasePath(project);
        ASSERT_TRUE(path);
        auto db = memorycore::SQLiteDatabase::open(path->toStdString());
        ASSERT_TRUE(db);
        ASSERT_TRUE(
            db->execute("UPDATE memory_records SET content_b64 = '%' WHERE path = 'area1/topic1/fact1';"));
    }

    // The transcript the memory holds now, with each exchange's date (the time of the prompt) put aside.
    QString transcript() const {
        Memory::Selection selection;
        selection.paths = {Memory::recentConversationPath};
        const auto read = Memory::read(Memory::ProjectLocation::of(project), selection);
        if (!read || read->records.isEmpty())
            return {};
        static const QRegularExpression today(QStringLiteral("^## [^\n]+\n"));
        return QString(read->records.first().content).replace(today, QStringLiteral("## <now>\n"));
    }

    FakeChatCompletionsServer endpoint;
};

// Whatever the memory holds, a prompt quotes the current topics to the model and records itself and its
// answer in the recent conversation, before what was there, in the same words.
TEST_P(PromptMemoryTest, APromptQuotesAndRecordsTheSameTextsWhateverTheMemoryHolds) {
    ASSERT_NO_FATAL_FAILURE(fillMemory());
    endpoint.replies = {FakeChatCompletionsServer::streamedText({answer})};
    selectLocalModel(settings, *runtime, endpoint.baseURL());

    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    const qint64 promptID = 41;
    server.queueUpdate(QJsonObject{
        {"message", FakeBotAPIServer::message(configuredChat, QStringLiteral("Draft the release notes"),
                                              owner, promptID)}});
    const QString recorded = QStringLiteral("## <now>\n\nUser:\nDraft the release notes\n\nAssistant:\n") +
                             answer + QStringLiteral("\n\n---\n\n") + earlierExchange;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& message : server.chatMessages(chat))
                if (message.replyTo == promptID && message.text.contains(answer))
                    return !runtime->promptRunner().isExecuting() && transcript() == recorded;
            return false;
        },
        otherProcessWait))
        << transcript().toStdString();

    ASSERT_EQ(endpoint.requests.size(), 1);
    QString sent;
    for (const auto& message : endpoint.requests.first().body.value("messages").toArray())
        sent += message.toObject().value("content").toString();
    EXPECT_TRUE(
        sent.contains(QStringLiteral("\n- Current `recent_conversation_topics` values, newest first:\n") +
                      topics + QStringLiteral("\n- Before the final response")))
        << sent.toStdString();
    EXPECT_FALSE(logContains(*runtime, QStringLiteral(" memory for "))) << "no memory step failed";
}

// What a run gave the memory is written when the program ends, however much of it still waits for a
// worker that another memory call holds until then: the prompt, its progress and its answer.
TEST_F(PromptedRuntimeTest, WhatARunGaveTheMemoryIsWrittenWhenTheProgramEnds) {
    QSemaphore gate;
    runtime->memoryQueue().post([&gate] {
        gate.acquire();
        return MemoryResult<void>();
    });
    PromptRunner& runner = runtime->promptRunner();
    const QString run = QStringLiteral("run-1");
    runner.recordRecentPromptMemory(QStringLiteral("Draft the release notes"), project, run);
    for (int step = 1; step <= 1000; ++step)
        runner.recordRecentProgressMemory(QStringLiteral("step %1").arg(step),
                                          BridgeSurfaceEvent::Kind::workInfo, Conversation::terminal().id(),
                                          project, run);
    runner.recordRecentReplyMemory(answer, project, run);
    // The worker is let go once the program's end has begun, past every collaborator's own.
    QObject::connect(runtime.get(), &QObject::destroyed, [&gate] { gate.release(); });
    runtime.reset();

    Memory::Selection selection;
    selection.paths = {Memory::recentConversationPath};
    const auto read = Memory::read(Memory::ProjectLocation::of(project), selection);
    ASSERT_TRUE(read && !read->records.isEmpty());
    const QString exchange = read->records.first().content;
    EXPECT_TRUE(exchange.contains(QStringLiteral("User:\nDraft the release notes\n\nAssistant:\n") + answer +
                                  QStringLiteral("\n\nProgress:\n...(Corvane omitted ")))
        << exchange.toStdString();
    EXPECT_TRUE(exchange.endsWith(QStringLiteral("\n\nProgress (workInfo):\nstep 1000")))
        << exchange.toStdString();
}

// Two window prompts to the local model, the second typed while the first is still thought about (the
// endpoint takes any number at once), the first answered first: each exchange keeps its own answer.
TEST_F(PromptedRuntimeTest, TwoWindowPromptsThatOverlapEachKeepTheirOwnAnswerInTheMemory) {
    FakeChatCompletionsServer endpoint;
    endpoint.holdAnswers = true;
    endpoint.replies = {FakeChatCompletionsServer::streamedText({QStringLiteral("The first answer.")}),
                        FakeChatCompletionsServer::streamedText({QStringLiteral("The second answer.")})};
    selectLocalModel(settings, *runtime, endpoint.baseURL());

    const auto first = typeInWindow(*runtime, QStringLiteral("first question"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return endpoint.requests.size() == 1; }, otherProcessWait));
    const auto second = typeInWindow(*runtime, QStringLiteral("second question"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return endpoint.requests.size() == 2; }, otherProcessWait));
    ASSERT_TRUE(endpoint.releaseHeldAnswer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first; }, otherProcessWait));
    ASSERT_TRUE(endpoint.releaseHeldAnswer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return *second; }, otherProcessWait));

    const auto answered = [&] {
        const QStringList exchanges = Memory::splitRecentConversation(storedTranscript(project));
        return exchanges.size() == 2 &&
               exchanges[0].contains("\n\nUser:\nsecond question\n\nAssistant:\nThe second answer.") &&
               exchanges[1].contains("\n\nUser:\nfirst question\n\nAssistant:\nThe first answer.");
    };
    EXPECT_TRUE(QTest::qWaitFor(answered, otherProcessWait)) << storedTranscript(project).toStdString();
}

// Another connection holds the project's database past the busy time-out while a prompt is recorded:
// the prompt and its answer wait and are written once the holder lets go, in this program or, after a
// quit, by the next one. Nothing is told as lost.
class HeldMemoryTest : public PromptedRuntimeTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        PromptedRuntimeTest::SetUp();
        endpoint.replies = {FakeChatCompletionsServer::streamedText({answer})};
        selectLocalModel(settings, *runtime, endpoint.baseURL());
        // The database exists before the holder takes it.
        ASSERT_TRUE(Memory::read(Memory::ProjectLocation::of(project), Memory::Selection{}));
        watch();
    }

    void watch() {
        QObject::connect(&runtime->promptRunner().memoryWrites(), &RecentConversationJournal::writeHeld,
                         [this] { ++heldWrites; });
        QObject::connect(&runtime->windowFront(), &WindowFront::memorySaveAttempted,
                         [this](const QString& failure) {
                             if (!failure.isEmpty())
                                 failures << failure;
                         });
    }

    FakeChatCompletionsServer endpoint;
    int heldWrites = 0;
    QStringList failures;
};

TEST_P(HeldMemoryTest, AWriteThatFindsTheDatabaseHeldIsWrittenOnceItIsFree) {
    const bool quitWhileHeld = GetParam();
    const auto database = Memory::databasePath(project);
    ASSERT_TRUE(database);
    auto held = std::make_unique<HeldMemoryDatabase>(database->toStdString());
    ASSERT_TRUE(held->holds());

    const auto done = typeInWindow(*runtime, QStringLiteral("remember the loader"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, 2 * otherProcessWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heldWrites > 0; }, otherProcessWait))
        << "no write waited for the database";
    if (quitWhileHeld) {
        runtime.reset();
        held.reset();
        runtime = makeRuntime(settings);
        watch();
    } else {
        held.reset();
    }

    const QString recorded = QStringLiteral("User:\nremember the loader\n\nAssistant:\n") + answer;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return storedTranscript(project).contains(recorded); }, otherProcessWait))
        << storedTranscript(project).toStdString();
    EXPECT_EQ(Memory::splitRecentConversation(storedTranscript(project)).size(), 1);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" | ").toStdString();
    EXPECT_FALSE(logContains(*runtime, QStringLiteral("Failed to record recent")));
    EXPECT_FALSE(logContains(*runtime, QStringLiteral("Failed to update recent")));
    // What the program that quit left is gone once it is written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->promptRunner().memoryWrites().waiting() == 0; },
                                otherProcessWait));
    EXPECT_TRUE(
        QDir(*appDataDirectory() + "/RecentConversationWrites").entryList({"*.json"}, QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Quits, HeldMemoryTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AcrossAQuit" : "InTheSameProgram"; });

// What the agent says on its way to the answer: the memory keeps the answer once, as the reply, and keeps
// as progress only what was not the answer.
struct AgentTextCase {
    const char* name;
    QList<ProviderProgressUpdate> said;
    bool answers;
    // The progress sections the exchange keeps, in order.
    QStringList kept;
};

void PrintTo(const AgentTextCase& agentText, std::ostream* out) {
    *out << agentText.name;
}

class AgentTextMemoryTest : public PromptedRuntimeTest,
                            public ::testing::WithParamInterface<AgentTextCase> {};

TEST_P(AgentTextMemoryTest, TheAnswerIsKeptOnceAndWhatWasNotTheAnswerAsProgress) {
    using U = ProviderProgressUpdate;
    const AgentTextCase agentText = GetParam();
    runtime->providerDispatch().setRunner(
        AgentProvider::codex,
        [agentText](ProviderRunRequest request, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
            for (const U& update : agentText.said) {
                auto telling = request.progressHandler(update);
                co_await std::move(telling);
            }
            if (!agentText.answers)
                co_return std::unexpected(ProviderRunError{QStringLiteral("the agent stopped")});
            CodexExecutionResult result;
            result.message = answer;
            co_return result;
        });
    const auto done = typeInWindow(*runtime, QStringLiteral("what does the loader read"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return *done; }, otherProcessWait));

    static const QRegularExpression section(QStringLiteral("\n\nProgress \\(\\w+\\):\n"));
    const auto kept = [&] {
        const QString exchange = storedTranscript(project);
        QStringList sections;
        const auto at = exchange.indexOf(section);
        if (at >= 0)
            sections = exchange.mid(at + 2).split(QStringLiteral("\n\n"));
        return sections;
    };
    const QString reply = agentText.answers ? QStringLiteral("\n\nAssistant:\n") + answer
                                            : QStringLiteral("\n\nAssistant:\n(no response recorded yet)");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return kept() == agentText.kept && storedTranscript(project).contains(reply); },
                        otherProcessWait))
        << storedTranscript(project).toStdString();
    EXPECT_EQ(storedTranscript(project).count(answer), agentText.answers ? 1 : 0)
        << storedTranscript(project).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, AgentTextMemoryTest,
    ::testing::Values(
        AgentTextCase{"SnapshotsThenTheAnswer",
                      {ProviderProgressUpdate{ProviderProgressUpdate::StreamingResponse{"The notes"}},
                       ProviderProgressUpdate{ProviderProgressUpdate::StreamingResponse{"The notes are"}},
                       ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{answer}}},
                      true,
                      {}},
        AgentTextCase{
            "WorkBetweenMessages",
            {ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{"I look at docs first."}},
             ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{"Codex is running ls docs"}},
             ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{answer}}},
            true,
            {"Progress (assistantMessage):\nI look at docs first.",
             "Progress (workInfo):\nCodex is running ls docs"}},
        AgentTextCase{"NoAnswerAfterAMessage",
                      {ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{"Half of it."}}},
                      false,
                      {"Progress (assistantMessage):\nHalf of it."}}),
    [](const auto& info) { return std::string(info.param.name); });

// A prompt that waits for its agent says, once its turn has come, that the agent works on it.
TEST_F(PromptedRuntimeTest, APromptThatWaitedForItsAgentSaysTheAgentWorksOnIt) {
    OneShot<bool> firstMayEnd;
    int started = 0;
    runtime->providerDispatch().setRunner(
        AgentProvider::codex,
        [&started, firstMayEnd](ProviderRunRequest, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
            if (++started == 1) {
                OneShot<bool> mayEnd(firstMayEnd);
                co_await std::move(mayEnd);
            }
            CodexExecutionResult result;
            result.message = answer;
            co_return result;
        });
    const auto first = typeInWindow(*runtime, QStringLiteral("first"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return started == 1; }, otherProcessWait));
    const auto second = typeInWindow(*runtime, QStringLiteral("second"));
    const auto told = [&](const QString& text) {
        for (qsizetype i = 0; i < events.size(); ++i)
            if (events[i].message.text == text)
                return i;
        return qsizetype(-1);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return told(PromptRunner::queuedForAgentText("Codex", 1)) >= 0; },
                                otherProcessWait));
    const qsizetype queuedAt = told(PromptRunner::queuedForAgentText("Codex", 1));
    EXPECT_LT(told(QStringLiteral("Codex is working...")), 0) << "said before its turn came";
    firstMayEnd.fulfil(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *first && *second; }, otherProcessWait));
    EXPECT_EQ(started, 2);
    EXPECT_GT(told(QStringLiteral("Codex is working...")), queuedAt);
}

INSTANTIATE_TEST_SUITE_P(Memories, PromptMemoryTest,
                         ::testing::Values(MemoryCase{"Small", 0, false}, MemoryCase{"Large", 5000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
