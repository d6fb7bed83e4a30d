#include "RuntimeTestFixture.h"

#include "Codex/CodexSettings.h"
#include "Projects/ProjectMemoryQueue.h"
#include "Runtime/Delivery/AttachmentIngester.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Delivery/TypingIndicator.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/TerminalFront/TerminalFront.h"
#include "Support/AwaitTask.h"
#include "Support/Waits.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <algorithm>
#include <atomic>

namespace corvane::test {
namespace {

// A request cancelled while it still waits for something before its agent (the chat's answer to its live
// message, its files, the memory) ends there: it says so once, its typing stops, and no agent starts.
class CancelBeforeAgentTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        env.setVariable("SHELL", "/bin/false");
        // Codex as the agent, a stand-in that notes every start of its app-server.
        const QString codex = env.root() + "/codex";
        QFile script(codex);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\ncase \"$*\" in *app-server*) echo started >> '" + agentStarts() +
                      "';; esac\nexit 1\n")
                         .toUtf8());
        script.close();
        ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
        codexPath = codex;
    }

    void start(bool withChat) {
        QJsonObject values = configured({{"telegram.allowedUserID", QString::number(owner)},
                                         {"telegram.lastUpdateID", 1},
                                         {CodexSettings::executablePath.name(), codexPath}});
        if (withChat)
            values.insert("telegram.chatID", chat);
        settings = std::make_unique<InMemorySettingsStore>(values);
        runtime = makeRuntime(*settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, env.root() + "/project"));
    }

    void startChat() {
        ASSERT_NO_FATAL_FAILURE(start(true));
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates"));
    }

    QString agentStarts() const { return env.root() + "/agent-starts"; }
    bool agentStarted() const { return QFile::exists(agentStarts()); }

    static bool isLiveMessage(const FakeBotRequest& request) {
        return request.method == "sendMessage" && request.json.value("text").toString() == "...";
    }
    bool liveMessageAsked() const {
        const auto sent = server.requests("sendMessage");
        return std::any_of(sent.begin(), sent.end(), isLiveMessage);
    }

    QStringList textsSent() const {
        QStringList texts;
        for (const auto& request : sentTo(configuredChat))
            texts << request.json.value("text").toString();
        return texts;
    }
    // Texts in the order given, or sorted when the order is not the point, for a readable comparison.
    static std::string listed(QStringList texts, bool sorted = false) {
        if (sorted)
            texts.sort();
        return texts.join(" | ").toStdString();
    }
    static QStringList textsOf(const BridgeSurfaceActionOutcome& outcome) {
        QStringList texts;
        for (const auto& message : outcome.appended)
            texts << message.text;
        return texts;
    }
    bool waitForText(const QString& text) {
        return QTest::qWaitFor([&] { return textsSent().contains(text); }, otherProcessWait);
    }

    // No typing beat came after `end` while a beat would have had time to come: a beat's interval and a
    // second from `end`, or from a late beat.
    void expectTypingStoppedBy(std::chrono::steady_clock::time_point end) {
        holdQuietSpell(
            [&] {
                return std::max(end, server.lastRequestAt([](const FakeBotRequest& request) {
                    return request.method == QLatin1String("sendChatAction");
                }));
            },
            TypingIndicator::defaultInterval + std::chrono::milliseconds(1000));
        for (const auto& beat : server.requests("sendChatAction"))
            EXPECT_LE(beat.receivedAt, end) << "the chat kept typing after the run ended";
    }

    QString codexPath;
    std::unique_ptr<InMemorySettingsStore> settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(CancelBeforeAgentTest, AChatPromptCancelledWhileItsLiveMessageIsOnItsWayEndsThere) {
    ASSERT_NO_FATAL_FAILURE(startChat());
    server.holdAnswers("sendMessage", isLiveMessage);
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "hello", owner));
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveMessageAsked(); }, otherProcessWait));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
    // It ends while the chat still holds its live message.
    ASSERT_TRUE(waitForText("Codex run cancelled.")) << listed(textsSent());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, otherProcessWait));
    const auto ended = server.requests("sendMessage").last().receivedAt;

    // The chat answers the live message at last: it does not stay there.
    server.releaseHeldAnswers();
    expectTypingStoppedBy(ended);
    // The agent does not wait for the chat: it started, and the cancel stopped it.
    EXPECT_EQ(listed(textsSent(), true), "... | Codex cancel signal sent. | Codex run cancelled.");
    // Deleted as it lands, once.
    ASSERT_TRUE(server.waitForRequests("deleteMessage"));
    EXPECT_EQ(server.requests("deleteMessage").size(), 1);
    QStringList shown;
    for (const auto& message : server.chatMessages(chat))
        if (!message.text.startsWith("Corvane build "))
            shown << message.text;
    EXPECT_EQ(listed(shown, true), "Codex cancel signal sent. | Codex run cancelled.");
}

