#include "PromptedRuntimeFixture.h"

#include "MemoryCore/Database.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Projects/ProjectMemoryStore.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/Waits.h"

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
    runner.recordRecentPromptMemory(QStringLiteral("Draft the release notes"), project);
    for (int step = 1; step <= 1000; ++step)
        runner.recordRecentProgressMemory(QStringLiteral("step %1").arg(step),
                                          BridgeSurfaceEvent::Kind::workInfo, Conversation::terminal().id(),
                                          project);
    runner.recordRecentReplyMemory(answer, project);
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

INSTANTIATE_TEST_SUITE_P(Memories, PromptMemoryTest,
                         ::testing::Values(MemoryCase{"Small", 0, false}, MemoryCase{"Large", 5000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
