/*
 * Runs real shell scripts through a whole runtime and checks what the user sees in the chat, the
 * window and the terminal. Chat messages are queued on the fake Bot API and the tests watch the
 * requests that come back; window runs start at the window front and are followed by the runtime's
 * surface events. A script asks by printing a `CORVANE_INPUT:` line and then reads one line of
 * JSON as the answer. Scripts are separate processes, so checks poll with a time limit, and some
 * scripts wait for a file the test creates, which fixes the order of steps.
 */
#include "RuntimeTestFixture.h"
#include "Support/Waits.h"

#include "Process/InteractiveScriptRunner.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Runtime/Questions/ScriptInputs.h"
#include "Runtime/ScriptRuns/AppScriptRuns.h"
#include "Runtime/ScriptRuns/CustomCommands.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Scripts/CustomCommandStore.h"
#include "Support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A real project with real scripts, run through a whole runtime: Telegram through the fake Bot API, the
// window and the terminal through their entries.
class ScriptRunsTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        runtime = makeRuntime(settings);
        projectPath = env.root() + "/shop";
        QDir().mkpath(projectPath);
        const auto project = runtime->projectStore().addProject(projectPath, QStringLiteral("Shop"));
        ASSERT_TRUE(project);
        // Slash words are looked up in the selected project, so without this the scripts added by
        // the tests would not be found.
        runtime->projectStore().selectProject(project->id, QStringLiteral("test"));
    }

    void addScript(const QString& name, const QByteArray& body,
                   CustomScriptExecutionMode mode = CustomScriptExecutionMode::app) {
        QFile script(projectPath + "/" + name + ".sh");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(body);
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Closing writes out the buffered body, so the script is whole on disk before anything can
        // run it. It also matters that no writer is left, as a system can refuse to execute a file
        // still open for writing.
        script.close();
        ASSERT_TRUE(
            awaitTask(runtime->customCommands().store().addCommand(name, {}, name + ".sh", {}, mode, {}))
                .value());
    }

    // Waits for the first poll, so that updates are queued only once the bridge is known to be
    // listening.
    void startTelegram() {
        runtime->startBridge();
        ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    }
    void say(const QString& text) {
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, text, owner));
    }
    // The first message sent to the chat that `matches`, within a few seconds.
    std::optional<QJsonObject> chatMessage(const std::function<bool(const QString&)>& matches) {
        // The wait's own result is dropped because `found` says the same: it stays empty on a
        // timeout. Waiting this way keeps the event loop turning, which the runtime needs to make
        // progress in the meantime.
        std::optional<QJsonObject> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& request : sentTo(configuredChat))
                    if (matches(request.json.value("text").toString())) {
                        found = request.json;
                        return true;
                    }
                return false;
            },
            otherProcessWait);
        return found;
    }
    bool chatShows(const QString& text) {
        return chatMessage([&](const QString& sent) { return sent == text; }).has_value();
    }
    // A file that is not there yet reads as empty, so callers can poll for it before the script
    // has created it.
    QString readFile(const QString& name) const {
        QFile file(projectPath + "/" + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Looks for a part of the content, since a script may write its file in several steps and more
    // text may surround the awaited piece.
    bool waitForFile(const QString& name, const QString& content) {
        return QTest::qWaitFor([&] { return readFile(name).contains(content); }, otherProcessWait);
    }

    // The chat and the allowed user match the ones `say` uses for its messages.
    InMemorySettingsStore settings{configured({{"telegram.chatID", QString::number(configuredChat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QString projectPath;
};

// The third option repeats the id `prod` under another label, to show which of the two is kept.
const QByteArray selectQuestion =
    R"(CORVANE_INPUT:{"id":"env","kind":"select","title":"Deploy","message":"Where to?",)"
    R"("options":[{"id":"dev","label":"Development"},{"id":"prod","label":"Production"},)"
    R"({"id":"prod","label":"Again"}]})";

TEST_F(ScriptRunsTest, ATelegramRunRepliesWithItsOutputItsFilesAndItsFailure) {
    QDir().mkpath(projectPath + "/out");
    QFile report(projectPath + "/out/report.pdf");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("%PDF-1.4 report");
    report.close();
    // The directive is printed between two ordinary lines. The reply below names the file and
    // shows `building` and `done` as neighbours, with no gap where the directive was.
    addScript("build", "#!/bin/sh\necho building\necho CORVANE_ATTACH:out/report.pdf\necho done\n");
    addScript("broken", "#!/bin/sh\necho boom >&2\nexit 2\n");
    startTelegram();

    say("/build");
    EXPECT_TRUE(
        chatShows("Running /build ...\nmode: App executes\nInteractive prompts can appear in chat. The "
                  "final output will be sent when the script exits."));
    EXPECT_TRUE(chatShows("Completed.\n\nAttached file: report.pdf\n\nOutput:\nbuilding\ndone"));
    ASSERT_TRUE(server.waitForRequests("sendDocument", 1));
    const FakeMultipartPart* document = server.requests("sendDocument")[0].part("document");
    ASSERT_TRUE(document);
    EXPECT_EQ(document->fileName, "report.pdf");
    EXPECT_EQ(document->body, "%PDF-1.4 report");
    EXPECT_FALSE(runtime->customCommands().isExecuting());

    // This script writes to stderr alone and exits with 2, so the reply has an `Error:` part and
    // no `Output:` part.
    say("/broken");
    EXPECT_TRUE(chatShows("Failed (exit: 2).\n\nError:\nboom"));
}

TEST_F(ScriptRunsTest, AChatChoiceIsAskedWithButtonsAndATapAnswersTheScript) {
    // The JSON is wrapped in single quotes for the shell, which works because it contains none
    // itself. `read -r` keeps backslashes in the answer as they are, so the JSON is echoed back
    // unchanged.
    addScript("deploy", "#!/bin/sh\necho '" + selectQuestion + "'\nread -r answer\necho \"got $answer\"\n");
    startTelegram();

    say("/deploy");
    const auto question = chatMessage([](const QString& text) { return text == "Deploy\n\nWhere to?"; });
    ASSERT_TRUE(question);
    // Telegram carries an inline keyboard as an array of rows, each an array of buttons. Three
    // rows are expected from three options: `dev`, the first `prod`, and Cancel.
    const QJsonArray rows = question->value("reply_markup").toObject().value("inline_keyboard").toArray();
    // The repeated option id keeps its first option; the Cancel row closes the keyboard.
    ASSERT_EQ(rows.size(), 3);
    const QString prod = rows[1].toArray()[0].toObject().value("callback_data").toString();
    EXPECT_TRUE(prod.startsWith("sir:") && prod.endsWith(":prod")) << prod.toStdString();
    // The key between `sir:` and `:prod` takes 32 characters, a UUID without braces or dashes,
    // which makes 4 + 32 + 5 = 41. Telegram allows callback data of at most 64 bytes.
    EXPECT_EQ(prod.size(), QString("sir:").size() + 32 + QString(":prod").size());
    EXPECT_EQ(rows[2].toArray()[0].toObject().value("callback_data").toString(), "execution:cancel");
    EXPECT_TRUE(logContains(*runtime, "repeats option ids (prod)"));

    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, prod, server.lastMessageID()));
    const auto reply = chatMessage([](const QString& text) { return text.startsWith("Completed."); });
    ASSERT_TRUE(reply);
    // The script prints `got ` before the line it read, so whatever follows that word in the reply
    // is the JSON answer.
    const QJsonObject answer =
        QJsonDocument::fromJson(reply->value("text").toString().section("got ", 1).toUtf8()).object();
    EXPECT_EQ(answer.value("type").toString(), "corvane_input_response");
    EXPECT_EQ(answer.value("id").toString(), "env");
    // The script is given the option's id, while the person in the chat sees the label in the
    // edited message.
    EXPECT_EQ(answer.value("text").toString(), "prod");
    // The edit of the question and the final reply are separate requests, so having seen the reply
    // does not prove that the edit has been sent.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& edit : server.requests("editMessageText"))
                if (edit.json.value("text").toString() == "Deploy\n\nWhere to?\n\nSelected: Production")
                    return true;
            return false;
        },
        otherProcessWait));
}

// The trap keeps SIGTERM from ending the shell before it has written its note. The shell runs a
// trap only after its current command returns, hence the short sleeps, and the stop shows as a
// second line after the answer.
TEST_F(ScriptRunsTest, CancelAnswersTheWaitingScriptStopsItAndStillReplies) {
    // The script notes the answer it reads and the SIGTERM it gets, in that order, then exits.
    addScript("ask", "#!/bin/bash\n"
                     "trap 'termed=1' TERM\n"
                     R"(echo 'CORVANE_INPUT:{"id":"n","kind":"text","title":"Name","message":"Your name?"}')"
                     "\n"
                     "read -r answer\necho \"$answer\" > answer.txt\n"
                     "while [ -z \"$termed\" ]; do sleep 0.05; done\necho TERM >> answer.txt\nexit 3\n");
    addScript("other", "#!/bin/sh\necho other\n");
    startTelegram();

    say("/ask");
    ASSERT_TRUE(chatMessage([](const QString& text) { return text.startsWith("Name\n\nYour name?"); }));
    // One shell job at a time: the terminal's run of a script waits its turn.
    const auto busy = awaitTask(submitInput(*runtime, Conversation::terminal().id(), "/other"));
    ASSERT_TRUE(busy && *busy);
    EXPECT_EQ((*busy)->text,
              "다른 shell 작업이 아직 실행 중입니다.\n\n- 다른 app 실행 스크립트\n- /run\n- shell "
              "기반 커스텀 스크립트\n\n이 작업이 끝난 뒤 다시 시도해주세요.");

    say("/cancel");
    // `TERM` is the last thing the script writes, so once it is there the first line with the
    // answer is complete and can be parsed.
    EXPECT_TRUE(waitForFile("answer.txt", "TERM"));
    const QJsonObject answer =
        QJsonDocument::fromJson(readFile("answer.txt").section('\n', 0, 0).toUtf8()).object();
    EXPECT_EQ(answer.value("id").toString(), "n");
    EXPECT_TRUE(answer.value("cancelled").toBool());
    // The stop reaches the script's whole group: the shell may also report its stopped sleep on stderr.
    EXPECT_TRUE(
        chatMessage([](const QString& text) { return text.startsWith(CustomCommands::stoppedText); }));
    // Checked after the final reply has been seen: the runner has to be free by then, or the next
    // shell script would be turned away as busy.
    EXPECT_FALSE(runtime->customCommands().shellRunnerBusy());
}

TEST_F(ScriptRunsTest, AQuestionTheChatCannotBeSentIsWithdrawnWithCancel) {
    // The script asks only after the file `ask` exists. That leaves time to prepare the failing
    // reply after the `Running` message has gone out, so the failure hits the question and not
    // that message.
    addScript("ask", "#!/bin/sh\nwhile [ ! -f ask ]; do sleep 0.05; done\n"
                     R"(echo 'CORVANE_INPUT:{"id":"n","kind":"confirm","title":"Sure","message":"Go on?"}')"
                     "\nread -r answer\necho \"$answer\"\n");
    startTelegram();
    say("/ask");
    ASSERT_TRUE(chatMessage([](const QString& text) { return text.startsWith("Running /ask ..."); }));
    // Applies to the next `sendMessage`, which is the question. The final reply is sent later and
    // gets through.
    server.scriptReply("sendMessage", FakeBotReply::telegramError(400, "Bad Request: chat not found"));
    QFile ask(projectPath + "/ask");
    ASSERT_TRUE(ask.open(QIODevice::WriteOnly));
    ask.close();

    const auto reply = chatMessage([](const QString& text) { return text.startsWith("Completed."); });
    ASSERT_TRUE(reply);
    // The script is not left hanging or killed: it reads a cancelled answer, prints it and ends
    // normally, which is why the reply says `Completed.`
    EXPECT_TRUE(reply->value("text").toString().contains(R"("cancelled":true)"));
    EXPECT_TRUE(logContains(*runtime, "Failed to send script choice request: "));
    EXPECT_FALSE(runtime->scriptInputs().waitsForInput(QString::number(configuredChat)));
}

// However a chat's script question ends, its message loses its buttons and ends with how it ended, in the
// terminal's words; a tap that still reaches an old button leaves that ending as it is.
TEST_F(ScriptRunsTest, EveryEndOfAChatsScriptQuestionClosesItsMessage) {
    addScript("pick", "#!/bin/sh\n"
                      R"(echo 'CORVANE_INPUT:{"id":"c","kind":"select","title":"Pick","message":"Which?",)"
                      R"("options":[{"id":"red","label":"Red"},{"id":"blue","label":"Blue"}]}')"
                      "\nread -r answer\necho \"got $answer\"\n");
    addScript("name", "#!/bin/sh\n"
                      R"(echo 'CORVANE_INPUT:{"id":"n","kind":"text","title":"Name","message":"Your name?"}')"
                      "\nread -r answer\necho \"got $answer\"\n");
    startTelegram();
    // `typed` is what the user sends while the question is open: an option's label, `/cancel` or
    // free text. `endsWith` is the expected closing text; when empty, the ending is not compared.
    struct Case {
        const char* script;
        const char* questionStart;
        const char* typed;
        QString endsWith;
    };
    for (const Case& the : {Case{"/pick", "Pick\n\nWhich?", "Blue", "\n\nSelected: Blue"},
                            Case{"/pick", "Pick\n\nWhich?", "/cancel", ""},
                            Case{"/name", "Name\n\nYour name?", "Ada", "\n\n" + questionTextAnsweredText}}) {
        SCOPED_TRACE(std::string(the.script) + " " + the.typed);
        // `/pick` runs twice with the same question, so the first run's requests have to go or
        // they would satisfy the waits of the second.
        server.clearRequests();
        say(the.script);
        const auto question =
            chatMessage([&](const QString& text) { return text.startsWith(the.questionStart); });
        ASSERT_TRUE(question);
        const QString asked = question->value("text").toString();
        const QString firstButton = FakeBotAPIServer::firstButtonData(*question);
        // Found by its text, because the recorded request holds what was sent and not the id the
        // server gave it. When several messages have the same text the last one wins, which is the
        // question of this run.
        qint64 messageID = 0;
        for (const auto& message : server.chatMessages(QString::number(configuredChat)))
            if (message.text == asked)
                messageID = message.messageID;
        ASSERT_NE(messageID, 0);
        say(the.typed);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& edit : server.requests("editMessageText"))
                    if (edit.json.value("message_id").toInteger() == messageID)
                        return true;
                return false;
            },
            otherProcessWait));
        // A message may be edited more than once, so the last matching edit is taken as its final
        // state.
        QJsonObject closed;
        for (const auto& edit : server.requests("editMessageText"))
            if (edit.json.value("message_id").toInteger() == messageID)
                closed = edit.json;
        // In the Bot API an edit without `reply_markup` takes the inline keyboard away, so the
        // missing field is what removes the buttons.
        EXPECT_FALSE(closed.contains("reply_markup"));
        const QString text = closed.value("text").toString();
        EXPECT_TRUE(text.startsWith(asked + "\n\n")) << text.toStdString();
        if (!the.endsWith.isEmpty()) {
            EXPECT_TRUE(text.endsWith(the.endsWith)) << text.toStdString();
        }
        // The next case starts another shell script, which would be refused as busy while this one
        // is still running.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !runtime->customCommands().isExecuting(); }, otherProcessWait));

        // A left-over tap changes nothing of it.
        server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, firstButton, messageID));
        // Requests were cleared at the start of the case, so one answer here belongs to this tap.
        // It shows that the tap has been handled before the message text is compared.
        ASSERT_TRUE(server.waitForRequests("answerCallbackQuery", 1));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto shown = server.messageText(QString::number(configuredChat), messageID);
                return shown && *shown == text;
            },
            otherProcessWait))
            << server.messageText(QString::number(configuredChat), messageID).value_or("").toStdString();
    }
}