TEST_F(CancelBeforeAgentTest, ATerminalPromptInterruptedWhileItsLiveMessageIsOnItsWayEndsThere) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // However long a live message may wait for a reply to take its place, this run's reply stays on the
    // terminal: nothing is waited for.
    runtime->liveResponses().setReplyWait(std::chrono::hours(1));
    server.holdAnswers("sendMessage", isLiveMessage);
    std::optional<BridgeSurfaceActionOutcome> outcome;
    auto submitting = runtime->terminalFront().submitLine("hello");
    auto watching =
        submitting.then([&outcome](BridgeSurfaceActionOutcome done) { outcome = std::move(done); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveMessageAsked(); }, otherProcessWait));

    // Ctrl-C.
    auto interrupting = runtime->terminalFront().cancelRunningInput();
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, otherProcessWait))
        << "the line waited for the chat";
    const auto ended = std::chrono::steady_clock::now();
    server.releaseHeldAnswers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, otherProcessWait));
    EXPECT_EQ(listed(textsOf(*outcome)), "Codex run cancelled.");

    expectTypingStoppedBy(ended);
    // The agent does not wait for the chat: it starts at once, and the interrupt stops it, or comes
    // first. The chat follows the run as it can: its live message, then the run's end in its place when
    // an agent ran; the terminal's interrupt of a run that never reached its agent stays in the terminal.
    const bool started = agentStarted();
    EXPECT_FALSE(runtime->promptRunner().isExecuting());
    EXPECT_EQ(listed(textsSent()), started ? "... | Codex run cancelled." : "...");
    // The live message released after the run ended is deleted as it lands.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto shown = server.chatMessages(chat);
            return started ? shown.size() == 1 && shown.first().text == "Codex run cancelled."
                           : shown.isEmpty();
        },
        otherProcessWait));
}

TEST_F(CancelBeforeAgentTest, APromptInterruptedWhileTheMemoryIsBusyEndsThere) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    // Another memory call holds the one memory worker.
    QSemaphore gate;
    runtime->memoryQueue().post([&gate] {
        gate.acquire();
        return MemoryResult<void>();
    });
    const auto open = qScopeGuard([&gate] { gate.release(); });

    std::optional<BridgeSurfaceActionOutcome> outcome;
    auto submitting = runtime->terminalFront().submitLine("hello");
    auto watching =
        submitting.then([&outcome](BridgeSurfaceActionOutcome done) { outcome = std::move(done); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->promptRunner().isExecuting(); }, otherProcessWait));
    holdStill([&] { return outcome.has_value(); }, std::chrono::milliseconds(100));
    ASSERT_FALSE(outcome);

    auto interrupting = runtime->terminalFront().cancelRunningInput();
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, otherProcessWait))
        << "the line waited for the memory";
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, otherProcessWait));
    EXPECT_EQ(listed(textsOf(*outcome)), "Codex run cancelled.");
    holdStill([&] { return std::pair(agentStarted(), runtime->promptRunner().isExecuting()); },
              std::chrono::milliseconds(500));
    EXPECT_FALSE(agentStarted());
    EXPECT_FALSE(runtime->promptRunner().isExecuting());
}

