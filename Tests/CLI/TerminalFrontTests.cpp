#include "CLIPseudoTerminal.h"
#include "CLITestSupport.h"
#include "CustomProviders/CustomProviderStore.h"
#include "Endpoints/LocalLLMModelStore.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/RevealedText.h"
#include "Projects/ProjectMemoryStore.h"
#include "Projects/ProjectsSettings.h"
#include "Projects/RecentConversation.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Delivery/TypingIndicator.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Scripts/CustomCommandStore.h"
#include "Support/AwaitTask.h"
#include "Support/ClaudeAsksFirst.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeChatCompletionsServer.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/HeldMemoryDatabase.h"
#include "Support/InstalledAgents.h"
#include "Support/ProcessGroups.h"
#include "Support/ScriptedCodexAgent.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/VocabularySettings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <sys/resource.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// What a person sees of the terminal front: the real program in a pseudo-terminal, its agents real
// where they run here, talking to loopback fakes.
class TerminalFrontTest : public IsolatedTest {
protected:
    void SetUp() override {
        projectPath = env.root() + "/project";
        ASSERT_TRUE(QDir().mkpath(projectPath));
    }

    void storeSettings(const QJsonObject& settings) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(env.settingsFile()).absolutePath()));
        QFile file(env.settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
    }

    // Settings with the project selected and Codex as its agent. Codex runs the model's commands with no
    // sandbox of its own: where this machine cannot start one (a chroot, a container without user
    // namespaces) a sandboxed command fails and Codex stops to ask whether to run it unsandboxed, which
    // is not what these tests look at.
    QJsonObject codexProject(const QString& codex, const QString& name = "Alpha") const {
        const RemoteProject project{QUuid::createUuid(), name, projectPath, QDateTime::currentDateTimeUtc(),
                                    QDateTime::currentDateTimeUtc()};
        return {
            {"bridge.projectsJSON",
             QString::fromUtf8(QJsonDocument(QJsonArray{project.toJson()}).toJson(QJsonDocument::Compact))},
            {"bridge.selectedProjectID", project.idString()},
            {"bridge.selectedProvider", "codex"},
            {"bridge.selectedModelProvider", "codex"},
            {"codex.executablePath", codex},
            {VocabularySettings::codexDefaultSandbox.name(), toString(CodexSandboxMode::dangerFullAccess)}};
    }

    // Settings with the project selected, Claude Code known where it is installed and answering from `model`.
    void storeClaudeProject(const FakeMessagesServer& model) {
        ASSERT_TRUE(pointClaudeAtFakeModel(env, model.baseURL()));
        QJsonObject settings = codexProject(QString());
        settings.insert("claude.executablePath", installedClaude);
        storeSettings(settings);
    }

    // The program's bot is `server`'s, for the chat 4242; with `pastTheBacklog`, a bot that was polled
    // before (the start fetches no backlog) and is polled every second.
    void storeBot(FakeBotAPIServer& server, bool pastTheBacklog = true) {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        QJsonObject settings{{"telegram.botToken", server.token()}, {"telegram.chatID", "4242"}};
        if (pastTheBacklog) {
            settings.insert("telegram.pollingIntervalSeconds", 1);
            settings.insert("telegram.lastUpdateID", 1);
        }
        storeSettings(settings);
    }

    // Reads the screen while the test's own loopback peers answer, until `text` shows `count` times.
    // A ceiling: the program's start alone can take half a minute beside a busy suite.
    static bool shows(PseudoTerminal& terminal, const QByteArray& text,
                      int milliseconds = 2 * otherProcessWait, int count = 1) {
        return QTest::qWaitFor([&] { return terminal.waitForScreen(text, count, 10); }, milliseconds);
    }

    QString projectPath;
};

TEST_F(TerminalFrontTest, ACodexRunShowsItsProgressWhileItWorks) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    FakeResponsesServer model;
    model.toolCalls = {FakeResponsesServer::commandCall("echo checking the folder"),
                       FakeResponsesServer::commandCall("apply_patch <<'EOF'\n*** Begin Patch\n*** Add File: "
                                                        "notes.txt\n+hello\n*** End Patch\nEOF\n")};
    model.replyText = "Added notes.txt.";
    // The answer is held back, so what the terminal shows before it is shown while the run goes on.
    model.replyDelay = std::chrono::seconds(6);
    ASSERT_TRUE(pointCodexAtFakeModel(env, model.baseURL()));
    storeSettings(codexProject(*codex));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("Add a note\r");

    for (const QByteArray& line :
         {QByteArray("\r\n\r\nCodex is working...\r\n"),
          QByteArray("\r\n\r\nCodex is running /bin/bash -lc 'echo checking the folder'\r\n"),
          QByteArray("\r\n\r\nnotes.txt\r\n+1 / -0\r\n")})
        EXPECT_TRUE(shows(terminal, line, 60'000)) << line.toStdString() << "\n"
                                                   << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("Added notes.txt.")) << terminal.screen().toStdString();

    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 2)) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("\r\nAdded notes.txt.\r\n")) << terminal.screen().toStdString();
    // However often Codex says it works, the turn tells it once.
    EXPECT_EQ(terminal.screen().count("Codex is working..."), 1) << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST_F(TerminalFrontTest, AClaudeRunShowsItsToolCallWhileItWorks) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    FakeMessagesServer model;
    model.toolCall = FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo checking"}}};
    model.replyText = "Checked.";
    // The answer is held back, so what the terminal shows before it is shown while the run goes on.
    model.replyDelay = std::chrono::seconds(6);
    ASSERT_NO_FATAL_FAILURE(storeClaudeProject(model));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/provider claude\r");
    ASSERT_TRUE(shows(terminal, "Provider selected: Claude\r\n")) << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 2)) << terminal.screen().toStdString();
    terminal.type("Check the folder\r");

    // The shell command waits for the user's approval, typed on the terminal.
    ASSERT_TRUE(shows(terminal, "Claude wants to use Bash.\r\n\r\ncommand: echo checking\r\n", 120'000))
        << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "(empty = cancel):\r\n")) << terminal.screen().toStdString();
    terminal.type("1\r");
    EXPECT_TRUE(shows(terminal, "\r\n\r\n$ echo checking\r\n", 60'000)) << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("Checked.")) << terminal.screen().toStdString();

    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 3)) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("\r\nChecked. Tool said: checking\r\n"))
        << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// Claude's approval of a command that holds what a terminal would not show (an isolate, an override,
// a zero-width space) shows each as its code and says so; the screen never gets the characters themselves.
TEST_F(TerminalFrontTest, AClaudeApprovalShowsTheCharactersACommandWouldHide) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    FakeMessagesServer model;
    model.toolCall = FakeMessagesServer::ToolCall{
        "Bash",
        QJsonObject{{"command", QString::fromUtf16(u"touch mark-1 \u2066HIDDEN-RAN\u2069\u202Ex\u200B")}}};
    model.replyText = "Not run.";
    ASSERT_NO_FATAL_FAILURE(storeClaudeProject(model));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/provider claude\r");
    ASSERT_TRUE(shows(terminal, "Provider selected: Claude\r\n")) << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 2)) << terminal.screen().toStdString();
    terminal.type("Touch it\r");
    ASSERT_TRUE(
        shows(terminal,
              (QString::fromUtf8("command: touch mark-1 ⟦U+2066⟧HIDDEN-RAN⟦U+2069⟧⟦U+202E⟧x⟦U+200B⟧\r\n") +
               hiddenCharactersNotice("The command") + "\r\n")
                  .toUtf8(),
              120'000))
        << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "(empty = cancel):\r\n")) << terminal.screen().toStdString();
    terminal.type("3\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 3)) << terminal.screen().toStdString();
    EXPECT_FALSE(QFileInfo::exists(projectPath + "/HIDDEN-RAN"));
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// The bridge's copy of the project's memory for Claude is private to its run: a bridge killed while
// Claude works leaves it behind, and the next program to start removes it before any run of its own.
TEST_F(TerminalFrontTest, WhatAKilledBridgeLeftForClaudeGoesWhenTheNextOneStarts) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    FakeMessagesServer model;
    model.replyText = "Late.";
    model.replyDelay = std::chrono::seconds(60);
    ASSERT_NO_FATAL_FAILURE(storeClaudeProject(model));
    const QString bridges = qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Corvane/corvane-claude-hook/bridges";
    const auto memoryCopies = [&] {
        QStringList found;
        QDirIterator each(bridges, {"append-system-prompt.txt"}, QDir::Files | QDir::Hidden,
                          QDirIterator::Subdirectories);
        while (each.hasNext())
            found << each.next();
        return found;
    };
    {
        PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
        ASSERT_TRUE(terminal.started());
        ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
        terminal.type("/provider claude\r");
        ASSERT_TRUE(shows(terminal, "Provider selected: Claude\r\n")) << terminal.screen().toStdString();
        ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 2)) << terminal.screen().toStdString();
        terminal.type("Take your time\r");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model.requests.isEmpty(); }, 120'000))
            << terminal.screen().toStdString();
        ASSERT_EQ(memoryCopies().size(), 1) << "Claude reads its copy while it runs";
        ::kill(terminal.pid(), SIGKILL);
    }
    ASSERT_EQ(memoryCopies().size(), 1) << "a killed bridge cannot remove it";

    PseudoTerminal next(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(shows(next, "\r\n> ")) << next.screen().toStdString();
    EXPECT_EQ(memoryCopies().join('\n').toStdString(), "");
    next.type("q\r");
    EXPECT_EQ(next.waitForExit(), 0);
}

