/*
 * Runs the built CorvaneCLI as a separate process, gives it lines through a pipe or a
 * pseudo-terminal, and judges it by its output, its exit status, the files it leaves and the
 * requests that reach fake servers. The tests work in an isolated environment, whose settings file
 * and data folder they may fill before the program starts. Output arrives in pieces, so tests that
 * talk to a live process wait for a fresh prompt before they go on. The fake servers live in the
 * test process, which is why the waits have to keep its Qt event loop turning while the program is
 * talking to them.
 */
#include "CLIPseudoTerminal.h"
#include "CLITestSupport.h"
#include "Commands/HelpFeature.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Interactive/InteractiveMode.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Process/ExecutableLookup.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/RecentConversation.h"
#include "Projects/RemoteProject.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/InstalledAgents.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/VocabularySettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMultiHash>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using InteractiveProgramTest = IsolatedTest;

// What the program prints before its first prompt: the banner, then the /help reply.
QString startUpText() {
    // The joined banner has no line break at its end, so the first of the two closes its last line
    // and the second leaves the blank line before the help. The prompt is not included; callers
    // add "> " themselves.
    return InteractiveMode::bannerLines().join('\n') + "\n\n" + helpText(BridgeCommandSurface::cli) + "\n";
}

// Replaces the whole settings file, since WriteOnly truncates it: keys from an earlier call do not
// survive. The file is flushed and closed when the function returns, so a program started
// afterwards reads it complete. A failed ASSERT leaves only this function, not the test that
// called it.
void writeSettings(const IsolatedEnvironment& env, const QJsonObject& settings) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
    QFile file(env.settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(settings).toJson());
}

TEST_F(InteractiveProgramTest, AnyOtherArgumentStartsTheTerminalBridgeAndAQuitWordEndsIt) {
    const QByteArray quit = "q\n";
    // No argument, two words and an option must all lead to the same interactive run rather than
    // to a usage error.
    for (const QStringList& arguments :
         {QStringList{}, QStringList{"Deliver", "x"}, QStringList{"--version"}}) {
        const CLIRun run = runCLI(arguments, {}, &quit);
        // A pipe echoes nothing, so the typed "q" is absent and "Bye." stands directly after the
        // prompt.
        EXPECT_EQ(run.out, startUpText() + "> Bye.\n") << arguments.join(' ').toStdString();
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(InteractiveProgramTest, EndOfInputEndsTheRunOnThePromptLine) {
    // With no input given, the first read already meets the end of input. That has to count as an
    // ordinary way to leave, with the same farewell as a quit word and status 0.
    const CLIRun run = runCLI({});
    EXPECT_EQ(run.out, startUpText() + "> Bye.\n");
    EXPECT_EQ(run.status, 0);
}

TEST_F(InteractiveProgramTest, BlankLinesPromptAgainAndOnlyAWholeQuitWordQuits) {
    // The empty line and the line of spaces each bring only another prompt, which gives "> > > ".
    // The third prompt takes "q please", and the line break after it opens the reply. "  QUIT  "
    // counts as a quit word once its spaces and case are set aside.
    const QByteArray input = "\n   \nq please\n  QUIT  \n/help\n";
    const CLIRun run = runCLI({}, {}, &input);
    // "q please" is a prompt; the runtime answers it (here: that it cannot run prompts), and the loop goes
    // on.
    EXPECT_TRUE(run.out.startsWith(startUpText() + "> > > \n")) << run.out.toStdString();
    // A new prompt right after that line break would mean that "q please" was dropped without an
    // answer.
    EXPECT_FALSE(run.out.startsWith(startUpText() + "> > > \n> ")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("\n> Bye.\n")) << run.out.toStdString();
    // Only the start-up /help: the /help after the quit word never runs.
    EXPECT_EQ(run.out.count(helpText(BridgeCommandSurface::cli)), 1);
    EXPECT_EQ(run.status, 0);
}

// A local endpoint chosen in one run of the program is the agent of the next: its status says so and its
// prompts reach the endpoint.
TEST_F(InteractiveProgramTest, ALocalEndpointChosenYesterdayAnswersToday) {
    FakeChatCompletionsServer endpoint;
    // The reply is cut in two so that the output check below also covers putting a streamed answer
    // together.
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"Hello from ", "the local model."})};
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    {
        // The block ends this store's life before the program starts on the same settings file, so
        // the test's store and the program do not have it open at the same time.
        JsonFileSettingsStore settings(env.settingsFile());
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        // This is the id of the entry saved just above, which ties the default model to this
        // test's endpoint.
        ASSERT_TRUE(VocabularySettings::localLLMDefaultModel.write(settings, "qwen2.5:7b"));
    }
    const QByteArray yesterday = "/provider local-llm\n";
    ASSERT_EQ(runCLI({}, {}, &yesterday).status, 0);
    {
        // A new store reads the file again, which shows that the first run wrote its choice to
        // disk and did not merely hold it in memory.
        JsonFileSettingsStore settings(env.settingsFile());
        ASSERT_EQ(settings.string("bridge.selectedProvider"), "local-llm");
    }

    // The bar separates the folder from the name the project gets, and the next command selects it
    // by that name. The order matters: the project has to be in place before "hello" is sent as a
    // prompt.
    const QByteArray today =
        "/project_add " + project.toUtf8() + " | Alpha\n/project_use Alpha\n/status\nhello\n";
    // The endpoint answers from this process's event loop, so the callback turns it during the
    // run. Without that, the program would wait for a reply nobody sends.
    const CLIRun run = runCLI({}, {}, &today, [] { QCoreApplication::processEvents(); });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.contains("\nagent: local-llm\n")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("\nHello from the local model.\n")) << run.out.toStdString();
    // The three commands are answered by the bridge itself, so "hello" is the one line that
    // reaches the model.
    EXPECT_EQ(endpoint.requests.size(), 1);
}