TEST_F(CancelBeforeAgentTest, APhotosCaptionCancelledWhileThePhotoDownloadsIsNotRun) {
    ASSERT_NO_FATAL_FAILURE(startChat());
    server.addFile("photo", "photos/p.jpg", "photo bytes");
    server.holdAnswers("file");
    QJsonObject message = FakeBotAPIServer::message(configuredChat, QString(), owner, 7);
    message.remove("text");
    message.insert("caption", "what is in it?");
    message.insert("photo", QJsonArray{QJsonObject{{"file_id", "photo"}, {"width", 9}, {"height", 9}}});
    server.queueUpdate(QJsonObject{{"message", message}});
    ASSERT_TRUE(server.waitForRequests("file"));

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
    ASSERT_TRUE(waitForText("Codex cancel signal sent."));
    server.releaseHeldAnswers();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return textsSent().contains("Codex run cancelled."); }, otherProcessWait))
        << listed(textsSent());
    holdQuietSpell(
        [&] {
            return server.lastRequestAt(
                [](const FakeBotRequest& request) { return request.method != QLatin1String("getUpdates"); });
        },
        [&] { return agentStarted(); }, std::chrono::milliseconds(500));

    // Said once; nobody typed, no agent ran.
    EXPECT_EQ(listed(textsSent(), true), "Codex cancel signal sent. | Codex run cancelled.");
    EXPECT_TRUE(server.requests("sendChatAction").isEmpty());
    EXPECT_FALSE(agentStarted());
    EXPECT_FALSE(runtime->promptRunner().isExecuting());
}

// How the window cancels: "/cancel" typed in the composer, or the Cancel button under running work.
enum class WindowCancel { typed, tapped };

// The window's input takes effect at once, in the order typed; its copies reach the chat in that order
// afterwards, however slow the chat is to take them.
class WindowCancelTest : public CancelBeforeAgentTest, public ::testing::WithParamInterface<WindowCancel> {
protected:
    void SetUp() override {
        CancelBeforeAgentTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start(true));
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) {
                             if (event.kind != BridgeSurfaceEvent::Kind::promptSubmitted &&
                                 event.kind != BridgeSurfaceEvent::Kind::slashCommandSubmitted &&
                                 !event.message.text.isEmpty())
                                 shown << event.message.text;
                         });
        // The chat takes the window's copies of what was typed only when the test lets it.
        server.holdAnswers("sendMessage", [](const FakeBotRequest& request) {
            return request.json.value("text").toString().startsWith(QStringLiteral("📱 app\n"));
        });
    }

    bool typed() const { return GetParam() == WindowCancel::typed; }
    QCoro::Task<BridgeSurfaceActionOutcome> cancel() {
        if (typed())
            return runtime->windowFront().submitText("/cancel", std::nullopt);
        return runtime->windowFront().performAction("execution:cancel", std::nullopt, std::nullopt);
    }
    QString cancelAnswer() const {
        return typed() ? QStringLiteral("Codex cancel signal sent.") : QStringLiteral("Cancel signal sent.");
    }

    // What the window showed besides the echoes of what was typed.
    QStringList shown;
};

TEST_P(WindowCancelTest, ACancelStopsThePromptBeforeItAtOnceAndTheChatGetsTheCopiesInOrder) {
    // Another memory call holds the one memory worker, where the run waits before its agent.
    auto gate = std::make_shared<QSemaphore>();
    auto passed = std::make_shared<std::atomic<bool>>(false);
    runtime->memoryQueue().post([gate, passed] {
        gate->acquire();
        *passed = true;
        return MemoryResult<void>();
    });
    // The worker leaves the gate before the runtime goes, however the test ends.
    const auto open = qScopeGuard([gate, passed] {
        gate->release();
        (void)QTest::qWaitFor([&] { return passed->load(); }, otherProcessWait);
    });
    bool ended = false;
    auto prompting = runtime->windowFront().submitText("hello", std::nullopt);
    auto watching = prompting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
    // The prompt went on while its copy waits for the chat, and its live message waits to follow that copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->promptRunner().isExecuting(); }, otherProcessWait))
        << "the prompt waited for its copy to reach the chat";
    holdStill([&] { return liveMessageAsked(); }, std::chrono::milliseconds(200));
    EXPECT_FALSE(liveMessageAsked()) << "the live message went ahead of the prompt's copy";

    auto cancelling = cancel();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended; }, otherProcessWait)) << "the cancel waited for the chat";
    EXPECT_EQ(listed(shown, true), listed({cancelAnswer(), "Codex run cancelled."}, true));
    EXPECT_FALSE(agentStarted());
    EXPECT_FALSE(runtime->promptRunner().isExecuting());

    // The chat follows: the copies in the order typed, each answer replying to the copy of what it answers.
    server.releaseHeldAnswers();
    ASSERT_TRUE(waitForText("Codex run cancelled.") && waitForText(cancelAnswer())) << listed(textsSent());
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(200));
    QList<FakeChatMessage> seen;
    for (const auto& message : server.chatMessages(chat))
        if (!message.text.startsWith("Corvane build "))
            seen << message;
    QStringList texts;
    for (const auto& message : seen)
        texts << message.text;
    const QStringList copies =
        typed() ? QStringList{"📱 app\nhello", "📱 app\n/cancel"} : QStringList{"📱 app\nhello"};
    ASSERT_EQ(listed(texts.mid(0, copies.size())), listed(copies)) << listed(texts);
    EXPECT_EQ(listed(texts.mid(copies.size()), true), listed({cancelAnswer(), "Codex run cancelled."}, true));
    for (const auto& message : seen.mid(copies.size())) {
        const qint64 answered =
            message.text == "Codex run cancelled." || !typed() ? seen[0].messageID : seen[1].messageID;
        EXPECT_EQ(message.replyTo, answered) << message.text.toStdString();
    }
}