// A runtime folder of 23 characters puts the socket where Claude's hook asks at 107 bytes, one more than
// Qt binds by name: Claude runs there all the same.
TEST_F(TerminalFrontTest, ClaudeRunsWhereItsApprovalSocketsPathIs107Bytes) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    // <runtime>/Corvane/corvane-claude-hook/bridges/<36-character id>/ask.socket
    const qsizetype socketBytes = 107;
    const qsizetype below =
        QByteArray("/Corvane/corvane-claude-hook/bridges/").size() + 36 + QByteArray("/ask.socket").size();
    QTemporaryDir shortRoot(QStringLiteral("/tmp/cvr-XXXXXX"));
    ASSERT_TRUE(shortRoot.isValid());
    const qsizetype padding = socketBytes - below - QFile::encodeName(shortRoot.path()).size() - 1;
    ASSERT_GT(padding, 0);
    const QString runtimeFolder = shortRoot.path() + "/" + QString(padding, 'r');
    ASSERT_TRUE(QDir().mkpath(runtimeFolder));
    ASSERT_TRUE(QFile::setPermissions(runtimeFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner));
    env.setVariable("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder));
    FakeMessagesServer model;
    model.replyText = "Hello from a long path.";
    ASSERT_NO_FATAL_FAILURE(storeClaudeProject(model));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/provider claude\r");
    ASSERT_TRUE(shows(terminal, "Provider selected: Claude\r\n")) << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 2)) << terminal.screen().toStdString();
    terminal.type("Say hello\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 120'000, 3)) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("\r\nHello from a long path.\r\n"))
        << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("failed")) << terminal.screen().toStdString();
    // Where the socket was: the run's bridge made it at exactly that length.
    QStringList sockets;
    for (QDirIterator it(runtimeFolder, QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();)
        if (const QString path = it.next(); path.endsWith("/ask.socket"))
            sockets << path;
    ASSERT_EQ(sockets.size(), 1) << sockets.join(' ').toStdString();
    EXPECT_EQ(QFile::encodeName(sockets[0]).size(), socketBytes);
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// The real Claude Code starts a subagent in the background and then calls Bash itself while the subagent
// still works: the call is asked about on the terminal, runs as answered, and the agent gets its output,
// not an error in its place.
TEST_F(TerminalFrontTest, TheAgentsOwnCallBesideASubagentIsAskedAbout) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    FakeMessagesServer model;
    model.toolCall = FakeMessagesServer::ToolCall{"Agent", QJsonObject{{"description", "Delegated work"},
                                                                       {"prompt", "SUBTASK: look around"},
                                                                       {"subagent_type", "general-purpose"}}};
    model.followUpCall =
        FakeMessagesServer::ToolCall{"Bash", QJsonObject{{"command", "echo mine"}}, {}, "toolu_mine"};
    model.promptDelay = std::pair{QStringLiteral("SUBTASK"), std::chrono::milliseconds(4000)};
    model.replyText = "Done.";
    ASSERT_NO_FATAL_FAILURE(storeClaudeProject(model));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/provider claude\r");
    ASSERT_TRUE(shows(terminal, "Provider selected: Claude\r\n")) << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 2)) << terminal.screen().toStdString();
    terminal.type("Delegate, then run it yourself\r");

    ASSERT_TRUE(shows(terminal, "Claude wants to use Bash.\r\n\r\ncommand: echo mine\r\n", 120'000))
        << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "(empty = cancel):\r\n")) << terminal.screen().toStdString();
    terminal.type("1\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 120'000, 3)) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("Done. Tool said: mine")) << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("internal error")) << terminal.screen().toStdString();
    EXPECT_EQ(terminal.screen().count("Claude wants to use Bash."), 1) << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// Claude Code whose key the model service refuses tells it in its stream and fails with the same words, and
// one whose model service fails after part of the answer tells that part and then the failure: the
// terminal shows each once, in order, whether Claude runs as itself or as a CLI the user registered.
TEST_F(TerminalFrontTest, AFailureIsToldOnceWhicheverWayClaudeRuns) {
    if (!QFileInfo(installedClaude).isExecutable())
        GTEST_SKIP() << missingAgentSkipText("claude", "The Claude Code CLI");
    const QString wrapper = env.root() + "/my-claude";
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor last in \"$@\"; do :; done\nexec '" + QFile::encodeName(installedClaude) +
                 "' -p --output-format stream-json --verbose \"$last\"\n");
    script.close();
    ASSERT_TRUE(
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    struct Way {
        const char* name;
        QList<std::pair<QByteArray, QByteArray>> steps; // what is typed, and what the terminal then shows
    };
    const QList<Way> ways{
        {"as itself", {{"/provider claude\r", "Provider selected: Claude\r\n"}}},
        {"registered",
         {{"/custom_provider add Mine\r", "The whole message is saved as the command."},
          {wrapper.toUtf8() + "\r", "Provider selected: Mine\r\n"}}},
    };
    struct Failure {
        const char* name;
        std::function<void(FakeMessagesServer&)> happen;
        QStringList told; // in this order
    };
    const QList<Failure> failures{
        {"a refused key", [](FakeMessagesServer& model) { model.refusesKey = true; }, {"login"}},
        {"a failure after part of the answer",
         [](FakeMessagesServer& model) {
             model.replyText = "Partial answer so far.";
             model.failureAfterText = "Upstream failure in the middle of the answer.";
         },
         {"Partial answer so far.", "Upstream failure in the middle of the answer."}},
    };
    for (const Way& way : ways)
        for (const Failure& failure : failures) {
            const std::string name = std::string(way.name) + ", " + failure.name;
            FakeMessagesServer model;
            model.replyText = "PING_OK";
            ASSERT_NO_FATAL_FAILURE(storeClaudeProject(model));

            PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
            ASSERT_TRUE(terminal.started());
            int prompts = 1;
            ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
            for (const auto& [typed, shown] : way.steps) {
                terminal.type(typed);
                ASSERT_TRUE(shows(terminal, shown, 120'000)) << name << terminal.screen().toStdString();
                ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, ++prompts))
                    << name << terminal.screen().toStdString();
            }

            failure.happen(model);
            const qsizetype before = terminal.screen().size();
            terminal.type("Check the folder\r");
            ASSERT_TRUE(shows(terminal, "\r\n> ", 120'000, ++prompts))
                << name << terminal.screen().toStdString();
            QStringList lines;
            for (const QString& line : QString::fromUtf8(terminal.screen().mid(before)).split("\r\n"))
                if (!line.trimmed().isEmpty() && line != "> " && !line.contains("Check the folder"))
                    lines << line.trimmed();
            ASSERT_FALSE(lines.isEmpty()) << name;
            // No line is told again, alone or quoted at the end of a failure ("... failed (1): <it>").
            for (const QString& line : lines)
                EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                        [&](const QString& other) {
                                            return other == line || other.endsWith(": " + line);
                                        }),
                          1)
                    << name << ": " << line.toStdString() << "\n"
                    << lines.join("\n").toStdString();
            qsizetype from = 0;
            for (const QString& told : failure.told) {
                const auto found = std::find_if(lines.begin() + from, lines.end(), [&](const QString& line) {
                    return line.contains(told, Qt::CaseInsensitive);
                });
                ASSERT_NE(found, lines.end()) << name << ": " << told.toStdString() << "\n"
                                              << lines.join("\n").toStdString();
                from = found - lines.begin() + 1;
            }
            terminal.type("q\r");
            EXPECT_EQ(terminal.waitForExit(), 0) << name;
        }
}

// The agent says what it does next, does it, and its answer says the same again first: the terminal tells
// those words once, as the answer, after the work, whichever agent it is.
TEST_F(TerminalFrontTest, ANoteTheAnswerRepeatsIsPrintedOnce) {
    const QString note = QStringLiteral("The loader reads the new key now.");
    const QString answer = note + QStringLiteral("\n\nThe tests pass.");
    struct Agent {
        const char* name;
        // Puts the agent in place; false when it does not run here.
        std::function<bool(FakeResponsesServer&, FakeMessagesServer&)> prepare;
        QByteArray typed; // what selects it, if anything
        QString work;     // what the terminal's line of its work holds
    };
    const QList<Agent> agents{
        {"Codex",
         [&](FakeResponsesServer& responses, FakeMessagesServer&) {
             const auto codex = installedCodex();
             if (!codex)
                 return false;
             responses.replyText = answer;
             responses.toolCallEachTurn = FakeResponsesServer::commandCall(QStringLiteral("echo checking"));
             responses.toolCallPreamble = note;
             EXPECT_TRUE(pointCodexAtFakeModel(env, responses.baseURL()));
             storeSettings(codexProject(*codex));
             return true;
         },
         {},
         QStringLiteral("echo checking")},
        {"Claude",
         [&](FakeResponsesServer&, FakeMessagesServer& messages) {
             if (!QFileInfo(installedClaude).isExecutable())
                 return false;
             QFile notes(projectPath + "/notes.txt");
             EXPECT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("plain notes\n") > 0);
             messages.replyText = answer;
             messages.toolCall = FakeMessagesServer::ToolCall{
                 "Read", QJsonObject{{"file_path", projectPath + "/notes.txt"}}, note};
             storeClaudeProject(messages);
             return true;
         },
         "/provider claude\r", QStringLiteral("notes.txt")},
    };
    QStringList missing;
    for (const Agent& agent : agents) {
        FakeResponsesServer responses;
        FakeMessagesServer messages;
        if (!agent.prepare(responses, messages)) {
            missing << agent.name;
            continue;
        }
        PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
        ASSERT_TRUE(terminal.started());
        int prompts = 1;
        ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
        if (!agent.typed.isEmpty()) {
            terminal.type(agent.typed);
            ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, ++prompts)) << terminal.screen().toStdString();
        }
        const qsizetype before = terminal.screen().size();
        terminal.type("Read the key\r");
        ASSERT_TRUE(shows(terminal, "\r\n> ", 120'000, ++prompts))
            << agent.name << terminal.screen().toStdString();
        const QString shown = QString::fromUtf8(terminal.screen().mid(before));
        EXPECT_EQ(shown.count(note), 1) << agent.name << "\n" << shown.toStdString();
        const qsizetype work = shown.indexOf(agent.work);
        EXPECT_GE(work, 0) << agent.name << "\n" << shown.toStdString();
        EXPECT_GT(shown.indexOf(note), work) << agent.name << "\n" << shown.toStdString();
        terminal.type("q\r");
        EXPECT_EQ(terminal.waitForExit(), 0) << agent.name;
    }
    if (!missing.isEmpty())
        GTEST_SKIP() << "not installed here: " << missing.join(", ").toStdString();
}