// Two terminal programs on one data folder, a prompt to the local model in each at once, the first
// answered first: the project's transcript keeps each answer in the exchange of its own prompt.
TEST_F(InteractiveProgramTest, TwoProgramsOnOneDataFolderEachKeepTheirOwnAnswerInTheMemory) {
    FakeChatCompletionsServer endpoint;
    // With the answers held back, both prompts can be under way before either is answered, which
    // is the overlap this test needs.
    endpoint.holdAnswers = true;
    const QStringList answers{"The first program's answer.", "The second program's answer."};
    endpoint.replies = {FakeChatCompletionsServer::streamedText({answers[0]}),
                        FakeChatCompletionsServer::streamedText({answers[1]})};
    {
        JsonFileSettingsStore settings(env.settingsFile());
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        ASSERT_TRUE(VocabularySettings::localLLMDefaultModel.write(settings, "qwen2.5:7b"));
    }
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));

    // One running program with all it has printed so far. The output is accumulated because a
    // reply may be spread over several reads.
    struct Program {
        QProcess process;
        QByteArray out;
    };
    Program programs[2];
    const auto start = [](Program& program) {
        program.process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        program.process.start(builtProgramPath(QStringLiteral("CorvaneCLI")), {});
        return program.process.waitForStarted(otherProcessWait);
    };
    // Both conditions are needed: the awaited text alone may still be in the middle of a reply,
    // and a prompt at the end alone may be the one shown before the line was typed.
    const auto shows = [](Program& program, const QByteArray& awaited) {
        return QTest::qWaitFor(
            [&] {
                program.out += program.process.readAllStandardOutput();
                return program.out.contains(awaited) && program.out.endsWith("> ");
            },
            otherProcessWait);
    };
    ASSERT_TRUE(start(programs[0]));
    programs[0].process.write("/provider local-llm\n");
    ASSERT_TRUE(shows(programs[0], "local")) << programs[0].out.toStdString();
    programs[0].process.write("/project_add " + project.toUtf8() + " | Alpha\n/project_use Alpha\n");
    ASSERT_TRUE(shows(programs[0], "Alpha")) << programs[0].out.toStdString();
    // Started only now, the second program finds the provider and the project that the first one
    // saved in the shared data, so it needs no set-up commands of its own.
    ASSERT_TRUE(start(programs[1]));
    ASSERT_TRUE(shows(programs[1], "> ")) << programs[1].out.toStdString();

    programs[0].process.write("first question\n");
    // Waiting for this request before typing the second question fixes the order of arrival, and
    // with it which of the two replies belongs to which program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return endpoint.requests.size() == 1; }, otherProcessWait));
    programs[1].process.write("second question\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return endpoint.requests.size() == 2; }, otherProcessWait));
    for (int i = 0; i < 2; ++i) {
        // One answer is let go at a time. The first program must have printed its answer and be
        // back at its prompt before the second answer is released.
        ASSERT_TRUE(endpoint.releaseHeldAnswer());
        ASSERT_TRUE(shows(programs[i], answers[i].toUtf8())) << programs[i].out.toStdString();
    }
    // Both programs have to be gone before the transcript is read, so that neither still has
    // something to write to it.
    for (Program& program : programs) {
        program.process.write("q\n");
        program.process.closeWriteChannel();
        ASSERT_TRUE(program.process.waitForFinished(otherProcessWait));
    }

    const auto memory = ProjectMemoryStore::load(project);
    ASSERT_TRUE(memory) << memory.error().description().toStdString();
    QString transcript;
    for (const auto& record : memory->records)
        if (record.path == ProjectMemoryStore::recentConversationPath)
            transcript = record.content;
    const QStringList exchanges = ProjectMemoryStore::splitRecentConversation(transcript);
    ASSERT_EQ(exchanges.size(), 2) << transcript.toStdString();
    // The newest exchange stands first, so index 0 holds the second question. Question and answer
    // are checked as one string, since looking for each separately would not notice an answer
    // filed under the other program's prompt.
    EXPECT_TRUE(exchanges[0].contains("User:\nsecond question\n\nAssistant:\n" + answers[1]))
        << transcript.toStdString();
    EXPECT_TRUE(exchanges[1].contains("User:\nfirst question\n\nAssistant:\n" + answers[0]))
        << transcript.toStdString();
}

