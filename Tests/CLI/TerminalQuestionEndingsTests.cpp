/*
 * Drives the built command-line program in a pseudo-terminal against a fake Telegram server, and
 * in one test a fake model server, that live in the test's own process. SetUp starts the chat
 * server, configure() writes the settings, and only then is the terminal started, since the
 * program needs both in place at its start. The waits run Qt's event loop, because the fake
 * servers can answer the program only while that loop turns. One test kills Codex during an
 * approval and follows the question's end on screen, in the chat and on a late tap. The other
 * types panel commands and checks the hint each prints.
 */
#include "CLIPseudoTerminal.h"
#include "Codex/CodexSettings.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Projects/ProjectsSettings.h"
#include "Projects/RemoteProject.h"
#include "Runtime/Questions/ProviderDecisions.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/ProcessGroups.h"
#include "Support/TestEnvironment.h"
#include "Support/TestPaths.h"
#include "Support/Waits.h"
#include "Vocabulary/VocabularySettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

using namespace corvane;
using namespace corvane::test;

namespace {

// The real program in a pseudo-terminal with its chat configured, asking the questions of its runs at the
// terminal while the chat holds a copy of each.
class TerminalQuestionEndingTest : public IsolatedTest {
protected:
    // The chat and the user differ on purpose: taps must come from the allowed user, while
    // messages are looked up by the chat.
    static constexpr qint64 chatID = 4242;
    static constexpr qint64 owner = 99;
    static inline const QString chat = QString::number(chatID);

    // The server must be listening before its address is read, and the variable must be set before
    // a test starts the program, which inherits it.
    void SetUp() override {
        projectPath = env.root() + "/project";
        ASSERT_TRUE(QDir().mkpath(projectPath));
        ASSERT_TRUE(server.listen());
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    }

    // The project selected with Codex (at `codex`) as its agent, and the bot of `server` for the chat.
    void configure(const QString& codex) {
        // Run this before the terminal starts. A failed ASSERT in here leaves only this function,
        // so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        JsonFileSettingsStore settings(env.settingsFile());
        // The same project object gives both the stored list and the selected id, so the selection
        // is bound to name an entry of the list.
        const RemoteProject project{QUuid::createUuid(), "Alpha", projectPath,
                                    QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc()};
        // The braces make every write before the loop looks at the first result, so one failed
        // write does not hold back the later ones.
        for (const auto& written :
             {ProjectsSettings::projectsJSON.write(
                  settings, QString::fromUtf8(
                                QJsonDocument(QJsonArray{project.toJson()}).toJson(QJsonDocument::Compact))),
              ProjectsSettings::selectedProjectID.write(settings, project.idString()),
              VocabularySettings::telegramBotToken.write(settings, server.token()),
              VocabularySettings::telegramChatID.write(settings, chat),
              VocabularySettings::telegramAllowedUserID.write(settings, QString::number(owner)),
              VocabularySettings::telegramPollingIntervalSeconds.write(settings, 1),
              VocabularySettings::telegramLastUpdateID.write(settings, 1),
              VocabularySettings::selectedProvider.write(settings, "codex"),
              VocabularySettings::selectedModelProvider.write(settings, "codex"),
              CodexSettings::executablePath.write(settings, codex)})
            ASSERT_TRUE(written);
    }

    // Asks the terminal in short slices inside qWaitFor rather than in one long wait, so events
    // are handled between slices and the fake servers in this process can reply. `count` is how
    // many times the text must have been shown, which tells a new prompt from an earlier one.
    static bool shows(PseudoTerminal& terminal, const QByteArray& text,
                      int milliseconds = 2 * otherProcessWait, int count = 1) {
        return QTest::qWaitFor([&] { return terminal.waitForScreen(text, count, 10); }, milliseconds);
    }

    // Flattens the keyboard's rows into one list, row by row. A message without a keyboard gives
    // an empty list, as missing JSON values read as empty objects and arrays.
    static QStringList buttonData(const QJsonObject& sent) {
        QStringList data;
        for (const auto& row : sent.value("reply_markup").toObject().value("inline_keyboard").toArray())
            for (const auto& button : row.toArray())
                data << button.toObject().value("callback_data").toString();
        return data;
    }

    // The chat's copy of the question whose text holds `text`: its message id and its buttons' data.
    std::optional<std::pair<qint64, QStringList>> chatCopy(const QString& text) const {
        // The request holds the buttons but no message id, and the chat's message holds the id, so
        // the two are joined by their full text. Messages without buttons are passed over, and the
        // first match wins.
        for (const auto& sent : server.requests("sendMessage"))
            if (sent.json.value("text").toString().contains(text) && !buttonData(sent.json).isEmpty())
                for (const auto& message : server.chatMessages(chat))
                    if (message.text == sent.json.value("text").toString())
                        return std::pair{message.messageID, buttonData(sent.json)};
        return std::nullopt;
    }

    // Used as the failure text of the chat waits. Polling and typing requests are left out because
    // they would bury the rest, and each body is cut to its first 300 bytes.
    std::string listed() const {
        QStringList requests;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                requests << request.method + " " + QString::fromUtf8(request.body.left(300));
        return requests.join('\n').toStdString();
    }