// Both programs share the settings: an agent chosen in one is the agent the other runs and names, whether
// the other was already running or starts afterwards.
TEST_F(TerminalFrontTest, AnAgentChosenInTheOtherProgramIsTheOneThatRunsAndIsNamed) {
    const QString bin = env.root() + "/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QFile::copy(testSourcePath("../Endpoints/Fixtures/agy"), bin + "/agy"));
    env.setVariable("PATH", (bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))).toUtf8());
    // The agents are found on this PATH, not on the one a login shell would set.
    env.setVariable("SHELL", "/bin/false");
    env.setVariable("FAKE_AGY_STDOUT", "Partial answer from agy.");
    env.setVariable("FAKE_AGY_STDERR", "model file missing");
    env.setVariable("FAKE_AGY_EXIT", "1");
    storeSettings(codexProject(QString()));
    const QByteArray chosen = "\r\nagent: antigravity\r\n";
    const QByteArray failed =
        "Antigravity execution failed: Custom provider command failed (1): model file missing";

    PseudoTerminal running(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(running.started());
    ASSERT_TRUE(shows(running, "\r\n> ")) << running.screen().toStdString();
    {
        PseudoTerminal other(builtProgramPath(QStringLiteral("CorvaneCLI")));
        ASSERT_TRUE(other.started());
        ASSERT_TRUE(shows(other, "\r\n> ")) << other.screen().toStdString();
        other.type("/provider antigravity\r");
        ASSERT_TRUE(shows(other, "Provider selected: Antigravity")) << other.screen().toStdString();
        ASSERT_TRUE(shows(other, "\r\n> ", 30'000, 2)) << other.screen().toStdString();
        other.type("q\r");
        EXPECT_EQ(other.waitForExit(), 0);
    }

    // The program that was running follows, once its watch of the settings file has told it.
    int prompts = 1;
    bool followed = false;
    for (int asked = 0; asked < 10 && !followed; ++asked) {
        const qsizetype before = running.screen().size();
        running.type("/status\r");
        ASSERT_TRUE(shows(running, "\r\n> ", 30'000, ++prompts)) << running.screen().toStdString();
        followed = running.screen().mid(before).contains(chosen);
    }
    ASSERT_TRUE(followed) << running.screen().toStdString();
    running.type("Check the folder\r");
    ASSERT_TRUE(shows(running, failed, 60'000)) << running.screen().toStdString();
    ASSERT_TRUE(shows(running, "\r\n> ", 30'000, ++prompts)) << running.screen().toStdString();
    EXPECT_FALSE(running.screen().contains("Codex execution failed")) << running.screen().toStdString();
    running.type("q\r");
    EXPECT_EQ(running.waitForExit(), 0);

    // A program started afterwards starts with it.
    PseudoTerminal later(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(later.started());
    ASSERT_TRUE(shows(later, "\r\n> ")) << later.screen().toStdString();
    later.type("/status\r");
    ASSERT_TRUE(shows(later, "\r\n> ", 30'000, 2)) << later.screen().toStdString();
    EXPECT_TRUE(later.screen().contains(chosen)) << later.screen().toStdString();
    later.type("Check the folder\r");
    EXPECT_TRUE(shows(later, failed, 60'000)) << later.screen().toStdString();
    ASSERT_TRUE(shows(later, "\r\n> ", 30'000, 3)) << later.screen().toStdString();
    later.type("q\r");
    EXPECT_EQ(later.waitForExit(), 0);
}

// The number the terminal gives the option `title` in the last list of options it printed.
QByteArray optionNumber(const QByteArray& screen, const QString& title) {
    const QString shown = QString::fromUtf8(screen.mid(screen.lastIndexOf("Options:")));
    const auto match =
        QRegularExpression(R"(\[(\d+)\] )" + QRegularExpression::escape(title) + "\r\n").match(shown);
    return match.hasMatch() ? match.captured(1).toUtf8() : QByteArray();
}

// A person registers a local endpoint from the terminal through the endpoints' panel (its buttons as
// numbered options, its lines typed one by one), picks it by the number the panel gives it, and the next
// prompt reaches it. Every hint on the way names a command the terminal has, and a model no endpoint
// serves is told at once, not at the prompt that would fail on it.
TEST_F(TerminalFrontTest, ALocalEndpointIsRegisteredAndPickedFromThePanelAndAnswers) {
    FakeChatCompletionsServer endpoint;
    endpoint.replies = {FakeChatCompletionsServer::streamedText({"Hello from ", "the stand-in."})};
    storeSettings(codexProject(QString()));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/provider local-llm\r");
    ASSERT_TRUE(shows(terminal, "(anything else goes on as usual):\r\n> "))
        << terminal.screen().toStdString();
    terminal.type("/set_model\r");
    ASSERT_TRUE(shows(terminal, "Register one with /provider local-llm.\r\n"))
        << terminal.screen().toStdString();
    terminal.type("/set_model foo-model\r");
    ASSERT_TRUE(shows(terminal, "Model set: foo-model\r\nNo registered endpoint serves foo-model, so local "
                                "prompts fail until one does: register it with /provider local-llm.\r\n"))
        << terminal.screen().toStdString();
    terminal.type("/projects\r");
    ASSERT_TRUE(shows(terminal, "Pick with: /project_use <number from the list above>\r\n"))
        << terminal.screen().toStdString();
    terminal.type("/help\r");
    ASSERT_TRUE(shows(terminal, "\r\nbuild: ", 2 * otherProcessWait, 2)) << terminal.screen().toStdString();
    EXPECT_FALSE(QString::fromUtf8(terminal.screen()).contains(u"/agent \u2192"))
        << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("Tap ")) << terminal.screen().toStdString();
    terminal.type("/provider local-llm\r");
    ASSERT_TRUE(shows(terminal, "(anything else goes on as usual):\r\n> "))
        << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("Open Local LLM with")) << terminal.screen().toStdString();
    const QByteArray custom = optionNumber(terminal.screen(), u"+ Custom…"_qs);
    ASSERT_FALSE(custom.isEmpty()) << terminal.screen().toStdString();
    terminal.type(custom + "\r");
    ASSERT_TRUE(shows(terminal, "Type it a line at a time; an empty line sends what you typed.\r\n> "))
        << terminal.screen().toStdString();

    terminal.type("endpoint: " + endpoint.baseURL().toUtf8() + "\r");
    terminal.type("model: qwen-test\r");
    terminal.type("\r");
    ASSERT_TRUE(shows(terminal, "Local model registered: qwen-test")) << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "(anything else goes on as usual):\r\n> ", 2 * otherProcessWait, 3))
        << terminal.screen().toStdString();
    // The panel numbers what is registered, and the same number picks it.
    const QByteArray shown = terminal.screen().mid(terminal.screen().lastIndexOf("Registered:"));
    ASSERT_TRUE(shown.startsWith("Registered:\r\n1. qwen-test\r\n")) << shown.toStdString();
    ASSERT_EQ(optionNumber(terminal.screen(), "Use qwen-test"), "1") << shown.toStdString();
    terminal.type("1\r");
    ASSERT_TRUE(shows(terminal, "Local LLM model selected: qwen-test")) << terminal.screen().toStdString();

    terminal.type("hello\r");
    EXPECT_TRUE(shows(terminal, "\r\nOpenAI Compatible is working...\r\n"))
        << terminal.screen().toStdString();
    ASSERT_TRUE(shows(terminal, "\r\nHello from the stand-in.\r\n")) << terminal.screen().toStdString();
    ASSERT_EQ(endpoint.requests.size(), 1);
    EXPECT_EQ(endpoint.requests[0].body.value("model").toString(), "qwen-test");
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// A local endpoint that takes the request and never answers: the terminal shows that the agent works
// while it waits, as for the other agents. Once the server is gone, the failure names its address and
// what to check.
TEST_F(TerminalFrontTest, ASilentLocalEndpointShowsItWorksAndOneThatIsDownSaysWhereToLook) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("http://127.0.0.1:%1/v1").arg(silent.serverPort());
    storeSettings(codexProject(QString()));
    {
        JsonFileSettingsStore settings(env.settingsFile());
        LocalLLMModelStore(settings).saveConfiguredModel(
            {"box", "Box", "qwen2.5:7b", "", address, std::nullopt, {"English"}});
        ASSERT_TRUE(VocabularySettings::localLLMDefaultModel.write(settings, "qwen2.5:7b"));
    }

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/provider local-llm\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 2 * otherProcessWait, 2)) << terminal.screen().toStdString();
    terminal.type("hello\r");
    ASSERT_TRUE(shows(terminal, "\r\nOpenAI Compatible is working...\r\n"))
        << terminal.screen().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, otherProcessWait));
    terminal.type("\x03");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 2 * otherProcessWait, 3)) << terminal.screen().toStdString();

    silent.close();
    while (QTcpSocket* taken = silent.nextPendingConnection())
        delete taken;
    terminal.type("hello again\r");
    const QByteArray told = "OpenAI Compatible execution failed: The local server at " + address.toUtf8() +
                            " did not answer (Connection refused). Is the server running at " +
                            address.toUtf8() + "?";
    EXPECT_TRUE(shows(terminal, told)) << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// Telegram out of reach: the terminal says so once however often the bridge tries again, /status names
// it, and the terminal says when Telegram answers again.
TEST_F(TerminalFrontTest, TelegramOutOfReachIsToldOnceAndSoIsItsReturn) {
    FakeBotAPIServer server;
    ASSERT_NO_FATAL_FAILURE(storeBot(server));
    bool offline = true;
    server.refuse({"getUpdates", [&](const FakeBotRequest&) { return offline; }, -1},
                  FakeBotReply::dropped());

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\nBridge: Telegram request failed: ")) << terminal.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 3));
    terminal.type("/status\r");
    ASSERT_TRUE(shows(terminal, "\r\nproject scripts: ")) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("\r\nbridge: running\r\nbridge error: Telegram request failed: "))
        << terminal.screen().toStdString();

    offline = false;
    ASSERT_TRUE(shows(terminal, "\r\nBridge: connected to Telegram.\r\n> "))
        << terminal.screen().toStdString();
    EXPECT_EQ(terminal.screen().count("Bridge: Telegram request failed: "), 1)
        << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("Corvane tries again by itself."))
        << terminal.screen().toStdString();
    terminal.type("/status\r");
    ASSERT_TRUE(shows(terminal, "\r\nproject scripts: ", 2 * otherProcessWait, 2))
        << terminal.screen().toStdString();
    const QByteArray second = terminal.screen().mid(terminal.screen().lastIndexOf("bridge: running"));
    EXPECT_FALSE(second.contains("bridge error")) << second.toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// A token Telegram refuses stops the bridge, and the terminal says why and what to do; so does /status.
TEST_F(TerminalFrontTest, ARefusedTokenThatStopsTheBridgeIsToldWithWhatToDo) {
    FakeBotAPIServer server;
    ASSERT_NO_FATAL_FAILURE(storeBot(server, false));
    server.refuse({"getUpdates", {}, -1}, FakeBotReply::telegramError(401, "Unauthorized"));

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    const QByteArray told =
        "Telegram refused the bot token (HTTP 401): set the token BotFather gave you in the "
        "Telegram settings. The bridge stopped; start Corvane again once the token is right.";
    ASSERT_TRUE(shows(terminal, "\r\nBridge: " + told + "\r\n")) << terminal.screen().toStdString();
    terminal.type("/status\r");
    ASSERT_TRUE(shows(terminal, "\r\nproject scripts: ")) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains("\r\nbridge: stopped\r\nbridge error: " + told + "\r\n"))
        << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains(server.token().toUtf8()));
    EXPECT_EQ(server.requests("getUpdates").size(), 1);
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// A second program on the same bot says that it waits for the first, and says when it takes over.
TEST_F(TerminalFrontTest, ASecondProgramOnTheTokenSaysItWaitsForTheOther) {
    FakeBotAPIServer server;
    ASSERT_NO_FATAL_FAILURE(storeBot(server));

    PseudoTerminal first(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(shows(first, "\r\n> ")) << first.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    PseudoTerminal second(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(shows(second,
                      "\r\nBridge: Another Corvane process is polling this bot. This one does not poll "
                      "and takes over when the other stops.\r\n"))
        << second.screen().toStdString();

    first.type("q\r");
    EXPECT_EQ(first.waitForExit(), 0);
    EXPECT_TRUE(shows(second, "\r\nBridge: connected to Telegram.\r\n")) << second.screen().toStdString();
    EXPECT_FALSE(first.screen().contains("Bridge:")) << first.screen().toStdString();
    second.type("q\r");
    EXPECT_EQ(second.waitForExit(), 0);
}

TEST_F(TerminalFrontTest, AModelServiceOutOfReachIsToldWithinSecondsAndTheRunGivesUpAtItsLimit) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString nobody = "http://127.0.0.1:" + QString::number(probe.serverPort()) + "/v1";
    probe.close();
    ASSERT_TRUE(pointCodexAtFakeModel(env, nobody));
    QJsonObject settings = codexProject(*codex);
    settings.insert("codex.modelServiceWaitLimitSeconds", 8);
    storeSettings(settings);

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("Add a note\r");
    // Told while codex still retries, not once the run has given up: on a busy machine codex alone may
    // take longer than the limit to start, so the order is what shows it, not a clock.
    ASSERT_TRUE(shows(terminal, "\r\n\r\nCodex cannot reach its model service: ", otherProcessWait))
        << terminal.screen().toStdString();
    EXPECT_TRUE(shows(terminal, "; retrying\r\n", otherProcessWait)) << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("the run stopped waiting")) << terminal.screen().toStdString();

    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 2)) << terminal.screen().toStdString();
    EXPECT_TRUE(
        terminal.screen().contains("(the run stopped waiting after 8 seconds of retries)\r\nCheck this "
                                   "computer's network connection"))
        << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

TEST_F(TerminalFrontTest, CtrlCWhileTheChatHoldsTheLiveMessageEndsTheRunWithoutWaitingForTheChat) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    FakeResponsesServer model;
    ASSERT_TRUE(pointCodexAtFakeModel(env, model.baseURL()));
    // The chat is connected, and slow to answer the run's live message.
    FakeBotAPIServer chat;
    ASSERT_TRUE(chat.listen());
    env.setVariable("CORVANE_TELEGRAM_API_BASE", chat.baseAddress().toUtf8());
    chat.holdAnswers("sendMessage", [](const FakeBotRequest& request) {
        return request.json.value("text").toString() == "...";
    });
    QJsonObject settings = codexProject(*codex);
    settings.insert("telegram.botToken", chat.token());
    settings.insert("telegram.chatID", "4242");
    storeSettings(settings);

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("Add a note\r");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto sent = chat.requests("sendMessage");
            return std::any_of(sent.begin(), sent.end(), [](const FakeBotRequest& request) {
                return request.json.value("text").toString() == "...";
            });
        },
        otherProcessWait));

    terminal.type("\x03");
    // Said once, while the chat still holds the live message, and the prompt is back.
    EXPECT_TRUE(shows(terminal, "\r\nCodex run cancelled.\r\n")) << terminal.screen().toStdString();
    EXPECT_TRUE(shows(terminal, "\r\n> ", otherProcessWait, 2)) << terminal.screen().toStdString();
    const auto ended = std::chrono::steady_clock::now();
    const auto typingAtEnd = chat.requests("sendChatAction").size();
    chat.releaseHeldAnswers();
    // The live message lands after its run ended, and goes as it lands. A build younger than five minutes
    // announces itself; nothing else of the run stays in the chat but its end, once the agent it did not
    // wait for had started.
    const auto leftOfTheRun = [&] {
        QStringList left;
        for (const auto& message : chat.chatMessages("4242"))
            if (!message.text.startsWith("Corvane build "))
                left << message.text;
        return left;
    };
    ASSERT_TRUE(chat.waitForRequests("deleteMessage"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList left = leftOfTheRun();
            return left.isEmpty() || left == QStringList{"Codex run cancelled."};
        },
        otherProcessWait))
        << leftOfTheRun().join(" | ").toStdString();
    // A typing beat, had the chat kept typing, has had its time to come.
    (void)QTest::qWaitFor(
        [&] { return std::chrono::steady_clock::now() - ended > TypingIndicator::defaultInterval * 5 / 4; },
        otherProcessWait);
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
    EXPECT_EQ(terminal.screen().count("Codex run cancelled."), 1) << terminal.screen().toStdString();
    EXPECT_EQ(chat.requests("sendChatAction").size(), typingAtEnd) << "the chat kept typing";
    EXPECT_TRUE(model.requests.isEmpty()) << "Codex asked its model";
}