// Installed, the program finds its interactive part in the prefix's lib/corvane folder.
TEST_F(InteractiveProgramTest, TheInstalledLayoutFindsTheInteractiveProgram) {
    const QString prefix = env.root() + "/prefix";
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
    ASSERT_TRUE(QDir().mkpath(prefix + "/lib/corvane"));
    // QFile::copy carries the permissions over, so the copies can be executed like the built
    // programs.
    ASSERT_TRUE(QFile::copy(builtProgramPath(QStringLiteral("CorvaneCLI")), prefix + "/bin/CorvaneCLI"));
    ASSERT_TRUE(
        QFile::copy(builtProgramPath(QStringLiteral("CorvaneCLIFull")), prefix + "/bin/CorvaneCLIFull"));
    ASSERT_TRUE(QFile::copy(builtProgramPath(QStringLiteral("CorvaneCLIInteractive")),
                            prefix + "/lib/corvane/CorvaneCLIInteractive"));

    QProcess process;
    // The null device gives the end of input at once, so the program goes from its first prompt
    // straight to its farewell. The setting stays with the QProcess object and serves the second
    // start below too.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(prefix + "/bin/CorvaneCLI", {});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardOutput()).endsWith("> Bye.\n"));
    EXPECT_EQ(process.exitCode(), 0);

    // Only the interactive part is taken away and the two programs in bin stay. The start must
    // then fail with a message on standard error and status 1.
    ASSERT_TRUE(QFile::remove(prefix + "/lib/corvane/CorvaneCLIInteractive"));
    process.start(prefix + "/bin/CorvaneCLI", {});
    ASSERT_TRUE(process.waitForFinished(30'000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "The interactive mode is not installed: CorvaneCLIInteractive was not found beside this "
              "program.\n");
    EXPECT_EQ(process.exitCode(), 1);
}

TEST_F(InteractiveProgramTest, ABotMessageIsAnsweredWhileTheTerminalWaitsAtItsPrompt) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    // The variable is set in this process before the program's environment is copied from it, so
    // the program's bot calls go to the fake server.
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    constexpr qint64 chat = 4242;
    // A polling interval of one second keeps the wait for the queued message short. The chat's
    // number is stored as text, the interval as a number.
    writeSettings(env, {{"telegram.botToken", server.token()},
                        {"telegram.chatID", QString::number(chat)},
                        {"telegram.pollingIntervalSeconds", 1},
                        {"telegram.lastUpdateID", 1}});

    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(builtProgramPath(QStringLiteral("CorvaneCLI")), {});
    ASSERT_TRUE(process.waitForStarted(otherProcessWait));
    QByteArray out;
    // The terminal sits at its prompt with nothing typed; its standard input stays open.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out += process.readAllStandardOutput();
            return out.endsWith("> ");
        },
        otherProcessWait));
    // The message is queued only once the prompt is up, so the answer has to come while the
    // program is idle with its input still open.
    server.queueUpdate(FakeBotAPIServer::messageUpdate(chat, "/help", 99));
    // The result is kept and checked after the program has ended, so the program is told to quit
    // and waited for even when no answer came.
    const bool answered = QTest::qWaitFor(
        [&] {
            // The help text differs by surface, and a reply in the terminal's wording would not
            // count here.
            for (const auto& sent : server.requests("sendMessage"))
                if (sent.json.value("text").toString() == helpText(BridgeCommandSurface::telegram))
                    return true;
            return false;
        },
        otherProcessWait);
    process.write("q\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(otherProcessWait));
    EXPECT_TRUE(answered);
    // The farewell may arrive after the last read, so what is left in the pipe is collected once
    // the process has finished.
    out += process.readAllStandardOutput();
    EXPECT_TRUE(out.endsWith("> Bye.\n"));
    EXPECT_EQ(process.exitCode(), 0);
}