TEST_F(ScriptRunsTest, ASystemRunIsHandedOverAndLogsItsExitCode) {
    // The script prints its first argument and ends with 4, so the log can show that both the
    // argument and the exit code came through.
    addScript("nightly", "#!/bin/sh\necho \"nightly $1\"\nexit 4\n", CustomScriptExecutionMode::system);
    startTelegram();
    say("/nightly now");
    const auto reply =
        chatMessage([](const QString& text) { return text.startsWith("System execution scheduled."); });
    ASSERT_TRUE(reply);
    const QStringList lines = reply->value("text").toString().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1], "command: /nightly");
    EXPECT_EQ(lines[2], "delay: 0.5s");
    ASSERT_TRUE(lines[3].startsWith("stdout: "));
    // `stdout: ` is 8 characters long, and the rest of the line is the path of the log file.
    QFile log(lines[3].mid(8));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // The script starts after a delay, so the log may not exist yet. It is opened afresh
            // at each poll and read from its beginning; comparing the whole text keeps a
            // half-written log from passing.
            if (!log.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = log.readAll();
            log.close();
            return text == "nightly now\nCorvane system execution exit code: 4\n";
        },
        otherProcessWait));
    // A run handed over to the system does not hold the shared shell runner.
    EXPECT_FALSE(runtime->customCommands().shellRunnerBusy());
}