// A line from the chat while the terminal's prompt works, what the terminal then shows, and how each
// message the chat keeps of the run begins.
struct ChatLine {
    const char* name;
    QString line;
    int agentSeconds;
    QByteArray onTerminal;
    QStringList kept;
};

void PrintTo(const ChatLine& line, std::ostream* out) {
    *out << line.name;
}

// The real program in a pseudo-terminal with its chat configured, its agent a small program that says
// `agentLines` of Codex's JSON.
class TerminalChatTest : public TerminalFrontTest {
protected:
    static constexpr qint64 chatID = 4242;
    static constexpr qint64 owner = 99;
    static inline const QString chat = QString::number(chatID);
    static inline const QString answer = QStringLiteral("The loader reads the new key now.");

    void configure(const QStringList& agentLines) {
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        const QString agent = env.root() + "/agent";
        ASSERT_TRUE(writeScriptedCodexAgent(agent, agentLines));
        CustomProviderProbeResult probe;
        probe.detectedPreset = CustomProviderPreset::printPositional;
        const auto mine = awaitTask(CustomProviderStore().add("Mine", agent, probe)).value();
        ASSERT_TRUE(mine);

        JsonFileSettingsStore settings(env.settingsFile());
        const RemoteProject project{QUuid::createUuid(), "Alpha", projectPath,
                                    QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()};
        for (const auto& written :
             {ProjectsSettings::projectsJSON.write(
                  settings, QString::fromUtf8(
                                QJsonDocument(QJsonArray{project.toJson()}).toJson(QJsonDocument::Compact))),
              ProjectsSettings::selectedProjectID.write(settings, project.idString()),
              VocabularySettings::selectedCustomProviderID.write(settings, canonicalUuidString(mine->id)),
              VocabularySettings::telegramBotToken.write(settings, server.token()),
              VocabularySettings::telegramChatID.write(settings, chat),
              VocabularySettings::telegramAllowedUserID.write(settings, QString::number(owner)),
              VocabularySettings::telegramPollingIntervalSeconds.write(settings, 1),
              VocabularySettings::telegramLastUpdateID.write(settings, 1)})
            ASSERT_TRUE(written);
    }