// With a chat configured, each prompt typed at the terminal shows its live message there; once the
// answer is printed, the chat keeps that answer in its place, and none of the live messages.
TEST_F(InteractiveProgramTest, EachTerminalPromptLeavesItsAnswerInTheChatAndNoLiveMessage) {
    FakeBotAPIServer server;
    ASSERT_TRUE(server.listen());
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    FakeChatCompletionsServer endpoint;
    const QStringList answers{"The first answer from the local model.", "The second answer, also local."};
    endpoint.replies.clear();
    // Each answer is cut after ten characters: "The first " and then "answer from the local
    // model.". The answer therefore passes through an unfinished state before it is complete.
    for (const QString& answer : answers)
        endpoint.replies.append(FakeChatCompletionsServer::streamedText({answer.left(10), answer.mid(10)}));
    constexpr qint64 chat = 4242;
    writeSettings(env, {{"telegram.botToken", server.token()},
                        {"telegram.chatID", QString::number(chat)},
                        {"telegram.lastUpdateID", 1}});
    {
        JsonFileSettingsStore settings(env.settingsFile());
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", endpoint.baseURL(), std::nullopt, {"English"}});
        ASSERT_TRUE(VocabularySettings::localLLMDefaultModel.write(settings, "qwen2.5:7b"));
    }
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));

    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(builtProgramPath(QStringLiteral("CorvaneCLI")), {});
    ASSERT_TRUE(process.waitForStarted(otherProcessWait));
    QByteArray out;
    const auto typeAndWait = [&](const QByteArray& line, const QByteArray& awaited) {
        process.write(line);
        return QTest::qWaitFor(
            [&] {
                out += process.readAllStandardOutput();
                return out.contains(awaited) && out.endsWith("> ");
            },
            otherProcessWait);
    };
    ASSERT_TRUE(typeAndWait("/provider local-llm\n", "local")) << out.toStdString();
    ASSERT_TRUE(typeAndWait("/project_add " + project.toUtf8() + " | Alpha\n/project_use Alpha\n", "Alpha"))
        << out.toStdString();
    // The same line is typed twice, but the two answers differ, so the second wait cannot be met
    // by what the first prompt printed.
    for (const QString& answer : answers)
        ASSERT_TRUE(typeAndWait("hello\n", answer.toUtf8())) << out.toStdString();
    // What the bridge sends after an answer is printed has its time to land: a quiet spell from the
    // chat's last call.
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(3000));
    process.write("q\n");
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(otherProcessWait));

    QStringList shown;
    for (const auto& message : server.chatMessages(QString::number(chat)))
        // A build younger than five minutes says so once when it starts: that depends on the clock.
        if (!message.text.endsWith(QLatin1String(" is now online.")))
            shown << message.text;
    // This list serves only the failure message. Polling and chat action calls are left out
    // because they would bury the rest, and bodies are cut to 100 bytes.
    QStringList requests;
    for (const auto& request : server.requests())
        if (request.method != "getUpdates" && request.method != "sendChatAction")
            requests << request.method + " " + QString::fromUtf8(request.body.left(100));
    // Joining both lists compares number, order and text in one step: a live message left behind,
    // a missing answer or a swapped pair would each change the string.
    EXPECT_EQ(shown.join(" | ").toStdString(), answers.join(" | ").toStdString())
        << requests.join('\n').toStdString();
}