// The window's app scripts.
class AppScriptRunsTest : public ScriptRunsTest {
protected:
    // Returns the task without awaiting it, so a test can have several scripts running or answer a
    // question before the run ends.
    QCoro::Task<BridgeSurfaceActionOutcome> run(const QString& text) {
        return runtime->windowFront().submitText(text, std::nullopt);
    }
    // Live output events are told apart by the prefix of their replace key. The list keeps the
    // order of arrival, so the last entry is the newest state shown.
    QList<BridgeSurfaceEvent> liveOutputEvents() const {
        QList<BridgeSurfaceEvent> found;
        for (const auto& event : events)
            if (event.presentation.replaceKey &&
                event.presentation.replaceKey->startsWith(AppScriptRuns::liveOutputKeyPrefix))
                found << event;
        return found;
    }
    void SetUp() override {
        ScriptRunsTest::SetUp();
        // Connected after the base set-up because the runtime is created there; events emitted
        // earlier are not recorded.
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { events << event; });
    }
    // Whether the window was shown `text` as an answer.
    bool windowShows(const QString& text) const {
        return std::any_of(events.begin(), events.end(), [&](const auto& event) {
            return event.origin == BridgeSurfaceEvent::Origin::app && event.message.text == text;
        });
    }
    QList<BridgeSurfaceEvent> events;
};

