/*
 * Registers, runs and cancels scripts through a fake Telegram chat, then checks directly how a
 * finished run becomes a reply. The chat tests queue an update on the fake server, let the running
 * bridge poll it, and read the outcome from the requests the server recorded. That record is
 * shared by the helpers and grows until it is cleared, so a test clears it where an earlier
 * request could pass for a new one. Inputs answered by a message or an edit go through say and
 * tap, which wait for the answer; other updates are queued by hand and their effects awaited. The
 * completion tests need neither server nor runtime.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Process/ShellCommandResult.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Scripts/CustomCommandStore.h"
#include "Support/AwaitTask.h"
#include "Telegram/TelegramBotAPI.h"
#include "Telegram/TelegramFrontAdapter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one. With it a failed comparison shows readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// The script features as a Telegram chat reaches them: taps and typed replies through the fake Bot API.
class ScriptCommandsTelegramTest : public RuntimeTest {
protected:
    // Returns once the bridge has begun polling and the chat holds one message, so that a test can
    // queue updates and tap buttons from its first line.
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
        // Buttons are tapped on a message the chat has.
        const QString token = QString::fromLatin1(FakeBotAPIServer::defaultToken);
        // Sent straight through the adapter's API and awaited, so lastMessageID() has a message to
        // name before the first tap.
        ASSERT_TRUE(awaitTask(runtime->telegramFrontAdapter().botAPI->sendMessage(
            token, QString::number(configuredChat), "Panel", {}, std::nullopt)));
    }

    // What the chat shows after one input: the text of the message it sends or edits last. A fresh build's
    // announcement may land at any time after the start, so it is no answer.
    QJsonObject answerTo(const QJsonObject& update) {
        // Counts edits as well as new messages, because a tap may be answered by rewriting the
        // panel it was made on.
        const auto shown = [this] {
            QList<QJsonObject> answers;
            for (const auto& request : server.requests())
                if ((request.method == "sendMessage" || request.method == "editMessageText") &&
                    !request.json.value("text").toString().startsWith("Corvane build "))
                    answers.append(request.json);
            return answers;
        };
        // Counted before the update is queued: an answer that arrived before the count would be
        // taken for an old one, and the wait would run out.
        const qsizetype before = shown().size();
        server.queueUpdate(update);
        // A timeout is recorded as a failure but does not stop the helper, which then returns the
        // latest earlier answer, or an empty object if there is none. The wait ends at the first
        // new answer, so an input that brings several messages may yield an early one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown().size() > before; }, otherProcessWait));
        const QList<QJsonObject> answers = shown();
        return answers.isEmpty() ? QJsonObject{} : answers.last();
    }
    // Whether the chat is sent `text` within a few seconds.
    bool chatShows(const QString& text) {
        // Searches every message recorded since the last clearRequests(), so a text sent before
        // the call also counts. The match is exact, and edits are not looked at.
        return QTest::qWaitFor(
            [&] {
                for (const auto& request : sentTo(configuredChat))
                    if (request.json.value("text").toString() == text)
                        return true;
                return false;
            },
            otherProcessWait);
    }
    QString say(const QString& text) {
        return answerTo(FakeBotAPIServer::messageUpdate(configuredChat, text, owner))
            .value("text")
            .toString();
    }
    // The data is sent as given, whether or not the last message carries such a button, which lets
    // a test tap a button by its data alone.
    QJsonObject tap(const QString& data) {
        return answerTo(
            FakeBotAPIServer::callbackUpdate(configuredChat, owner, data, server.lastMessageID()));
    }

    // Declared before the runtime that is built over it: members are destroyed in reverse order,
    // so the settings outlive the runtime.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
};

TEST_F(ScriptCommandsTelegramTest, TheAddDialogueSavesAScriptAndRefusesAReservedName) {
    EXPECT_EQ(tap("cmd:add").value("text").toString(), "Choose script scope:");
    tap("cmd:add-scope:general");
    // A refused name leaves the dialogue at the same step: the next reply is again read as the
    // name, not as the script path.
    EXPECT_TRUE(say("Help").startsWith("Invalid display name: Command name is reserved by Corvane."));
    EXPECT_EQ(say("Deploy Build"),
              "Send script path, e.g. scripts/deploy.sh or ~/.corvane/scripts/deploy.sh.");
    EXPECT_TRUE(say("scripts/deploy.sh").startsWith("Choose execution mode:"));
    tap("cmd:add-mode:app");
    const QJsonObject confirmation = tap("cmd:add-skip-desc");
    EXPECT_TRUE(confirmation.value("text").toString().startsWith("Confirm script registration:"));

    // The save button's data is taken from the confirmation itself. The slash command is derived
    // from the display name: "Deploy Build" becomes deploy_build.
    const QString saved = tap(FakeBotAPIServer::firstButtonData(confirmation)).value("text").toString();
    EXPECT_EQ(
        saved,
        "Script saved.\nscope: General script\ndisplay: Deploy Build\nslash command: /deploy_build\nscript: "
        "scripts/deploy.sh\nexecution: App executes");
    QFile file(env.dataDirectory() + "/bridge.customCommands.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The search is on raw bytes, so it holds for JSON written without a space after the colon.
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains(R"("name":"deploy_build")")) << stored.toStdString();

    // A stranger's reply to the dialogue never reaches it.
    tap("cmd:add-scope:general");
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "Intruder", owner + 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.allUpdatesTaken(); }, otherProcessWait));
    // Taking the update does not prove that it was handled. The quiet spell gives a wrong answer
    // time to show before the next input is counted.
    holdStill([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(300));
    // Being asked for the path shows that "Ours" was read as the name. Had "Intruder" filled that
    // step, "Ours" would have been read as the path.
    EXPECT_EQ(say("Ours"), "Send script path, e.g. scripts/deploy.sh or ~/.corvane/scripts/deploy.sh.");
}

TEST_F(ScriptCommandsTelegramTest, ARunButtonOfAChangedListHasExpired) {
    const QString projectPath = env.root() + "/shop";
    QDir().mkpath(projectPath + "/scripts");
    const auto project = runtime->projectStore().addProject(projectPath, QStringLiteral("Shop"));
    ASSERT_TRUE(project);
    runtime->projectStore().selectProject(project->id, QStringLiteral("test"));
    auto& store = runtime->customCommands().store();
    ASSERT_TRUE(
        awaitTask(store.addCommand("zeta", {}, "scripts/zeta.sh", {}, CustomScriptExecutionMode::app, {}))
            .value());

    EXPECT_TRUE(say("/scripts").startsWith("Scripts for Shop page 1/1:"));
    // Added after the panel: row 1 would now be "alpha".
    ASSERT_TRUE(
        awaitTask(store.addCommand("alpha", {}, "scripts/alpha.sh", {}, CustomScriptExecutionMode::app, {}))
            .value());
    server.clearRequests();
    // Queued by hand because the refusal comes in the callback's answer, which tap() does not
    // count as something the chat shows.
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, "cmd:run:0", server.lastMessageID()));
    ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
    EXPECT_EQ(server.requests("answerCallbackQuery")[0].json.value("text").toString(),
              "List expired. Run /scripts.");

    // A typed run announces itself, then reports what stops the script before anything starts.
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/alpha", owner));
    EXPECT_TRUE(
        chatShows("Running /alpha ...\nmode: App executes\nInteractive prompts can appear in chat. The "
                  "final output will be sent when the script exits."));
    EXPECT_TRUE(chatShows("Script unavailable: Script not found: scripts/alpha.sh"));
    // The command was saved while its file did not exist; the file is looked for at each run,
    // under the selected project's folder.
    QFile script(projectPath + "/scripts/alpha.sh");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Prints the first argument, the project name and the raw argument text, writes to stderr and
    // exits with 3, so one reply shows each of them.
    script.write("#!/bin/sh\necho \"$1|$projname|$args\"\necho oops >&2\nexit 3\n");
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    script.close();
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/alpha \"open", owner));
    EXPECT_TRUE(chatShows("Failed to process message: Invalid command arguments: unterminated quote"));

    // The script runs in the project with the arguments split and the raw text in its environment.
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/alpha 'x y'", owner));
    // The quotes group the words for $1, which gets x y, while $args keeps them as typed: 'x y'.
    EXPECT_TRUE(chatShows("Failed (exit: 3).\n\nOutput:\nx y|Shop|'x y'\n\nError:\noops"));

    // A run button of the current panel answers at once; the reply follows when the script ends.
    EXPECT_TRUE(say("/scripts").startsWith("Scripts for Shop page 1/1:"));
    // Without this the callback answer from the expired tap would already satisfy the last wait of
    // this test.
    server.clearRequests();
    server.queueUpdate(
        FakeBotAPIServer::callbackUpdate(configuredChat, owner, "cmd:run:0", server.lastMessageID()));
    // A run started by a button announces itself by editing the panel, so chatShows(), which reads
    // sent messages, would not find it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& edit : server.requests("editMessageText"))
                if (edit.json.value("text").toString() ==
                    "Running /alpha ...\nmode: App executes\nInteractive prompts can appear in chat. The "
                    "final "
                    "output will be sent when the script exits.")
                    return true;
            return false;
        },
        otherProcessWait));
    // A button passes no arguments, so the fields on both sides of the project name are empty. Row
    // 0 is now alpha, though zeta was added first.
    EXPECT_TRUE(chatShows("Failed (exit: 3).\n\nOutput:\n|Shop|\n\nError:\noops"));
    EXPECT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
}

TEST_F(ScriptCommandsTelegramTest, CancelStopsARunningScriptAndFreesTheShell) {
    const QString projectPath = env.root() + "/shop";
    QDir().mkpath(projectPath);
    QFile script(projectPath + "/wait.sh");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // With exec the sleep takes over the shell's process, so a signal to the script reaches it
    // directly and no child is left sleeping.
    script.write("#!/bin/sh\necho started\nexec sleep 60\n");
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    script.close();
    const auto project = runtime->projectStore().addProject(projectPath, QStringLiteral("Shop"));
    ASSERT_TRUE(project);
    runtime->projectStore().selectProject(project->id, QStringLiteral("test"));
    ASSERT_TRUE(awaitTask(runtime->customCommands().store().addCommand("wait", {}, "wait.sh", {},
                                                                       CustomScriptExecutionMode::app, {}))
                    .value());

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/wait", owner));
    // The second /wait is refused only while the first holds the shell, so the test waits for that
    // state before sending it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runtime->customCommands().shellRunnerBusy(); }, otherProcessWait));
    EXPECT_TRUE(say("/wait").startsWith("다른 shell 작업이 아직 실행 중입니다."))
        << "one shell job at a time";

    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "/cancel", owner));
    const auto texts = [&] {
        QStringList all;
        for (const auto& request : sentTo(configuredChat))
            all << request.json.value("text").toString();
        return all;
    };
    // The cancel names the script it stops, not an agent that is not running, and the run ends as a stop.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // One snapshot serves both conditions, and the two messages may come in either order.
            // The output printed before the stop is still reported.
            const QStringList all = texts();
            return all.contains("Script /wait cancel signal sent.") &&
                   std::any_of(all.begin(), all.end(), [](const QString& text) {
                       return text.startsWith(CustomCommands::stoppedText + "\n\nOutput:\nstarted");
                   });
        },
        otherProcessWait))
        << texts().join(" | ").toStdString();
    EXPECT_FALSE(texts().join("\n").contains("Failed (exit: ")) << texts().join(" | ").toStdString();
    EXPECT_FALSE(runtime->customCommands().shellRunnerBusy());
}

TEST(ScriptCompletion, TheReplyShowsTheStatusAndTheTailsOfBothStreams) {
    // 3000 characters, of which the reply keeps the last 2500: the 500 a's give way to the
    // omission line and the b's stay whole.
    const QString longOutput = QString(500, 'a') + QString(2500, 'b');
    const struct {
        ShellCommandResult result;
        QString text;
    } cases[] = {
        {{0, "", "", false}, "Completed."},
        {{0, "", "careful\n", false}, "Completed.\n\nDiagnostics:\ncareful"},
        {{2, "", "careful", false}, "Failed (exit: 2).\n\nError:\ncareful"},
        {{0, "done", "", true}, "Command timed out.\n\nOutput:\ndone"},
        {{0, longOutput, "", false},
         "Completed.\n\nOutput:\n...(omitted earlier output)\n" + QString(2500, 'b')},
    };
    // Stderr is headed Diagnostics after exit 0 and Error after exit 2. A timeout replaces the
    // status line even with exit code 0, and the code is passed on unchanged.
    for (const auto& c : cases) {
        const auto reply = CustomCommands::completionMessage(c.result);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(reply.processExitCode, c.result.exitCode);
    }
}

TEST(ScriptCompletion, AttachmentsAndNotesComeBeforeTheOutputAndADetachedBuildIsNoticedOnlyOnSuccess) {
    QTemporaryDir project;
    for (const QString name : {"a.txt", "b.txt"}) {
        QFile file(project.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString missing = project.filePath("gone.txt");
    // Both streams share the scan: a file named twice goes once, and notes keep their order.
    const auto reply = CustomCommands::completionMessage(
        {0, "CORVANE_ATTACH:a.txt\nCORVANE_ATTACH:\nok\nTELEGRAM_ATTACH:./a.txt",
         "CORVANE_ATTACH:b.txt\r\nCORVANE_ATTACH:gone.txt", false},
        project.path());
    // The directive lines are taken out of the output, leaving "ok"; stderr held nothing else, so
    // it gets no section. "./a.txt" resolves to the a.txt already attached, and the carriage
    // return after b.txt is dropped.
    EXPECT_EQ(reply.text, "Completed.\n\nAttached files: a.txt, b.txt\n\nAttachment directive ignored: empty "
                          "path.\n\nAttachment directive ignored: file not found at " +
                              missing + "\n\nOutput:\nok");
    ASSERT_EQ(reply.attachments.size(), 2);
    EXPECT_EQ(reply.attachments[1].fileName, "b.txt");

    const QString detached = "starting\nScheduled detached build/run. Log:  /tmp/build.log \nmore";
    // The notice replaces the whole reply, attachments included, and the log path loses the spaces
    // around it.
    const auto notice = CustomCommands::completionMessage({0, "CORVANE_ATTACH:a.txt\n" + detached, "", false},
                                                          project.path());
    EXPECT_EQ(notice.text,
              "백그라운드 빌드/실행을 예약했습니다.\n앱이 종료된 뒤 빌드가 끝나면 다시 실행됩니다.\n(이 "
              "모드에서는 브릿지가 최종 성공/실패를 실시간 추적하지 않습니다.)\n\nlog: /tmp/build.log");
    EXPECT_TRUE(notice.attachments.isEmpty());
    // With exit code 1 the same line is ordinary output, kept with its spacing.
    EXPECT_EQ(CustomCommands::completionMessage({1, detached, "", false}).text,
              "Failed (exit: 1).\n\nOutput:\n" + detached);
    EXPECT_EQ(detachedBuildLogPath("Scheduled detached build/run. Log:   \n"), std::nullopt);
}

TEST(ScriptCompletion, ATerminalCommandLineQuotesEveryWord) {
    // Words that need no quoting are quoted too. A quote inside a word closes the string, is
    // escaped, and opens it again: it's becomes 'it'\''s'.
    EXPECT_EQ(shellQuotedCommandLine({"/p/run.sh", "a b", "it's"}), R"('/p/run.sh' 'a b' 'it'\''s')");
}

} // namespace
} // namespace corvane::test