    // What the chat shows, less the bridge's greeting of a fresh build.
    QStringList shownInChat() const {
        QStringList shown;
        for (const auto& message : server.chatMessages(chat))
            if (!message.text.endsWith(QLatin1String(" is now online.")))
                shown << message.text;
        return shown;
    }
    static bool showsWork(const QString& text) {
        return text == "..." || text.endsWith(QLatin1String(" is working..."));
    }
    bool liveMessageShown() const {
        const QStringList shown = shownInChat();
        return std::any_of(shown.begin(), shown.end(), showsWork);
    }
    bool chatShowsAgentAtWork() const {
        const QStringList shown = shownInChat();
        return std::any_of(shown.begin(), shown.end(), [](const QString& text) {
            return text.endsWith(QLatin1String(" is working..."));
        });
    }

    std::string listed() const {
        QStringList requests;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                requests << request.method + " " + QString::fromUtf8(request.body.left(120));
        return ("\nchat: " + shownInChat().join(" | ") + "\nrequests:\n" + requests.join('\n')).toStdString();
    }

    // The agent is the real Claude Code instead, which asks before it runs the model's shell command.
    void selectClaudeAsking() {
        const ClaudeAsksFirst claude = selectClaudeAskingFirst(env, model);
        if (claude.skipped)
            GTEST_SKIP() << *claude.skipped;
        ASSERT_TRUE(claude.written);
    }

    // Whether the chat shows Claude's question about the command.
    bool chatShowsQuestion() const {
        const QStringList shown = shownInChat();
        return std::any_of(shown.begin(), shown.end(), [](const QString& text) {
            return text.contains(QLatin1String("Claude wants to use Bash."));
        });
    }

    FakeBotAPIServer server;
    FakeMessagesServer model;
};

// A prompt typed at the terminal shows its live message in the chat, where a line comes through the bot's
// poller while the agent works.
class TerminalRunInChatTest : public TerminalChatTest, public ::testing::WithParamInterface<ChatLine> {
protected:
    void SetUp() override {
        TerminalChatTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(
            configure({codexTurnStart(), "sleep " + QString::number(GetParam().agentSeconds),
                       codexAgentMessage("m1", answer), codexTurnEnd()}));
    }
};

TEST_P(TerminalRunInChatTest, TheChatKeepsNoLiveMessageOfTheTerminalsRun) {
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates")) << listed();
    terminal.type("please look at the loader\r");
    // Sent once the chat shows the agent at work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatShowsAgentAtWork(); }, otherProcessWait)) << listed();

    server.queueUpdate(
        QJsonObject{{"message", FakeBotAPIServer::message(chatID, GetParam().line, owner, 7)}});
    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 2)) << terminal.screen().toStdString();
    EXPECT_TRUE(terminal.screen().contains(GetParam().onTerminal)) << terminal.screen().toStdString();
    // The run's end takes its live message with it, once no reply is left to take its place.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !liveMessageShown(); }, otherProcessWait)) << listed();
    holdQuietSpell([&] { return server.lastChatCallAt(); }, std::chrono::milliseconds(1000));

    // One message for each reply, whatever their order, and the run's answer, when it gives one, last:
    // the line came while the agent worked.
    const QStringList shown = shownInChat();
    ASSERT_EQ(shown.size(), GetParam().kept.size()) << listed();
    for (const QString& start : GetParam().kept)
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [&](const QString& text) { return text.startsWith(start); }),
                  1)
            << start.toStdString() << listed();
    if (GetParam().kept.contains(answer)) {
        EXPECT_EQ(shown.last(), answer) << listed();
    }
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(LineFromTheChat, TerminalRunInChatTest,
                         ::testing::Values(ChatLine{"Status",
                                                    "/status",
                                                    5,
                                                    "\r\nThe loader reads the new key now.\r\n",
                                                    {"bridge: ", "The loader reads the new key now."}},
                                           // The registered CLI is named as itself.
                                           ChatLine{"Cancel",
                                                    "/cancel",
                                                    30,
                                                    "\r\nMine run cancelled.\r\n",
                                                    {"Mine cancel signal sent.", "Mine run cancelled."}}),
                         [](const ::testing::TestParamInfo<ChatLine>& info) {
                             return std::string(info.param.name);
                         });