    QString projectPath;
    FakeBotAPIServer server;
};

// A command the model wants run outside Codex's sandbox: Codex asks before it runs it.
QJsonObject escalatedCommandCall(const QString& command) {
    // Keeps the shape of the plain command call and replaces only its arguments, which are a
    // string holding JSON, not a nested object.
    QJsonObject call = FakeResponsesServer::commandCall(command);
    call.insert("arguments",
                QString::fromUtf8(QJsonDocument(QJsonObject{{"cmd", command},
                                                            {"sandbox_permissions", "require_escalated"},
                                                            {"justification", "It writes the mark."}})
                                      .toJson(QJsonDocument::Compact)));
    return call;
}

// Codex's app-server dies while its approval waits at the terminal: the terminal, the chat's copy and a
// tap on that copy's old button all tell the question as closed by its run's end, never as the user's
// decline.
TEST_F(TerminalQuestionEndingTest, ACodexDeathWhileItsApprovalWaitsIsToldAsTheRunsEndEverywhere) {
    const auto codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << missingAgentSkipText("codex", "The Codex CLI");
    FakeResponsesServer model;
    // The command's text doubles as the mark by which chatCopy() finds the question below.
    model.toolCalls = {escalatedCommandCall("touch approved-mark")};
    model.replyText = "Done.";
    ASSERT_TRUE(pointCodexAtFakeModel(env, model.baseURL()));
    ASSERT_NO_FATAL_FAILURE(configure(*codex));

    // The program takes its surroundings at launch, so the model address and the settings above
    // have to come first.
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    terminal.type("Write the mark\r");
    // Codex has to start and make its model call before the question appears, hence two minutes
    // instead of the usual wait.
    ASSERT_TRUE(shows(terminal, "(empty = cancel):\r\n", 120'000)) << terminal.screen().toStdString();
    std::optional<std::pair<qint64, QStringList>> copy;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The text is one the screen is not expected to hold, so this only gives the terminal
            // a short turn in each round; its result is ignored.
            terminal.waitForScreen("\x01never", 1, 10);
            return (copy = chatCopy("touch approved-mark")).has_value();
        },
        otherProcessWait))
        << listed();

    // The processes are found by walking down from the program's own pid, so another Codex running
    // on the machine is left alone.
    QList<ProcessIdentity> servers;
    for (const ProcessIdentity& process : descendantsOf(terminal.pid()))
        if (process.command.contains("app-server"))
            servers.append(process);
    ASSERT_FALSE(servers.isEmpty());
    // SIGKILL cannot be caught, so Codex gets no chance to withdraw its question or say goodbye
    // first.
    for (const ProcessIdentity& process : servers)
        ::kill(pid_t(process.pid), SIGKILL);

    // The first prompt was the one at the start; the second shows that the run is over and the
    // terminal takes input again.
    ASSERT_TRUE(shows(terminal, "\r\n> ", 60'000, 2)) << terminal.screen().toStdString();
    const QByteArray screen = terminal.screen();
    // The line breaks on both sides require the closing text to stand on a line of its own.
    EXPECT_TRUE(screen.contains("\r\n" + questionClosedText.toUtf8() + "\r\n")) << screen.toStdString();
    EXPECT_FALSE(screen.contains("Declined")) << screen.toStdString();

    // These are the buttons as first sent, saved before the message was edited, which is what lets
    // the test tap one that is out of date.
    const auto& [messageID, buttons] = *copy;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            terminal.waitForScreen("\x01never", 1, 10);
            const auto text = server.messageText(chat, messageID);
            return text && text->endsWith(questionClosedText);
        },
        otherProcessWait))
        << listed();
    // Emptied before the tap, so that the first callback answer found below can only belong to it.
    server.clearRequests();
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(chatID, owner, buttons.first(), messageID));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            terminal.waitForScreen("\x01never", 1, 10);
            return !server.requests("answerCallbackQuery").isEmpty();
        },
        otherProcessWait))
        << listed();
    EXPECT_EQ(server.requests("answerCallbackQuery").first().json.value("text").toString(),
              "Already closed: this question has ended.");
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

// Each panel whose buttons the terminal cannot tap names what to type there, or where its work is done.
TEST_F(TerminalQuestionEndingTest, EveryPanelsHintAtTheTerminalNamesWhatToTypeOrWhereItIsDone) {
    // No run is started here, so any program that exists will do as Codex.
    ASSERT_NO_FATAL_FAILURE(configure("/bin/true"));
    PseudoTerminal terminal(builtProgramPath(QStringLiteral("CorvaneCLI")));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(shows(terminal, "\r\n> ")) << terminal.screen().toStdString();
    // Counts the prompts shown so far. Each command waits for one more, so the first waits for the
    // second prompt and the fourth for the fifth.
    int prompts = 1;
    for (const auto& [typed, hint] :
         {std::pair{"/reasoning", "Pick with: /reasoning <minimal|low|medium|high|xhigh|default>"},
          std::pair{"/memory", "From a shell: CorvaneCLI memory index, or CorvaneCLI memory export <file>"},
          std::pair{"/scripts", "Register one with Add on the /scripts panel in the chat or the window."},
          std::pair{"/provider ollama", "  [2] Codex"}}) {
        SCOPED_TRACE(typed);
        terminal.type(QByteArray(typed) + "\r");
        ASSERT_TRUE(shows(terminal, "\r\n> ", 2 * otherProcessWait, ++prompts))
            << terminal.screen().toStdString();
        // The line break after the hint makes the check cover the line's end, so text added behind
        // the hint fails it.
        EXPECT_TRUE(terminal.screen().contains(QByteArray(hint) + "\r\n")) << terminal.screen().toStdString();
    }
    EXPECT_FALSE(terminal.screen().contains("Telegram-only")) << terminal.screen().toStdString();
    EXPECT_FALSE(terminal.screen().contains("Tap Add")) << terminal.screen().toStdString();
    terminal.type("q\r");
    EXPECT_EQ(terminal.waitForExit(), 0);
}

} // namespace