TEST_F(InteractiveProgramTest, APersonTypesACommandReadsTheReplyAndQuitsWithCtrlC) {
    // Here the program has a real terminal on its side, so typed text is echoed and line ends show
    // as "\r\n", unlike in the tests that use pipes.
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();

    terminal.type("/help\r");
    // The typed line is echoed, then the reply, then a fresh prompt.
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ", 2)) << terminal.screen().toStdString();
    const QByteArray screen = terminal.screen();
    EXPECT_TRUE(screen.contains("> /help\r\n\r\nCommands:\r\n/help\r\n")) << screen.toStdString();
    // One comes from the help printed at start-up, the other from the typed command.
    EXPECT_EQ(screen.count("Commands:"), 2);

    // Byte 3 is what Ctrl-C sends. At an idle prompt it must lead to the farewell and status 0,
    // not to death by an interrupt signal.
    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitForScreen("Bye.\r\n")) << terminal.screen().toStdString();
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// The lines the README's offline quick start tells a newcomer to type, as it writes them: a comment after
// `#` is not typed, and the project's path is a real folder.
QList<QByteArray> readmeQuickStartLines(const QString& project) {
    // The README is read from the source tree, so an edit to its quick start changes what the test
    // types. An empty list stands for any failure here: no file, no such section or block, or a
    // line that is not marked as typed.
    QFile readme(testSourcePath(QStringLiteral("../../README.md")));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("### A first answer, offline"));
    const qsizetype start = text.indexOf(QStringLiteral("```text\n"), section);
    // Eight is the length of "```text" with its line break. Searching from the start of the block
    // itself would find the opening fence again and take it for the closing one.
    const qsizetype end = text.indexOf(QStringLiteral("```"), start + 8);
    if (section < 0 || start < 0 || end < 0)
        return {};
    QList<QByteArray> lines;
    // A line of the form "> /command /path/to/your/project  # note" loses its mark, then
    // everything from " #" on, then the spaces around it, and last has the placeholder path
    // replaced.
    for (QString line : text.mid(start + 8, end - start - 8).split(u'\n', Qt::SkipEmptyParts)) {
        // One line without the mark rejects the whole block, so the caller's size check fails
        // instead of part of the quick start being typed.
        if (!line.startsWith(QStringLiteral(">")))
            return {};
        line = line.mid(1);
        // The space before the sign is part of the search, so a "#" inside a word stays.
        if (const qsizetype comment = line.indexOf(QStringLiteral(" #")); comment >= 0)
            line = line.left(comment);
        line = line.trimmed().replace(QStringLiteral("/path/to/your/project"), project);
        lines.append(line.toUtf8());
    }
    return lines;
}