// The chat's prompt runs on the registered CLI while the terminal's waits for it: the terminal says that
// its prompt waits, and a /cancel typed there while it waits is read at once. It stops the running prompt,
// whoever started it, drops the terminal's own waiting prompt without a reply of its own and says so once.
TEST_F(TerminalChatTest, ACancelTypedWhileThePromptWaitsIsReadAtOnceAndDropsOnlyTheTerminalsPrompt) {
    ASSERT_NO_FATAL_FAILURE(
        configure({codexTurnStart(), "sleep 60", codexAgentMessage("m1", answer), codexTurnEnd()}));
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates")) << listed();
    server.queueUpdate(
        QJsonObject{{"message", FakeBotAPIServer::message(chatID, "from the chat", owner, 7)}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatShowsAgentAtWork(); }, otherProcessWait)) << listed();

    terminal.type("please look at the loader\r");
    EXPECT_TRUE(shows(terminal, "\r\nQueued: 1 prompt for Mine goes first.\r\n"))
        << terminal.screen().toStdString();
    terminal.type("/cancel\r");
    EXPECT_TRUE(
        shows(terminal, "\r\nMine cancel signal sent. Cancelled 1 running and 1 waiting prompts.\r\n"))
        << terminal.screen().toStdString();
    EXPECT_TRUE(shows(terminal, "\r\n> ", otherProcessWait, 2)) << terminal.screen().toStdString();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shownInChat().contains("Mine run cancelled."); }, otherProcessWait))
        << listed();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
    EXPECT_FALSE(terminal.screen().contains("run cancelled.")) << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains(answer.toUtf8())) << terminal.screen().toStdString();
}

// How the terminal program is quit, and what works meanwhile.
enum class Quit { quitWord, endOfInput, terminateSignal, secondInterrupt, quitWordAfterTheAnswer };

struct QuitCase {
    const char* name;
    Quit how;
    // The run from the chat is the real Claude Code, whose approval question waits in the chat.
    bool claudeAsks = false;
};

void PrintTo(const QuitCase& quit, std::ostream* out) {
    *out << quit.name;
}

// The program quit in order while a run works, from the chat or from the terminal: the chat keeps no
// live message of it ("..." or the agent at work), and an answer the run gave is delivered before the
// program ends, however slow the Bot API is to delete.
class TerminalQuitTest : public TerminalChatTest, public ::testing::WithParamInterface<QuitCase> {
protected:
    void SetUp() override {
        TerminalChatTest::SetUp();
        const bool answersAtOnce = GetParam().how == Quit::quitWordAfterTheAnswer;
        ASSERT_NO_FATAL_FAILURE(configure({codexTurnStart(), answersAtOnce ? "sleep 1" : "sleep 60",
                                           codexAgentMessage("m1", answer), codexTurnEnd()}));
        if (GetParam().claudeAsks) {
            ASSERT_NO_FATAL_FAILURE(selectClaudeAsking());
        }
    }

    // The program's end, while this process's fake Bot API answers it.
    std::optional<int> ended(PseudoTerminal& terminal) {
        std::optional<int> status;
        // An end that never comes leaves `status` empty, which the caller asserts.
        (void)QTest::qWaitFor(
            [&] {
                status = terminal.waitForEnd(10);
                return status.has_value();
            },
            otherProcessWait);
        return status;
    }
};

TEST_P(TerminalQuitTest, TheChatKeepsNoLiveMessageAndGetsWhatWasAnswered) {
    const Quit how = GetParam().how;
    if (how == Quit::quitWordAfterTheAnswer)
        server.slowDown({"deleteMessage", {}, -1}, std::chrono::milliseconds(1500));
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates")) << listed();
    // The terminal's own prompt, or one from the chat while the terminal's prompt waits for a line.
    if (how == Quit::secondInterrupt || how == Quit::quitWordAfterTheAnswer)
        terminal.type("please look at the loader\r");
    else
        server.queueUpdate(QJsonObject{
            {"message", FakeBotAPIServer::message(chatID, "please look at the loader", owner, 7)}});
    if (how == Quit::quitWordAfterTheAnswer) {
        ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 2)) << terminal.screen().toStdString();
    } else if (GetParam().claudeAsks) {
        // Claude's start alone can take half a minute beside a busy suite.
        ASSERT_TRUE(QTest::qWaitFor([&] { return chatShowsQuestion(); }, 4 * otherProcessWait)) << listed();
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return chatShowsAgentAtWork(); }, otherProcessWait)) << listed();
    }

    switch (how) {
    case Quit::quitWord:
    case Quit::quitWordAfterTheAnswer:
        terminal.type("q\r");
        break;
    case Quit::endOfInput:
        terminal.type("\x04");
        break;
    case Quit::terminateSignal:
        ::kill(terminal.pid(), SIGTERM);
        break;
    case Quit::secondInterrupt:
        terminal.type("\x03");
        ASSERT_TRUE(shows(terminal, "press Ctrl-C again to quit")) << terminal.screen().toStdString();
        terminal.type("\x03");
        break;
    }
    const auto status = ended(terminal);
    ASSERT_TRUE(status) << "the program did not end" << listed();

    const QStringList shown = shownInChat();
    EXPECT_FALSE(liveMessageShown()) << listed();
    if (how == Quit::quitWordAfterTheAnswer) {
        EXPECT_EQ(shown.count(answer), 1) << listed();
    }
    if (GetParam().claudeAsks) {
        // The question ended with the run before the program went, which the chat is told; a quit that is
        // no signal ends the program with status 0.
        EXPECT_EQ(shown.count("Claude run cancelled."), 1) << listed();
        if (how == Quit::terminateSignal) {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    WhileARunWorks, TerminalQuitTest,
    ::testing::Values(QuitCase{"QuitWord", Quit::quitWord}, QuitCase{"EndOfInput", Quit::endOfInput},
                      QuitCase{"TerminateSignal", Quit::terminateSignal},
                      QuitCase{"SecondInterrupt", Quit::secondInterrupt},
                      QuitCase{"QuitWordRightAfterTheAnswer", Quit::quitWordAfterTheAnswer},
                      QuitCase{"QuitWordWhileClaudeAsks", Quit::quitWord, true},
                      QuitCase{"EndOfInputWhileClaudeAsks", Quit::endOfInput, true},
                      QuitCase{"TerminateSignalWhileClaudeAsks", Quit::terminateSignal, true}),
    [](const ::testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

// A quit right after a long run's answer, the memory busy: the project's transcript keeps the run's progress,
// every section accounted for (kept, or counted in the note of the ones its bound dropped), and the answer.
TEST_F(TerminalChatTest, AQuitRightAfterALongRunsAnswerKeepsItsProgressAndTheAnswerInTheMemory) {
    constexpr int steps = 1000;
    QStringList lines{codexTurnStart()};
    for (int step = 1; step <= steps; ++step)
        lines << codexItemCompleted({{"id", QStringLiteral("c%1").arg(step)},
                                     {"type", "command_execution"},
                                     {"command", QStringLiteral("ls step-%1").arg(step)},
                                     {"exit_code", 0},
                                     {"status", "completed"}});
    lines << codexAgentMessage("m1", answer) << codexTurnEnd();
    ASSERT_NO_FATAL_FAILURE(configure(lines));
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("please look at the loader\r");
    // Another program holds the memory while the run works, and lets go as the quit is typed: what the
    // run gave the memory is still waiting then.
    ASSERT_TRUE(shows(terminal, "ls step-", 120'000)) << terminal.screen().toStdString();
    const auto database = ProjectMemoryStore::databasePath(projectPath);
    ASSERT_TRUE(database);
    HeldMemoryDatabase held(database->toStdString());
    ASSERT_TRUE(held.holds());
    ASSERT_TRUE(shows(terminal, "\r\n> ", 120'000, 2)) << terminal.screen().toStdString();
    ASSERT_TRUE(terminal.screen().contains(answer.toUtf8())) << terminal.screen().toStdString();
    terminal.type("q\r");
    held.release();
    ASSERT_EQ(terminal.waitForExit(2 * otherProcessWait), 0);

    const auto memory = ProjectMemoryStore::load(projectPath);
    ASSERT_TRUE(memory) << memory.error().description().toStdString();
    QString transcript;
    for (const auto& record : memory->records)
        if (record.path == ProjectMemoryStore::recentConversationPath)
            transcript = record.content;
    const QStringList exchanges = ProjectMemoryStore::splitRecentConversation(transcript);
    ASSERT_EQ(exchanges.size(), 1) << transcript.toStdString();
    const QString& exchange = exchanges.first();
    EXPECT_TRUE(exchange.contains(QStringLiteral("\n\nAssistant:\n") + answer)) << exchange.toStdString();
    static const QRegularExpression step(QStringLiteral("ls step-(\\d+)\n"));
    QList<int> kept;
    for (auto found = step.globalMatch(exchange + '\n'); found.hasNext();)
        kept << found.next().captured(1).toInt();
    ASSERT_FALSE(kept.isEmpty()) << exchange.toStdString();
    static const QRegularExpression note(QStringLiteral("Corvane omitted (\\d+) earlier sections"));
    const auto omitted = note.match(exchange);
    const int dropped = omitted.hasMatch() ? omitted.captured(1).toInt() : 0;
    // The newest steps, in order, to the last; the note counts at least every step before them (the run's
    // other progress, its start, is among the sections too).
    QList<int> expected;
    for (int number = kept.first(); number <= steps; ++number)
        expected << number;
    EXPECT_EQ(kept, expected) << exchange.toStdString();
    EXPECT_GE(dropped, kept.first() - 1) << exchange.toStdString();
    EXPECT_LE(exchange.size(), ProjectMemoryStore::recentConversationSectionsLimit + 1000);
}

// How the person at the terminal answers Claude's question, and the line its chat copy then ends with
// (none: only that it lost its buttons).
struct TerminalAnswer {
    const char* name;
    QByteArray keys;
    std::optional<QString> copyEndsWith;
    // What the terminal then says of the command.
    QByteArray onTerminal;
};

void PrintTo(const TerminalAnswer& answer, std::ostream* out) {
    *out << answer.name;
}

// A question asked at the terminal is copied to the chat; however the terminal ends it, the copy shows
// the end and keeps no button.
class TerminalQuestionCopyTest : public TerminalChatTest,
                                 public ::testing::WithParamInterface<TerminalAnswer> {
protected:
    void SetUp() override {
        TerminalChatTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(configure({codexTurnStart(), codexTurnEnd()}));
        ASSERT_NO_FATAL_FAILURE(selectClaudeAsking());
    }
};

TEST_P(TerminalQuestionCopyTest, TheChatsCopyShowsTheQuestionEndedWithoutButtons) {
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates")) << listed();
    terminal.type("Check the folder\r");
    ASSERT_TRUE(shows(terminal, "(empty = cancel):\r\n", 4 * otherProcessWait))
        << terminal.screen().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatShowsQuestion(); }, otherProcessWait)) << listed();
    qint64 copyID = 0;
    for (const auto& sent : server.requests("sendMessage"))
        if (sent.json.value("text").toString().contains("Claude wants to use Bash.") &&
            sent.json.contains("reply_markup"))
            for (const auto& message : server.chatMessages(chat))
                if (message.text == sent.json.value("text").toString())
                    copyID = message.messageID;
    ASSERT_NE(copyID, 0) << listed();

    terminal.type(GetParam().keys);
    QJsonObject edit;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& request : server.requests("editMessageText"))
                if (request.json.value("message_id").toInteger() == copyID)
                    edit = request.json;
            return !edit.isEmpty();
        },
        2 * otherProcessWait))
        << listed();
    EXPECT_FALSE(edit.contains("reply_markup")) << listed();
    const QString text = edit.value("text").toString();
    EXPECT_TRUE(text.contains("Claude wants to use Bash.")) << text.toStdString();
    if (const auto& line = GetParam().copyEndsWith) {
        EXPECT_TRUE(text.endsWith(*line)) << text.toStdString();
    }
    // The run goes on to its end; the program quits as ever.
    ASSERT_TRUE(shows(terminal, "\r\n> ", 2 * otherProcessWait, 2)) << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
    // The terminal tells the end in the copy's words, never as a failure of the tool (the fake model's
    // answer quotes what Claude told it).
    const QByteArray screen = terminal.screen();
    EXPECT_TRUE(screen.contains(GetParam().onTerminal)) << screen.toStdString();
    for (const QByteArray& wrong : {QByteArray("Tool error"), QByteArray("Bash error")})
        EXPECT_FALSE(screen.contains(wrong)) << screen.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    AtTheTerminal, TerminalQuestionCopyTest,
    ::testing::Values(TerminalAnswer{"ANumber", "1\r", QStringLiteral("\n\nSelected: Approve"),
                                     "\r\nSelected: Approve\r\n"},
                      TerminalAnswer{"AnEmptyLine", "\r", noMatchCancelledText,
                                     "\r\n" + noMatchCancelledText.toUtf8() + "\r\n"},
                      // A command typed at the question is the command: it cancels the run, and the
                      // question ends with it.
                      TerminalAnswer{"SlashCancel", "/cancel\r", questionRunCancelledText,
                                     "\r\n" + questionRunCancelledText.toUtf8() + "\r\n"},
                      TerminalAnswer{"CtrlC", "\x03", noMatchCancelledText,
                                     "\r\n" + noMatchCancelledText.toUtf8() + "\r\n"}),
    [](const ::testing::TestParamInfo<TerminalAnswer>& info) { return std::string(info.param.name); });