TEST_F(AppScriptRunsTest, ATerminalCommandFromTheWindowGoesToTheTerminalTabAndElsewhereRunsHere) {
    addScript("tab", "#!/bin/sh\necho \"[$1]\"\n", CustomScriptExecutionMode::terminal);
    QSignalSpy launches(runtime.get(), &BridgeRuntimeModel::customScriptTerminalLaunchRequested);
    // An open question in the window, registered before the launch to show what the launch does to
    // it.
    PendingScriptTextInput waiting{
        Conversation::window().id(), {"w", InteractiveScriptInputKind::text, "T", "M", {}, {}}, {}};
    runtime->scriptInputs().addText(Conversation::window().id(), waiting);

    ASSERT_TRUE(awaitTask(run("/tab \"it's here\"")));
    EXPECT_TRUE(windowShows("/tab 스크립트를 터미널 탭에서 실행합니다."));
    ASSERT_EQ(launches.size(), 1);
    const auto request = launches[0][0].value<CustomScriptTerminalLaunchRequest>();
    EXPECT_EQ(request.title, "/tab");
    // Single quotes cannot be escaped inside single quotes in a shell, so `it's here` is closed,
    // given an escaped quote and opened again: `'it'\''s here'`. The script then receives one
    // argument with its blank and quote intact.
    EXPECT_EQ(request.commandLine, "'" + projectPath + "/tab.sh' 'it'\\''s here'");
    EXPECT_EQ(request.workingDirectory, projectPath);
    EXPECT_EQ(*waiting.continuation.peek(), InteractiveScriptResponse(InteractiveScriptCancel{}))
        << "the tab takes over the window's conversation";

    // The terminal front has no tab: the script runs here and replies.
    const auto cli = awaitTask(submitInput(*runtime, Conversation::terminal().id(), "/tab x"));
    ASSERT_TRUE(cli && *cli);
    EXPECT_EQ((*cli)->text, "Completed.\n\nOutput:\n[x]");
    // Still the one launch from the window: the terminal's run did not ask for a tab.
    EXPECT_EQ(launches.size(), 1);
}