TEST_P(WindowCancelTest, APromptTypedRightAfterACancelRuns) {
    auto cancelling = cancel();
    bool ended = false;
    auto prompting = runtime->windowFront().submitText("hello", std::nullopt);
    auto watching = prompting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
    // Both copies still wait for the chat.
    EXPECT_TRUE(QTest::qWaitFor([&] { return agentStarted(); }, otherProcessWait))
        << "the prompt waited for the chat";
    server.releaseHeldAnswers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, otherProcessWait));
    EXPECT_FALSE(shown.contains("Codex run cancelled.")) << listed(shown);
    EXPECT_TRUE(agentStarted());
}

INSTANTIATE_TEST_SUITE_P(Cancels, WindowCancelTest,
                         ::testing::Values(WindowCancel::typed, WindowCancel::tapped),
                         [](const ::testing::TestParamInfo<WindowCancel>& info) {
                             return info.param == WindowCancel::typed ? "Typed" : "Tapped";
                         });

// When a prompt sent with a file is cancelled: while its file downloads, as its run begins (before the run
// took the file), or once the run staged it and waits for its live message.
enum class CancelMoment { whileDownloading, asTheRunBegins, afterStaging };

// Whenever the cancel comes, the cancelled prompt's file goes with it: the next prompt runs without it.
class CancelledFilesTest : public CancelBeforeAgentTest, public ::testing::WithParamInterface<CancelMoment> {
protected:
    static QCoro::Task<ProviderRunResult> answered() {
        CodexExecutionResult result;
        result.message = QStringLiteral("Done.");
        co_return result;
    }

    // The agent notes every prompt it is given.
    void recordPrompts() {
        runtime->providerDispatch().setRunner(AgentProvider::codex,
                                              [this](ProviderRunRequest request, ProviderModelRoute) {
                                                  prompts << request.agentPrompt;
                                                  return answered();
                                              });
    }

    // A document "<name>.txt", with a caption when one is given.
    void sendDocument(const QString& name, const QString& caption = {}) {
        server.addFile(name, "docs/" + name + ".txt", "some " + name.toUtf8());
        QJsonObject message = FakeBotAPIServer::message(configuredChat, QString(), owner, ++messageID);
        message.remove("text");
        if (!caption.isEmpty())
            message.insert("caption", caption);
        message.insert("document", QJsonObject{{"file_id", name}, {"file_name", name + ".txt"}});
        server.queueUpdate(QJsonObject{{"message", message}});
    }
    bool waitForSaved(int count) {
        return QTest::qWaitFor(
            [&] { return textsSent().filter(QRegularExpression("^Saved 1 attachment")).size() == count; },
            otherProcessWait);
    }

    QStringList prompts;
    qint64 messageID = 100;
};