// How the person at the terminal answers a script's two questions (a choice, then a text), and what the
// script is then sent.
enum class ScriptAnswer { numberThenText, emptyLines, ctrlC, cancelFromTheChat };
struct ScriptQuestionCase {
    const char* name;
    ScriptAnswer how;
};

void PrintTo(const ScriptQuestionCase& the, std::ostream* out) {
    *out << the.name;
}

// A script's question is asked at the terminal as an agent's is, while its line runs: numbered choices,
// a typed text, an empty line or Ctrl-C to cancel; a /cancel from the chat ends it too, and the terminal
// goes on.
class TerminalScriptQuestionTest : public TerminalChatTest,
                                   public ::testing::WithParamInterface<ScriptQuestionCase> {
protected:
    void SetUp() override {
        TerminalChatTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(configure({codexTurnStart(), codexTurnEnd()}));
        const QString path = projectPath + "/pick.sh";
        QFile script(path);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n"
                     "echo 'CORVANE_INPUT:{\"id\":\"colour\",\"kind\":\"select\",\"title\":\"Pick a colour\","
                     "\"message\":\"Which one?\",\"options\":[{\"id\":\"red\",\"label\":\"Red\"},"
                     "{\"id\":\"blue\",\"label\":\"Blue\"}]}'\n"
                     "read -r colour\necho \"got $colour\"\n"
                     "echo 'CORVANE_INPUT:{\"id\":\"name\",\"kind\":\"text\",\"title\":\"Your name\","
                     "\"message\":\"Type it\"}'\n"
                     "read -r name\necho \"got $name\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CustomCommandStore store(CustomCommandStore::standardFilename);
        ASSERT_TRUE(
            awaitTask(store.addCommand("pick", {}, path, {}, CustomScriptExecutionMode::app, {})).value());
    }
};