TEST_F(AppScriptRunsTest, TwoRunAtOnceEachWithItsOwnCappedLiveOutput) {
    // Both scripts print first and then wait for the file `go`, so they are certain to be alive
    // together while the live output is examined.
    addScript("count", "#!/bin/sh\ni=1\nwhile [ $i -le 100 ]; do echo \"line $i\"; i=$((i+1)); done\n"
                       "while [ ! -f go ]; do sleep 0.05; done\necho finished\n");
    addScript("lint", "#!/bin/sh\necho linting >&2\nwhile [ ! -f go ]; do sleep 0.05; done\n");

    // The window sees the runs through its front alone.
    QSignalSpy executionsChanged(&runtime->windowFront(), &WindowFront::appScriptExecutionsChanged);
    // Both tasks are kept and awaited only at the end; awaiting the first here would block,
    // because its script waits for a file that is created later.
    auto first = run("/count");
    auto second = run("/lint");
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->windowFront().appScriptExecutions().size() == 2; },
                                otherProcessWait));
    EXPECT_FALSE(runtime->customCommands().isExecuting()) << "app scripts leave the shared runner free";
    EXPECT_GE(executionsChanged.count(), 2);

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto live = liveOutputEvents();
            return !live.isEmpty() && live.last().message.text.endsWith("line 100");
        },
        otherProcessWait));
    QStringList expected{"Script output", "...omitted 20 earlier lines"};
    for (int i = 21; i <= 100; ++i)
        expected << QStringLiteral("line %1").arg(i);
    EXPECT_EQ(liveOutputEvents().last().message.text, expected.join('\n'));
    const auto executions = runtime->windowFront().appScriptExecutions();
    EXPECT_EQ(executions[0].title, "/count");
    // The execution list has a shorter tail than the live text: 40 lines, here 61 to 100.
    EXPECT_EQ(executions[0].recentOutputLines.size(), 40);
    EXPECT_EQ(executions[0].recentOutputLines.last(), "line 100");
    // In live output a line from stderr is marked with `stderr: `, so both streams can share one
    // text.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& event : liveOutputEvents())
                if (event.message.text == "Script output\nstderr: linting")
                    return true;
            return false;
        },
        otherProcessWait));

    // An empty file is enough, since the scripts test only whether it exists. It releases both of
    // them.
    QFile go(projectPath + "/go");
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    const auto counted = awaitTask(std::move(first));
    const auto linted = awaitTask(std::move(second));
    ASSERT_TRUE(counted && linted);
    // Text on stderr with exit code 0 comes under `Diagnostics:`, while a failed run shows it
    // under `Error:`.
    EXPECT_TRUE(windowShows("Completed.\n\nDiagnostics:\nlinting"));
    QStringList output;
    for (int i = 1; i <= 100; ++i)
        output << QStringLiteral("line %1").arg(i);
    EXPECT_TRUE(windowShows("Completed.\n\nOutput:\n" + output.join('\n') + "\nfinished"))
        << "the reply has the whole output, the live entry only its tail";
    EXPECT_TRUE(runtime->windowFront().appScriptExecutions().isEmpty());
}