// A newcomer on a fresh home types the README's offline quick start word for word, against a local
// OpenAI-compatible server where the README's Ollama listens, and the prompt is answered by the model
// registered on the way.
TEST_F(InteractiveProgramTest, TheReadmesOfflineQuickStartGetsAnAnswerOnAFreshHome) {
    FakeChatCompletionsServer endpoint;
    // The port comes from the README's text and cannot be chosen freely as in the other tests, so
    // a port already in use skips the test.
    if (!endpoint.listenAt(11434))
        GTEST_SKIP() << "port 11434, where the quick start's Ollama listens, is another program's here";
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"Hello from ", "the local model."})};
    const QString project = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(project));
    const QList<QByteArray> lines = readmeQuickStartLines(project);
    ASSERT_GE(lines.size(), 5) << "the README's quick start block was not found";

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();
    for (const QByteArray& line : lines) {
        // Prompts are counted before the line is typed, so that the wait below is for a new one
        // and not for the one already on the screen.
        const qsizetype prompts = terminal.screen().count("> ");
        terminal.type(line + "\r");
        // The short inner wait reads from the terminal for up to 50 ms a round and its result is
        // ignored; the condition after it decides. Going round in small steps lets qWaitFor turn
        // the event loop, which the fake endpoint needs to answer the program.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                (void)terminal.waitForScreen("> ", int(prompts) + 1, 50);
                return terminal.screen().count("> ") > prompts && terminal.screen().endsWith("> ");
            },
            otherProcessWait))
            << line.toStdString() << "\n"
            << terminal.screen().toStdString();
    }
    ASSERT_TRUE(terminal.waitForScreen("Hello from the local model.")) << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("Invalid local model config")) << terminal.screen().toStdString();
    ASSERT_EQ(endpoint.requests.size(), 1);
    EXPECT_EQ(endpoint.requests.first().body.value("model").toString(), "qwen2.5:7b");
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// Start-up reads the settings and the other data files before anything is typed: what it could not read
// is told once in the terminal, before the first answer, naming the copy kept or the path left as it was.
TEST_F(InteractiveProgramTest, EveryDataFileStartUpCannotReadIsToldOnceBeforeTheFirstAnswer) {
    const QString settings = env.settingsFile();
    const QString audit = env.dataDirectory() + "/bridge.projectSelectionAudit.json";
    // A short write counts as failure too, so the check on each case's preparation stops a
    // half-made file from being tested.
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QString defaults = ", so Corvane started with its default settings (projects included). ";
    // The cases fall into two groups. A damaged regular file is moved aside to a copy with
    // ".corrupt-" in its name, and the notice names that copy. Something that cannot be read at
    // all stays where it is, and the notice names the original path and the reason.
    struct Case {
        const char* name;
        QString path;
        std::function<bool()> make;
        bool staysInPlace;
        // The notice, given the copy kept.
        std::function<QString(const QString&)> notice;
    };
    const auto setAside = [defaults](const QString& copy) {
        return "The settings file could not be read" + defaults + "The old file is kept at " + copy + ".";
    };
    // The notice built here ignores its argument, because no copy is kept in these cases. It
    // captures by value since it is called in the loop below, long after this lambda has returned.
    const auto unreadable = [settings, defaults](const QString& reason) {
        return [=](const QString&) {
            return "The settings file " + settings + " cannot be read (" + reason + ")" + defaults +
                   "The file is left as it is, and no setting is saved until it can be read.";
        };
    };
    // The first case breaks off inside a string. The second holds a complete JSON object, so it is
    // the 16 zero bytes behind it that make the file unreadable. The preparations capture by
    // reference and run in the loop below, while the paths they use still exist.
    QList<Case> cases{
        {"settings cut off inside its project list", settings,
         [&] { return writeFile(settings, R"({"bridge.projectsJSON": "[{\"id\": \"0A)"); }, false, setAside},
        {"settings followed by NUL bytes", settings,
         [&] { return writeFile(settings, QByteArray("{\"a\": 1}") + QByteArray(16, '\0')); }, false,
         setAside},
        {"settings of random bytes", settings, [&] { return writeFile(settings, "\x93\xff\x01Z\x7f\xc0"); },
         false, setAside},
        {"a folder in the settings file's place", settings, [&] { return QDir().mkpath(settings); }, true,
         unreadable("not a regular file")},
        {"a pipe in the settings file's place", settings,
         [&] { return ::mkfifo(QFile::encodeName(settings).constData(), 0600) == 0; }, true,
         unreadable("not a regular file")},
        {"the project selection log", audit, [&] { return writeFile(audit, "[{\"x"); }, false,
         [](const QString& copy) {
             // The settings are not at fault in this case, so the notice speaks of this file's
             // contents alone and says nothing of default settings.
             return "Corvane could not read its file bridge.projectSelectionAudit.json and goes on without "
                    "what it held. The old file is kept at " +
                    copy + ".";
         }},
    };
    // Root reads a file of mode 000 all the same.
    if (::geteuid() != 0)
        cases.append({"a settings file of mode 000", settings,
                      [&] {
                          // The content is valid JSON, so the missing permissions are the only
                          // thing that can stop the read.
                          return writeFile(settings, "{}") &&
                                 QFile::setPermissions(settings, QFileDevice::Permissions());
                      },
                      true, unreadable("Permission denied")});
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Both folders are rebuilt for each case, so a damaged file, a kept copy or a pipe from
        // one case cannot reach the next.
        QDir(QFileInfo(settings).absolutePath()).removeRecursively();
        QDir(env.dataDirectory()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
        ASSERT_TRUE(QDir().mkpath(env.dataDirectory()));
        ASSERT_TRUE(each.make());

        PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();
        // The next answer tells nothing again, and the empty project list names the command to add one.
        terminal.type("/projects\r");
        ASSERT_TRUE(terminal.waitForScreen("\r\n> ", 2)) << terminal.screen().toStdString();
        terminal.type("q\r");
        ASSERT_TRUE(terminal.waitForScreen("Bye.\r\n")) << terminal.screen().toStdString();
        EXPECT_EQ(terminal.waitForExit(), 0);

        const QFileInfo original(each.path);
        // Only the beginning of the copy's name is fixed, hence the pattern.
        const QStringList kept =
            original.absoluteDir().entryList({original.fileName() + ".corrupt-*"}, QDir::Files);
        // This has to be an ASSERT: the next line takes the first entry of the list and must not
        // run on an empty one.
        ASSERT_EQ(kept.size(), each.staysInPlace ? 0 : 1);
        const QString copy = each.staysInPlace ? QString() : original.absolutePath() + "/" + kept[0];
        if (each.staysInPlace) {
            EXPECT_TRUE(original.exists()) << "the path is left as it was";
        }
        const QString screen = QString::fromUtf8(terminal.screen());
        const QString notice = "\r\n\r\n" + each.notice(copy) + "\r\n";
        // Two answers are on the screen by now, the start-up help and the reply to /projects. A
        // count of one shows that the second did not repeat the notice.
        EXPECT_EQ(screen.count(notice), 1) << screen.toStdString();
        EXPECT_LT(screen.indexOf(notice), screen.indexOf("Commands:")) << screen.toStdString();
        // Counting the bare marker also catches a second notice in other words. The next check
        // tells the groups apart by their wording: a file left in place "cannot be read", one set
        // aside "could not be read".
        EXPECT_EQ(screen.count(".corrupt-"), each.staysInPlace ? 0 : 1) << screen.toStdString();
        EXPECT_EQ(screen.count("cannot be read"), each.staysInPlace ? 1 : 0) << screen.toStdString();
        EXPECT_TRUE(
            screen.contains("No projects found. Add your project's folder, or run Codex once in it.\r\n\r\n"
                            "Add one with: /project_add <folder>\r\n"))
            << screen.toStdString();
    }
}

TEST_F(InteractiveProgramTest, StatusAnswersAtOnceInATerminal) {
    // /status looks the agents up through the user's login shell, interactive as the user's own. Started
    // from a terminal, such a shell must not share it, or the terminal stops it until its time-out.
    // What the lookups cost on this machine now: the same answer where no terminal can stop them (input
    // from a pipe), program start and end included.
    QElapsedTimer reference;
    reference.start();
    QProcess piped;
    piped.start(builtProgramPath(QStringLiteral("CorvaneCLI")), {});
    ASSERT_TRUE(piped.waitForStarted(otherProcessWait));
    // Both lines are sent at once and the input is closed, so the measured time covers the start,
    // the status answer and the exit without a pause for typing.
    piped.write("/status\nq\n");
    piped.closeWriteChannel();
    ASSERT_TRUE(piped.waitForFinished(2 * otherProcessWait));
    const qint64 unstopped = reference.elapsed();

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();
    QElapsedTimer clock;
    // The clock starts once the prompt is up and measures the answer alone. The limit is the piped
    // run's time plus half the login shell's time-out: one stopped lookup adds a whole time-out
    // and goes over it, while ordinary variation has the other half to spare.
    clock.start();
    terminal.type("/status\r");
    // The wait is long so that a slow answer still arrives and is judged by the time check below,
    // which reports the figures.
    ASSERT_TRUE(terminal.waitForScreen("\r\n> ", 2, 60'000)) << terminal.screen().toStdString();
    // A lookup stopped by the terminal waits for its time-out on top of what the lookups cost.
    EXPECT_LT(clock.elapsed(), unstopped + std::chrono::milliseconds(executableLoginShellTimeout).count() / 2)
        << "the answer took " << clock.elapsed() << " ms, " << unstopped << " ms without a terminal";
    EXPECT_TRUE(terminal.screen().contains("> /status\r\n")) << terminal.screen().toStdString();

    terminal.type("\x03");
    ASSERT_TRUE(terminal.waitForScreen("Bye.\r\n")) << terminal.screen().toStdString();
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// The bridge in a terminal runs a prompt its agent cannot finish (the model never answers); then the
// bridge is ended from outside. Whichever signal ends it, nothing the agent started outlives it for long.
TEST_F(InteractiveProgramTest, NoAgentProcessOutlivesTheBridgeWhateverSignalEndsIt) {
    const auto codex = installedCodex();
    const bool haveClaude = QFileInfo(installedClaude).isExecutable();
    if (!codex || !haveClaude)
        GTEST_SKIP() << (codex ? missingAgentSkipText("claude", "The Claude Code CLI")
                               : missingAgentSkipText("codex", "The Codex CLI"));
    // The model's address takes every connection and never answers: a connection there says the agent's
    // whole chain of programs is up (Codex's launcher has started its native program).
    QTcpServer silentModel;
    ASSERT_TRUE(silentModel.listen(QHostAddress::LocalHost));
    const QString modelAddress = "http://127.0.0.1:" + QString::number(silentModel.serverPort());
    ASSERT_TRUE(pointCodexAtFakeModel(env, modelAddress + "/v1"));
    ASSERT_TRUE(pointClaudeAtFakeModel(env, modelAddress));
    const QString projectPath = env.root() + "/project";
    ASSERT_TRUE(QDir().mkpath(projectPath));
    RemoteProject project{QUuid::createUuid(), "demo", projectPath, QDateTime::currentDateTimeUtc(),
                          QDateTime::currentDateTimeUtc()};

    struct Case {
        const char* agent;
        int signal;
        const char* agentCommand; // what the agent's own process runs
    };
    // SIGKILL cannot be caught, so in those two cases no handler in the bridge can do the cleaning
    // up, and the agent's processes have to end all the same.
    const Case cases[] = {
        {"codex", SIGTERM, "app-server"},   {"codex", SIGKILL, "app-server"},
        {"codex", SIGHUP, "app-server"},    {"claude", SIGTERM, "stream-json"},
        {"claude", SIGKILL, "stream-json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.agent) + " " + strsignal(c.signal));
        // The last case's agent asked too.
        while (silentModel.hasPendingConnections())
            delete silentModel.nextPendingConnection();
        // The project list is JSON text held inside a string value, which is why the inner
        // document is turned into a string first. The selected project is named by the id of that
        // same entry.
        writeSettings(
            env,
            {{"bridge.projectsJSON",
              QString::fromUtf8(QJsonDocument(QJsonArray{project.toJson()}).toJson(QJsonDocument::Compact))},
             {"bridge.selectedProjectID", project.idString()},
             {"bridge.selectedProvider", c.agent},
             {"bridge.selectedModelProvider", c.agent},
             {"codex.executablePath", *codex},
             {"claude.executablePath", installedClaude}});
        PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(terminal.waitForScreen("\r\n> ")) << terminal.screen().toStdString();
        terminal.type("Add a line saying hello to README.md\r");

        // The agent runs, and has asked the model: whatever it starts has started.
        QList<ProcessIdentity> agents;
        const bool running = QTest::qWaitFor(
            [&] {
                // This text is not expected on the screen. The call is made for its 10 ms of
                // reading from the terminal in each round.
                terminal.waitForScreen("\x01never", 1, 10);
                agents = descendantsOf(terminal.pid());
                // The connection and the agent's command line are both required: the first shows
                // that the model was asked, the second that the process tree contains the agent
                // itself.
                return silentModel.hasPendingConnections() &&
                       std::any_of(agents.begin(), agents.end(), [&](const ProcessIdentity& p) {
                           return p.command.contains(c.agentCommand);
                       });
            },
            60'000);
        ASSERT_TRUE(running) << terminal.screen().toStdString();
        // The list is taken again just before the signal. Once the bridge is dead, its children
        // get another parent and can no longer be found as its descendants.
        agents = descendantsOf(terminal.pid());

        ::kill(terminal.pid(), c.signal);
        const auto status = terminal.waitForEnd(10'000);
        ASSERT_TRUE(status) << "the bridge did not end";
        // The bridge must be seen to die by the very signal it was sent, not to turn it into an
        // ordinary exit with a status.
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
        EXPECT_TRUE(QTest::qWaitFor([&] { return survivors(agents).isEmpty(); }, otherProcessWait))
            << survivors(agents).join('\n').toStdString();
        // Whatever a failed case left running is killed before the next one starts. Each process
        // is checked by its recorded identity first, because a bare process number may have passed
        // to another program.
        for (const ProcessIdentity& process : agents)
            if (isAlive(process))
                ::kill(pid_t(process.pid), SIGKILL);
    }
}

} // namespace