TEST_P(TerminalScriptQuestionTest, TheTerminalAnswersItAndGoesOnAfterACancelFromAnyFront) {
    const ScriptAnswer how = GetParam().how;
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    ASSERT_TRUE(server.waitForRequests("getUpdates")) << listed();
    terminal.type("/pick\r");
    ASSERT_TRUE(shows(terminal, "  [2] Blue\r\nReply with a number or option label (empty = cancel):\r\n"))
        << terminal.screen().toStdString();
    switch (how) {
    case ScriptAnswer::numberThenText:
        terminal.type("2\r");
        break;
    case ScriptAnswer::emptyLines:
        terminal.type("\r");
        break;
    case ScriptAnswer::ctrlC:
        terminal.type("\x03");
        break;
    case ScriptAnswer::cancelFromTheChat:
        server.queueUpdate(QJsonObject{{"message", FakeBotAPIServer::message(chatID, "/cancel", owner, 7)}});
        break;
    }
    // Ctrl-C answers a question as an empty line does: the script is told so and goes on.
    if (how != ScriptAnswer::cancelFromTheChat) {
        ASSERT_TRUE(shows(terminal, "Type it\r\n\r\nType your answer (empty = cancel):\r\n"))
            << terminal.screen().toStdString();
        // A command typed at the question runs as the command, and the question is asked again.
        if (how == ScriptAnswer::numberThenText) {
            terminal.type("/status\r");
            ASSERT_TRUE(shows(terminal, "bridge: ")) << terminal.screen().toStdString();
            ASSERT_TRUE(shows(terminal, "Type your answer (empty = cancel):\r\n", 2 * otherProcessWait, 2))
                << terminal.screen().toStdString();
        }
        terminal.type(how == ScriptAnswer::numberThenText ? "Ada Lovelace\r"
                      : how == ScriptAnswer::ctrlC        ? "\x03"
                                                          : "\r");
    }
    // The line's answer, and the prompt back, which answers as ever.
    ASSERT_TRUE(shows(terminal, "\r\n> ", 2 * otherProcessWait, 2)) << terminal.screen().toStdString();
    terminal.type("/status\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 2 * otherProcessWait, 3)) << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);

    const QByteArray screen = terminal.screen();
    EXPECT_TRUE(screen.contains("bridge: ")) << screen.toStdString();
    // Its questions are the terminal's: the chat is told nothing of them.
    EXPECT_TRUE(screen.contains("\r\nIts questions are asked here, at the terminal."))
        << screen.toStdString();
    EXPECT_FALSE(screen.contains("Interactive prompts can appear in chat.")) << screen.toStdString();
    switch (how) {
    case ScriptAnswer::numberThenText:
        EXPECT_TRUE(screen.contains("\r\nSelected: Blue\r\n")) << screen.toStdString();
        EXPECT_TRUE(screen.contains("\"text\":\"blue\"")) << screen.toStdString();
        EXPECT_TRUE(screen.contains("\"text\":\"Ada Lovelace\"")) << screen.toStdString();
        EXPECT_FALSE(screen.contains("\"text\":\"/status\"")) << screen.toStdString();
        break;
    case ScriptAnswer::emptyLines:
    case ScriptAnswer::ctrlC:
        EXPECT_EQ(screen.count(scriptQuestionCancelledText.toUtf8()), 2) << screen.toStdString();
        EXPECT_EQ(screen.count("\"cancelled\":true"), 2) << screen.toStdString();
        EXPECT_TRUE(screen.contains("\r\nCompleted.")) << screen.toStdString();
        break;
    case ScriptAnswer::cancelFromTheChat:
        EXPECT_TRUE(screen.contains(questionClosedText.toUtf8())) << screen.toStdString();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AtTheTerminal, TerminalScriptQuestionTest,
    ::testing::Values(ScriptQuestionCase{"ANumberThenAText", ScriptAnswer::numberThenText},
                      ScriptQuestionCase{"EmptyLines", ScriptAnswer::emptyLines},
                      ScriptQuestionCase{"CtrlC", ScriptAnswer::ctrlC},
                      ScriptQuestionCase{"CancelFromTheChat", ScriptAnswer::cancelFromTheChat}),
    [](const ::testing::TestParamInfo<ScriptQuestionCase>& info) { return std::string(info.param.name); });

// Every escape a terminal acts on, each between two markers so the test finds where it went.
struct Escape {
    const char* name;
    QString text;
};
const QList<Escape> escapes{
    {"window title", "\x1b]0;TITLE\x07"},
    {"clipboard write", "\x1b]52;c;ZXZpbA==\x07"},
    {"clear screen", "\x1b[2J"},
    {"lone escape", "\x1b"},
    {"CSI with parameters", "\x1b[38;5;196;1m"},
    {"OSC ended by ST", "\x1b]2;TITLE\x1b\\"},
    {"C1 CSI", QString(QChar(0x9b)) + "31m"},
    {"NUL", QString(QChar(0))},
};

QString allEscapes(const QString& where, const QList<Escape>& list = escapes) {
    QString text;
    for (const Escape& escape : list)
        text += "<" + where + ":" + escape.name + ">" + escape.text + "</>";
    return text;
}

// Codex refuses to run a command that holds a NUL (it reports "<command included NUL byte>" instead),
// so its command lines carry every other escape.
QList<Escape> commandEscapes() {
    QList<Escape> list = escapes;
    list.removeLast();
    return list;
}

// What the screen may hold: text, line ends the terminal made of line feeds, and tabs.
QString controlsOn(const QByteArray& screen) {
    QStringList found;
    const QString text = QString::fromUtf8(screen);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool lineEnd = c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n';
        if ((c < 0x20 && c != '\n' && c != '\t' && !lineEnd) || (c >= 0x7f && c <= 0x9f))
            found << QString::number(c, 16) + " at " + QString::number(i);
    }
    return found.join(", ");
}

TEST_F(TerminalFrontTest, NoEscapeFromOutsideReachesTheTerminal) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    // A reply and a progress line (the command the agent runs) from the model.
    FakeResponsesServer model;
    model.toolCalls = {
        FakeResponsesServer::commandCall("true '" + allEscapes("progress", commandEscapes()) + "'")};
    model.replyText = allEscapes("reply");
    ASSERT_TRUE(pointCodexAtFakeModel(env, model.baseURL()));
    // The project's name.
    storeSettings(codexProject(*codex, allEscapes("project")));
    // A script's output and its question with its options.
    QJsonObject question{{"id", "q"},
                         {"kind", "select"},
                         {"title", allEscapes("question")},
                         {"message", "Pick one"},
                         {"options", QJsonArray{QJsonObject{{"id", "a"}, {"label", allEscapes("option")}},
                                                QJsonObject{{"id", "b"}, {"label", "Plain"}}}}};
    // One script prints the escapes; another asks with them.
    CustomCommandStore store(CustomCommandStore::standardFilename);
    for (const auto& [name, printed] :
         {std::pair{QString("hostile"), allEscapes("output").toUtf8()},
          std::pair{QString("asking"),
                    "CORVANE_INPUT:" + QJsonDocument(question).toJson(QJsonDocument::Compact)}}) {
        QFile text(projectPath + "/" + name + ".txt");
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write(printed + "\n");
        text.close();
        QFile script(projectPath + "/" + name + ".sh");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\ncat \"${0%.sh}.txt\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(awaitTask(store.addCommand(name, {}, projectPath + "/" + name + ".sh", {},
                                               CustomScriptExecutionMode::app, {}))
                        .value());
    }

    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("/projects\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 2)) << terminal.screen().toStdString();
    terminal.type("Run the check\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 3)) << terminal.screen().toStdString();
    terminal.type("/hostile\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 4)) << terminal.screen().toStdString();
    terminal.type("/asking\r");
    ASSERT_TRUE(shows(terminal, "  [2] Plain\r\n", 30'000)) << terminal.screen().toStdString();
    terminal.type("2\r");
    ASSERT_TRUE(shows(terminal, "\r\n> ", 30'000, 5)) << terminal.screen().toStdString();
    terminal.type("q\r");
    ASSERT_TRUE(shows(terminal, "Bye.\r\n", otherProcessWait)) << terminal.screen().toStdString();
    EXPECT_EQ(terminal.waitForExit(), 0);
    // Codex, stopped with the program, writes its session files for a moment more: until none of its
    // processes works in the test's folders.
    (void)QTest::qWaitFor([&] { return processesWorkingIn(env.root()).isEmpty(); }, otherProcessWait);

    const QByteArray screen = terminal.screen();
    EXPECT_EQ(controlsOn(screen), "") << screen.toStdString();
    // Each escape arrived by each way, readable and inert.
    const QString text = QString::fromUtf8(screen);
    for (const char* where : {"project", "progress", "reply", "question", "option", "output"})
        for (const Escape& escape : QString(where) == "progress" ? commandEscapes() : escapes) {
            const QString marker = "<" + QString(where) + ":" + escape.name + ">";
            EXPECT_TRUE(text.contains(marker)) << marker.toStdString();
        }
}

// A child of the test, started as a shell would start it under `ulimit -f`: the default handling of
// SIGXFSZ, and a file-size limit of `bytes`.
CLIRun runUnderFileSizeLimit(const QStringList& arguments, rlim_t bytes, const QByteArray& input = {}) {
    QProcess process;
    process.setProgram(builtProgramPath(QStringLiteral("CorvaneCLI")));
    process.setArguments(arguments);
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setChildProcessModifier([bytes] {
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start();
    if (!process.waitForStarted(otherProcessWait))
        return {};
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000)) {
        process.kill();
        process.waitForFinished(otherProcessWait);
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Files a cut-short write leaves: SQLite's journals, the temporary files atomic writes rename into place.
QStringList leftovers(const QString& root) {
    static const QRegularExpression temporary(QStringLiteral("(-journal|-wal|\\.json\\.[A-Za-z0-9]{6})$"));
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (temporary.match(it.fileName()).hasMatch())
            found << path;
    }
    return found;
}

TEST_F(TerminalFrontTest, AFileSizeLimitFailsTheMemoryWriteWithItsReason) {
    const QString big(100 * 1024, 'x');
    const CLIRun run =
        runUnderFileSizeLimit({"memory", "add", "notes/big", big, "--project", projectPath}, 60 * 1024);
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith("Memory command failed: ")) << run.err.toStdString();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(leftovers(env.root()), QStringList{});

    // Nothing of the record was kept, and the memory still takes a small one.
    const CLIRun read = runCLI({"memory", "read", "notes/big", "--project", projectPath});
    EXPECT_EQ(read.status, 1) << read.out.toStdString();
    EXPECT_EQ(runCLI({"memory", "add", "notes/small", "fits", "--project", projectPath}).status, 0);
}

TEST_F(TerminalFrontTest, AFileSizeLimitFailsASettingsWriteWithItsReason) {
    // A settings file larger than the limit, which adding a project rewrites.
    storeSettings({{"test.padding", QString(8 * 1024, 'p')}});
    QFile before(env.settingsFile());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray saved = before.readAll();

    const CLIRun run =
        runUnderFileSizeLimit({}, 4 * 1024, "/project_add " + projectPath.toUtf8() + " | Alpha\n");
    EXPECT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("File too large")) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith("> Bye.\n")) << run.out.toStdString();
    QFile after(env.settingsFile());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), saved);
    EXPECT_EQ(leftovers(env.root()), QStringList{});
}

} // namespace