TEST_F(AppScriptRunsTest, ATextQuestionIsAnsweredThroughTheWindowsInput) {
    addScript("greet",
              "#!/bin/sh\n"
              R"(echo 'CORVANE_INPUT:{"id":"n","kind":"text","title":"Name","message":"Your name?"}')"
              "\nread -r answer\necho \"$answer\" > answer.txt\necho hello\n");
    auto running = run("/greet");
    // Starting the script does not mean it has asked yet, so the test waits until the question is
    // registered before reading its target.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->scriptInputs().appScriptInputTargets().isEmpty(); },
                                otherProcessWait));
    const AppScriptInputTarget target = runtime->scriptInputs().appScriptInputTargets()[0];
    EXPECT_EQ(target.title, "/greet");
    // In the window the title and message are joined by a single line break; the chat puts an
    // empty line between them.
    EXPECT_EQ(target.prompt, "Name\nYour name?");
    EXPECT_EQ(liveOutputEvents().last().message.text, "Script output\nName\nYour name?");

    // Input of nothing but blanks is refused and leaves the question open, so the next call can
    // still answer it. That call is trimmed: the log and the script get the name without the
    // blanks around it.
    EXPECT_FALSE(runtime->windowFront().sendAppScriptInput("   ", target.id));
    EXPECT_TRUE(runtime->windowFront().sendAppScriptInput(" Ada ", target.id));
    EXPECT_TRUE(logContains(*runtime, "App script input -> Ada"));
    EXPECT_TRUE(waitForFile("answer.txt", "\"text\":\"Ada\""));
    ASSERT_TRUE(awaitTask(std::move(running)));
    EXPECT_TRUE(runtime->scriptInputs().appScriptInputTargets().isEmpty());
    // The run is over and its question gone, so the old target id no longer accepts input.
    EXPECT_FALSE(runtime->windowFront().sendAppScriptInput("late", target.id));
}

