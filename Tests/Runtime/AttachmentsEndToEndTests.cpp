/*
 * Drives a whole bridge runtime from its outer edges: updates are queued on a fake Bot API server,
 * or files are handed to the window front, and the outcome is read from the sent messages, the
 * pending list, the agent's prompt and the disk. The fixture starts the bridge ahead of each test
 * body, which then adds a project and a runner where it needs them. An attachment waits under the
 * data directory, is copied into the project for the next run and then leaves the pending list. A
 * memory export takes another path and replaces the selected project's memory. The runtime works
 * asynchronously, so a check that something is absent has to follow a wait.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Projects/MemoryDates.h"
#include "Projects/ProjectMemoryExport.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/SortedJsonWriter.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Prompt/AgentRunners.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/AwaitTask.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/InstalledAgents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Files sent to the bot chat, through the whole runtime: what the chat is told, where the files wait,
// what the agent's prompt says of them and what is left afterwards.
class AttachmentsEndToEndTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        ASSERT_TRUE(QDir().mkpath(projectPath()));
        runtime->startBridge();
        // The first poll has been made by the time a test body runs, so whatever a test queues
        // reaches a bridge that is already polling.
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }

    QString projectPath() const { return env.root() + "/project"; }
    void selectProject() {
        const auto added = runtime->projectStore().addProject(projectPath(), QStringLiteral("Demo App"));
        ASSERT_TRUE(added);
        runtime->projectStore().selectProject(added->id, "test");
    }

    // A message with `extra` members (photo, document, caption) and no text unless one is given.
    void send(const QJsonObject& extra, std::optional<QString> text = std::nullopt) {
        // The id is raised before use, so the first message of a test has id 101. Callers that
        // need the id read `messageID` after the call.
        QJsonObject message =
            FakeBotAPIServer::message(configuredChat, text.value_or(QString()), owner, ++messageID);
        // A message that carries only a file has no text member at all, which differs from one
        // with an empty text.
        if (!text)
            message.remove("text");
        for (auto it = extra.begin(); it != extra.end(); ++it)
            message.insert(it.key(), it.value());
        server.queueUpdate(QJsonObject{{"message", message}});
    }
    // `size` is only what the message declares. It need not match the bytes given to `addFile`:
    // one test declares 60 MiB for a four-byte file, and the export tests declare 0.
    static QJsonObject documentMember(const QString& fileID, const QString& name, qint64 size) {
        return {{"document", QJsonObject{{"file_id", fileID}, {"file_name", name}, {"file_size", size}}}};
    }

    // The newest text sent to the chat that `match` accepts.
    std::optional<QString> awaitSent(const std::function<bool(const QString&)>& match) {
        // Stays empty when the wait runs out, so the result of `qWaitFor` can be dropped and
        // callers assert on the optional instead.
        std::optional<QString> found;
        (void)QTest::qWaitFor(
            [&] {
                // The loop does not stop at a match: a later one overwrites an earlier one, which
                // is what makes the result the newest.
                for (const auto& request : sentTo(configuredChat))
                    if (match(request.json.value("text").toString()))
                        found = request.json.value("text").toString();
                return found.has_value();
            },
            otherProcessWait);
        return found;
    }
    std::optional<QString> awaitSentStarting(const QString& start) {
        return awaitSent([&](const QString& text) { return text.startsWith(start); });
    }

    // Declared before `runtime` so that it is destroyed after it: a runtime that stops still
    // writes its position to the settings. The stored update id makes the bridge poll from offset
    // 2 at once, without the backlog skip that a start with no stored position makes.
    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    qint64 messageID = 100;
};

// Follows one photo through its stages: saved and pending, copied into the project while the turn
// runs, then gone from both the project and the pending list. The runner is the real Codex
// executor talking to a fake app server, so the prompt is checked as it goes over the connection.
TEST_F(AttachmentsEndToEndTest, APhotoIsStagedForTheNextPromptAndItsCopyGoneAfterTheRun) {
    selectProject();
    FakeCodexAppServer codex;
    // The scripted turn gives one final answer and then completes. "A cat." is therefore the text
    // the chat should receive.
    codex.turnScript = {
        FakeCodexAppServer::notification(
            "item/completed",
            {{"item", QJsonObject{{"type", "agentMessage"}, {"text", "A cat."}, {"phase", "final_answer"}}}}),
        FakeCodexAppServer::turnCompleted()};
    CodexAppServerExecutor executor(fakeCodexExecutorOptions(codex, env.root()));
    runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));

    // The contents differ in length, 1 byte against 11, so the `bytes: 11` expected in the prompt
    // proves that the larger of the two sizes was fetched.
    server.addFile("photo-small", "photos/s.jpg", "s");
    server.addFile("photo-large", "photos/l.jpg", "large photo");
    send({{"photo",
           QJsonArray{
               QJsonObject{{"file_id", "photo-small"}, {"width", 9}, {"height", 9}, {"file_size", 1}},
               QJsonObject{{"file_id", "photo-large"}, {"width", 90}, {"height", 90}, {"file_size", 11}}}}});
    // A photo comes without a file name, so the expected one is built from the message id. This
    // has to follow `send`, which raises the id: here it gives telegram-photo-101.jpg.
    const QString photoName = "telegram-photo-" + QString::number(messageID) + ".jpg";
    const auto saved = awaitSentStarting("Saved ");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved,
              "Saved 1 attachment.\nIt will be included with your next prompt, then cleared.\n\n- image: " +
                  photoName);
    const auto pending = runtime->attachmentIngester().pendingAttachments(chat);
    ASSERT_EQ(pending.size(), 1);
    const QString stored = pending[0].sourceURL.toLocalFile();
    EXPECT_EQ(QFileInfo(stored).absolutePath(), env.dataDirectory() + "/bridge-media/pending/" + chat);
    // Only the owner may enter the directory where a chat's files wait.
    EXPECT_EQ(unixMode(QFileInfo(stored).absolutePath()), 0700);

    // The agent's prompt names the copy inside the project, which exists while the turn runs.
    QStringList stagedWhileRunning;
    // Connected before the prompt is sent, because the listing has to be taken in the middle of
    // the turn; once the run is over the directory is empty again.
    QObject::connect(&codex, &FakeCodexAppServer::messageReceived, [&](const QJsonObject& frame) {
        // Other frames raise the same signal. Listing the directory on those too could add the
        // same file twice and break the one-element comparison below.
        if (frame.value("method") != "turn/start")
            return;
        for (const QString& each :
             QDir(projectPath() + "/.corvane/telegram-attachments").entryList(QDir::Files))
            stagedWhileRunning << each;
    });
    send({}, "what is in the picture?");
    ASSERT_TRUE(awaitSent([](const QString& text) { return text == "A cat."; }));
    ASSERT_EQ(codex.receivedWithMethod("turn/start").size(), 1);
    QStringList texts;
    // Gathers the strings of the params wherever they sit, so the test does not depend on how the
    // request nests its prompt. If none holds the marker, `value(0)` gives an empty string and the
    // match below fails.
    collectStrings(codex.receivedWithMethod("turn/start")[0].value("params"), texts);
    const QString envelope = texts.filter("<USER_REQUEST>").value(0);
    // The staged name is 36 characters of upper-case hex digits and hyphens, the length of a UUID,
    // then a hyphen and the photo's name. The group captures the whole file name for comparison
    // with the directory listing.
    const QRegularExpression line("\\[Attachments\\]\n.*\n- image: " + QRegularExpression::escape(photoName) +
                                  "\n  path: \\./\\.corvane/telegram-attachments/([0-9A-F-]{36}-" +
                                  QRegularExpression::escape(photoName) +
                                  ")\n  mime: image/jpeg\n  bytes: 11");
    const auto match = line.match(envelope);
    ASSERT_TRUE(match.hasMatch()) << envelope.toStdString();
    // Comparing whole lists checks two things: exactly one file was staged, and it is the one the
    // prompt names.
    EXPECT_EQ(stagedWhileRunning, QStringList{match.captured(1)});

    // The answer can reach the chat before the run has ended, so the clean-up is checked only once
    // nothing is executing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
    EXPECT_TRUE(QDir(projectPath() + "/.corvane/telegram-attachments").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(runtime->attachmentIngester().pendingAttachments(chat).isEmpty());
    EXPECT_TRUE(QFile::exists(stored)) << "the stored photo stays until pruned";
    executor.tearDownConnection();
}

// The document declares 60 MiB but the server holds four bytes for it, so a refusal can rest only
// on the declared size.
TEST_F(AttachmentsEndToEndTest, AnOversizeDocumentIsRefusedBeforeAnyDownload) {
    server.addFile("huge", "docs/huge.zip", "tiny");
    send(documentMember("huge", "huge.zip", 60 * 1024 * 1024), "look at this");
    const auto refused = awaitSentStarting("Failed to save ");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Failed to save huge.zip.\nreason: Attachment is too large. Max size is 50MB.");
    // A download takes two steps, asking for the file's path and then fetching it. Neither may
    // have been made.
    EXPECT_TRUE(server.requests("getFile").isEmpty());
    EXPECT_TRUE(server.requests("file").isEmpty());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logContains(*runtime, "Failed to save huge.zip."); }, otherProcessWait));
    // The caption went no further: it would have run without its file.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    EXPECT_EQ(sentTo(configuredChat).size(), 1);
}

// The same path without the chat. A plain runner takes the place of the Codex executor and notes
// the prompt and the staged files itself.
TEST_F(AttachmentsEndToEndTest, FilesDroppedInTheWindowGoWithTheWindowsNextPrompt) {
    selectProject();
    const QString app = Conversation::window().id();
    QString agentPrompt;
    QStringList stagedDuringRun;
    // The runner writes to this test's locals through references, so no run may outlast the test
    // body. It takes its listing before it returns, while the copy is still there.
    runtime->providerDispatch().setRunner(
        AgentProvider::codex,
        [&](ProviderRunRequest request, ProviderModelRoute) -> QCoro::Task<ProviderRunResult> {
            agentPrompt = request.agentPrompt;
            stagedDuringRun = QDir(projectPath() + "/.corvane/telegram-attachments").entryList(QDir::Files);
            CodexExecutionResult result;
            result.message = "Read it.";
            co_return result;
        });

    const auto dropped = awaitTask(
        runtime->windowFront().importAttachments({BridgeAttachmentImportItem{BridgeAttachmentImportItem::Data{
            "notes.txt", "some notes", BridgeAttachmentImportKind::file, "text/plain"}}}));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, BridgeSurfaceActionOutcome());
    // Pending files are kept per conversation: these are filed under the window's id, not the
    // chat's.
    const auto pending = runtime->attachmentIngester().pendingAttachments(app);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(QFileInfo(pending[0].sourceURL.toLocalFile()).absolutePath(),
              env.dataDirectory() + "/bridge-media/pending/" + app);

    // The task is awaited to its end, so the checks on the clean-up need no further wait, unlike
    // in the photo test.
    ASSERT_TRUE(awaitTask(runtime->windowFront().submitText("summarise the notes", std::nullopt), 10s));
    EXPECT_TRUE(agentPrompt.contains("\n- file: notes.txt\n  path: ./.corvane/telegram-attachments/"))
        << agentPrompt.toStdString();
    // "some notes" is 10 bytes long, and the type is the one given at the import.
    EXPECT_TRUE(agentPrompt.contains("  mime: text/plain\n  bytes: 10"));
    EXPECT_EQ(stagedDuringRun.size(), 1);
    EXPECT_TRUE(QDir(projectPath() + "/.corvane/telegram-attachments").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(runtime->attachmentIngester().pendingAttachments(app).isEmpty());
}

// Adds what the export tests need: a body in the export format, and the project's memory as loaded
// through the store, independent of what the chat was told.
class MemoryExportFromChatTest : public AttachmentsEndToEndTest {
protected:
    // Each note becomes one topic: "alpha" gives the key "notes/alpha" with the text "the alpha
    // note". A repeated note would fold into one topic, as they are keys of one object. `version`
    // is open so that a test can make a body that is not importable.
    static QByteArray exportBody(int version, const QStringList& notes) {
        QJsonObject topics;
        for (const QString& note : notes)
            topics.insert("notes/" + note, "the " + note + " note");
        return sortedPrettyJson(QJsonObject{{"format", "corvane-memory-export"},
                                            {"version", version},
                                            {"exportedAt", memoryDateText(QDateTime::currentDateTimeUtc())},
                                            {"index", "# Memory"},
                                            {"topics", topics}});
    }
    QString memoryText() const {
        const auto document = ProjectMemoryStore::load(projectPath());
        QString text;
        for (const auto& record : document->records)
            text += record.content + '\n';
        return text;
    }
};

TEST_F(MemoryExportFromChatTest, AnExportReplacesTheSelectedProjectsMemoryAfterABackup) {
    selectProject();
    // Gives the project a note that the export lacks. Its absence afterwards tells a replacement
    // from a merge, and its presence in the backup shows that the backup was made from the earlier
    // memory.
    ASSERT_TRUE(ProjectMemoryStore::update(projectPath(), [](ProjectMemoryStore::Document& document) {
        ProjectMemoryStore::writeRecord(document, "notes/old", "the old note");
        return MemoryResult<void>();
    }));
    // The upper-case extension is deliberate input: the file must be recognised as an export all
    // the same.
    server.addFile("mem", "docs/team.CVMEM", exportBody(1, {"alpha", "beta", "gamma"}));
    send(documentMember("mem", "team.CVMEM", 0));

    const auto reply = awaitSentStarting("Project memory replaced");
    ASSERT_TRUE(reply);
    // Three topics are reported for alpha, beta and gamma; the index text is not counted as one.
    EXPECT_TRUE(
        reply->startsWith("Project memory replaced from export file.\n\nFile: team.CVMEM\nProject: Demo "
                          "App\nTopics: 3\nBackup of the previous memory: "))
        << reply->toStdString();
    EXPECT_TRUE(memoryText().contains("the beta note"));
    EXPECT_FALSE(memoryText().contains("the old note"));
    EXPECT_TRUE(runtime->attachmentIngester().pendingAttachments(chat).isEmpty())
        << "the export is no attachment";

    // The path is the last thing in the reply, so everything after the label is the path.
    const QString backup = reply->section("Backup of the previous memory: ", 1);
    EXPECT_TRUE(backup.startsWith(env.dataDirectory() + "/MemoryBackups/")) << backup.toStdString();
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_TRUE(saved.contains("the old note"));
    // The backup is itself an importable export, so the earlier memory can be brought back from
    // it.
    EXPECT_TRUE(ProjectMemoryStore::isImportableExportFile(backup));
    EXPECT_EQ(unixMode(backup), 0600);
}

// No project is selected here. The first two files are kept regardless, and the last step depends
// on it.
TEST_F(MemoryExportFromChatTest, WhatCannotBeImportedStaysAnAttachment) {
    // Counts the answers instead of searching for one, since the second /help would otherwise be
    // satisfied by the reply to the first.
    const auto helpReplies = [&] {
        int count = 0;
        for (const auto& request : sentTo(configuredChat))
            count += request.json.value("text").toString().startsWith("Commands:") ? 1 : 0;
        return count;
    };
    // Another version, or a valid export under another name, is an ordinary file. With a caption, the
    // caption's answer is all the chat gets.
    server.addFile("v2", "docs/v2.cvmem", exportBody(2, {"x"}));
    server.addFile("json", "docs/m.json", exportBody(1, {"x"}));
    send(documentMember("v2", "next.cvmem", 0));
    ASSERT_TRUE(awaitSentStarting("Saved 1 attachment."));
    send(documentMember("json", "memory.json", 0), "/help");
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpReplies() == 1; }, otherProcessWait));
    // The file sent with a caption is saved silently: no message to the chat may name it, though
    // it counts among the two pending files below.
    for (const auto& request : sentTo(configuredChat))
        EXPECT_FALSE(request.json.value("text").toString().contains("memory.json"));
    EXPECT_EQ(runtime->attachmentIngester().pendingAttachments(chat).size(), 2);

    // Without a project the export is used up all the same, and the chat is asked to select one; that
    // answer is sent also when a caption came with the file.
    server.addFile("mem", "docs/ok.cvmem", exportBody(1, {"x"}));
    send(documentMember("mem", "ok.cvmem", 0), "/help");
    ASSERT_TRUE(awaitSentStarting("Select a project before importing a memory export file."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return helpReplies() == 2; }, otherProcessWait));
    // Still next.cvmem and memory.json: the export that could not be applied was not added to
    // them.
    EXPECT_EQ(runtime->attachmentIngester().pendingAttachments(chat).size(), 2);
}

} // namespace
} // namespace corvane::test