TEST_P(CancelledFilesTest, TheNextPromptRunsWithoutTheCancelledPromptsFile) {
    const bool window = GetParam() == CancelMoment::asTheRunBegins;
    const QString conversation = window ? Conversation::window().id() : chat;
    ASSERT_NO_FATAL_FAILURE(window ? start(false) : startChat());
    recordPrompts();
    // What the next prompt is given besides its own text.
    QStringList goesOn;
    // Holds the memory worker where a moment needs it; open again however the test ends.
    QSemaphore gate;
    const auto open = qScopeGuard([&gate] { gate.release(); });

    switch (GetParam()) {
    case CancelMoment::whileDownloading:
        // A file sent alone waits for the next prompt, which is the cancelled one.
        sendDocument("earlier");
        ASSERT_TRUE(waitForSaved(1));
        server.holdAnswers(
            "file", [](const FakeBotRequest& request) { return request.filePath == "docs/notes.txt"; });
        sendDocument("notes", "alpha-prompt-one");
        ASSERT_TRUE(server.waitForRequests("file", 2));
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
        ASSERT_TRUE(waitForText("Codex cancel signal sent."));
        // A file sent after the cancel is not the cancelled prompt's.
        sendDocument("later");
        ASSERT_TRUE(waitForSaved(2));
        goesOn << "later.txt";
        server.releaseHeldAnswers();
        ASSERT_TRUE(waitForText("Codex run cancelled.")) << listed(textsSent());
        break;
    case CancelMoment::asTheRunBegins: {
        ASSERT_TRUE(awaitTask(runtime->windowFront().importAttachments(
            {BridgeAttachmentImportItem{BridgeAttachmentImportItem::Data{
                "notes.txt", "some notes", BridgeAttachmentImportKind::file, "text/plain"}}})));
        auto prompting = runtime->windowFront().submitText("alpha-prompt-one", std::nullopt);
        auto cancelling = runtime->windowFront().submitText("/cancel", std::nullopt);
        ASSERT_TRUE(awaitTask(std::move(prompting)));
        ASSERT_TRUE(awaitTask(std::move(cancelling)));
        break;
    }
    case CancelMoment::afterStaging: {
        // The agent waits for nothing of the chat; the memory it is given first is what it waits for.
        runtime->memoryQueue().post([&gate] {
            gate.acquire();
            return MemoryResult<void>();
        });
        sendDocument("notes", "alpha-prompt-one");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return QDir(env.root() + "/project/.corvane/telegram-attachments")
                           .entryList(QDir::Files)
                           .size() == 1;
            },
            otherProcessWait));
        ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->promptRunner().isExecuting(); }, otherProcessWait));
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
        ASSERT_TRUE(waitForText("Codex run cancelled.")) << listed(textsSent());
        gate.release();
        break;
    }
    }
    EXPECT_TRUE(prompts.isEmpty()) << "the cancelled prompt ran";
    QStringList waiting;
    for (const auto& attachment : runtime->attachmentIngester().pendingAttachments(conversation))
        waiting << attachment.displayName;
    EXPECT_EQ(listed(waiting), listed(goesOn));

    if (window) {
        ASSERT_TRUE(awaitTask(runtime->windowFront().submitText("alpha-prompt-two", std::nullopt)));
    } else {
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "alpha-prompt-two", owner));
        ASSERT_TRUE(waitForText("Done.")) << listed(textsSent());
    }
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_TRUE(prompts[0].contains("alpha-prompt-two"));
    QStringList given;
    for (const QString name : {"earlier.txt", "notes.txt", "later.txt"})
        if (prompts[0].contains(name))
            given << name;
    EXPECT_EQ(listed(given), listed(goesOn)) << prompts[0].toStdString();
    EXPECT_TRUE(QDir(env.root() + "/project/.corvane/telegram-attachments").entryList(QDir::Files).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Moments, CancelledFilesTest,
                         ::testing::Values(CancelMoment::whileDownloading, CancelMoment::asTheRunBegins,
                                           CancelMoment::afterStaging),
                         [](const ::testing::TestParamInfo<CancelMoment>& info) {
                             switch (info.param) {
                             case CancelMoment::whileDownloading:
                                 return "WhileDownloading";
                             case CancelMoment::asTheRunBegins:
                                 return "AsTheRunBegins";
                             case CancelMoment::afterStaging:
                                 break;
                             }
                             return "AfterStaging";
                         });

} // namespace
} // namespace corvane::test