TEST_F(AppScriptRunsTest, APasswordTypedForAScriptStaysOutOfTheLog) {
    // The request has the same kind, `text`, as an ordinary question, and no field of it marks the
    // answer as secret. What sets it apart from the greeting script is its wording, which asks for
    // a password.
    addScript(
        "login",
        "#!/bin/sh\n"
        R"(echo 'CORVANE_INPUT:{"id":"p","kind":"text","title":"Login","message":"Password for deploy?"}')"
        "\nread -r answer\necho \"$answer\" > answer.txt\n");
    auto running = run("/login");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runtime->scriptInputs().appScriptInputTargets().isEmpty(); },
                                otherProcessWait));
    EXPECT_TRUE(runtime->windowFront().sendAppScriptInput(
        "hunter2", runtime->scriptInputs().appScriptInputTargets()[0].id));
    // Hiding concerns the log alone: the script must still receive the password as typed.
    EXPECT_TRUE(waitForFile("answer.txt", "hunter2"));
    ASSERT_TRUE(awaitTask(std::move(running)));
    EXPECT_TRUE(logContains(*runtime, "App script input -> (hidden)"));
    // Checked after the run has ended, so lines logged while the script finished are covered too.
    EXPECT_FALSE(logContains(*runtime, "hunter2"));
}

// A typed script command shows as its run, not as the user's words; a slash word that names no script of
// the selected project (none selected, or the script is another project's) is shown as typed before its
// answer.
TEST_F(AppScriptRunsTest, ATypedScriptCommandIsNotEchoedAndAnUnknownSlashWordIs) {
    addScript("ask_me", "#!/bin/sh\necho asked\n");
    const QUuid shop = runtime->projectStore().selectedProject()->id;
    const QString otherPath = env.root() + "/library";
    QDir().mkpath(otherPath);
    const auto other = runtime->projectStore().addProject(otherPath, QStringLiteral("Library"));
    ASSERT_TRUE(other);
    // The command is stored for the second project and no `shelve.sh` is written, because this
    // test looks at the echo and not at the run's result.
    ASSERT_TRUE(awaitTask(runtime->customCommands().store().addCommand(
                              "shelve", {}, "shelve.sh", {}, CustomScriptExecutionMode::app, other->id))
                    .value());
    struct Case {
        QString typed;
        std::optional<QUuid> selected;
        bool echoed;
    };
    // `/shelve` appears twice to show that the selected project decides: echoed under the shop,
    // not echoed under the library. The blanks and extra words around `/ask_me` must not stop it
    // from being recognised.
    const Case cases[] = {{"/ask_me", shop, false},      {"  /ask_me with words ", shop, false},
                          {"/nothing_here", shop, true}, {"/shelve", shop, true},
                          {"/shelve", other->id, false}, {"/ask_me", std::nullopt, true}};
    for (const Case& each : cases) {
        ASSERT_TRUE(runtime->projectStore().selectProject(each.selected, QStringLiteral("test")));
        // Events are gathered over the whole test, so an echo from the case before would otherwise
        // count for this one.
        events.clear();
        ASSERT_TRUE(awaitTask(run(each.typed)));
        const bool echoed = std::any_of(events.begin(), events.end(), [](const BridgeSurfaceEvent& event) {
            return event.kind == BridgeSurfaceEvent::Kind::slashCommandSubmitted;
        });
        EXPECT_EQ(echoed, each.echoed)
            << each.typed.toStdString() << (each.selected ? "" : " with no project selected");
    }
    // Lets the runs end before the fixture is torn down, as the cases above do not check that
    // their scripts have finished.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runtime->windowFront().appScriptExecutions().isEmpty(); },
                                otherProcessWait));
}

TEST_F(AppScriptRunsTest, AScriptsPanelRunInTheWindowPublishesItsReplyWhenItEnds) {
    addScript("quick", "#!/bin/sh\necho hi\n");
    // The action below names its script by number and not by name. The list is built first; its
    // message is not needed here.
    runtime->customCommands().scriptsListMessage(0);
    // The task's end is not taken as the end of the script: the reply arrives later as an event of
    // its own.
    ASSERT_TRUE(awaitTask(runtime->windowFront().performAction("cmd:run:0", std::nullopt, std::nullopt)));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(events.begin(), events.end(), [](const auto& event) {
                // The reply has the origin `script` here, unlike a typed command's answer, which
                // `windowShows` looks for under `app`.
                return event.origin == BridgeSurfaceEvent::Origin::script &&
                       event.kind == BridgeSurfaceEvent::Kind::finalResponse &&
                       event.message.text == "Completed.\n\nOutput:\nhi";
            });
        },
        otherProcessWait));
    EXPECT_TRUE(logContains(*runtime, "Completed.\n\nOutput:\nhi"));
}

} // namespace
} // namespace corvane::test
