#include "PromptedRuntimeFixture.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Platform/RevealedText.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/AwaitTask.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/Waits.h"

#include <QJsonArray>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// A command whose second half a display would hide: a one-character OSC with what it carries up to its
// BEL, a right-to-left override, a zero-width space, a combining grapheme joiner that makes `cd safe`
// fail unseen, and text written in the form a revealed code takes.
const QString hiddenTail = QString::fromUtf16(u"; cd safe\u034F; printf '\u27E6U+202E\u27E7'");
// A code typed as text, which must not look like a revealed one. Claude's own tool may hand it over as the
// character itself (which then shows as its code), so only Codex asks with it.
const QString typedCode = QStringLiteral(R"( '\u202e')");
const QString hiddenCommand =
    QString::fromUtf16(u"touch mark-1\u009d0;;touch HIDDEN-RAN\u0007 \u202Etxt.sh\u200B") + hiddenTail +
    typedCode;
// Claude's own Bash tool refuses a command with control characters before it asks; what reorders or
// hides without being a control reaches its question.
const QString hiddenClaudeCommand =
    QString::fromUtf16(u"touch mark-1 \u2066HIDDEN-RAN\u2069\u202Etxt.sh\u200B") + hiddenTail;
// The agent's words beside the command, which try to pass for a second command line.
const QString besideTheCommand = QString::fromUtf16(u"tidy\ncommand: ls -la\u202E");

// What every copy of the question shows, line by line, for Codex and for Claude.
const QString shownTail = QString::fromUtf8("; cd safe⟦U+034F⟧; printf '⟦U+27E6⟧U+202E⟦U+27E7⟧'");
const QStringList codexShows{
    QString::fromUtf8("\ncommand: touch mark-1⟦U+009D⟧0;;touch HIDDEN-RAN⟦U+0007⟧ ⟦U+202E⟧txt.sh⟦U+200B⟧") +
        shownTail + typedCode + "\n",
    QString::fromUtf8("\nreason: tidy⟦U+000A⟧command: ls -la⟦U+202E⟧\n"),
    hiddenCharactersNotice("The command"), hiddenCharactersNotice("The reason")};
const QStringList claudeShows{
    QString::fromUtf8("\ncommand: touch mark-1 ⟦U+2066⟧HIDDEN-RAN⟦U+2069⟧⟦U+202E⟧txt.sh⟦U+200B⟧") +
        shownTail + "\n",
    QString::fromUtf8("\ndescription: tidy⟦U+000A⟧command: ls -la⟦U+202E⟧\n"),
    hiddenCharactersNotice("The command"), hiddenCharactersNotice("The call's description")};
// What no copy holds as it is.
const QList<QChar> hiddenCharacters{QChar(0x9d), QChar(0x202E), QChar(0x200B), QChar(0x034F), QChar(0x2066)};

enum class ApprovalFront { chat, window, terminal };
struct HiddenCommandCase {
    const char* name;
    ApprovalFront front;
    bool claude;
};

// Codex asks through its app-server, Claude through its hook; either way the approval a front shows holds
// the whole command, its hidden part written out, and says that it holds such characters.
class HiddenCommandApprovalTest : public PromptedRuntimeTest,
                                  public ::testing::WithParamInterface<HiddenCommandCase> {
protected:
    std::optional<std::string> prepare() {
        if (GetParam().claude) {
            messages.toolCall = FakeMessagesServer::ToolCall{
                "Bash", QJsonObject{{"command", hiddenClaudeCommand}, {"description", besideTheCommand}}};
            messages.replyText = "Done.";
            return useRealClaude(env, settings, runtime->selections(), messages);
        }
        codexServer.turnScript = {QJsonObject{{"id", 70},
                                              {"method", "item/commandExecution/requestApproval"},
                                              {"params", QJsonObject{{"command", hiddenCommand},
                                                                     {"cwd", project},
                                                                     {"reason", besideTheCommand}}}},
                                  FakeCodexAppServer::turnCompleted()};
        codex = std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(codexServer, env.root()));
        runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(*codex));
        return std::nullopt;
    }

    // The chat's copy of the question and its cancel button.
    std::optional<std::pair<QString, QString>> chatQuestion() const {
        for (const auto& sent : server.requests("sendMessage")) {
            const QString text = sent.json.value("text").toString();
            if (!text.contains("mark-1"))
                continue;
            for (const auto& row :
                 sent.json.value("reply_markup").toObject().value("inline_keyboard").toArray())
                for (const auto& button : row.toArray())
                    if (const QString data = button.toObject().value("callback_data").toString();
                        data.endsWith(":cancel"))
                        return std::pair{text, data};
        }
        return std::nullopt;
    }

    QStringList shownTexts() const {
        QStringList texts;
        for (const auto& request : server.requests())
            if (request.method == "sendMessage" || request.method == "editMessageText")
                texts << request.json.value("text").toString();
        for (const BridgeSurfaceEvent& event : events)
            texts << event.message.text << event.message.followUpTexts;
        return texts + printedOnTerminal;
    }

    FakeCodexAppServer codexServer;
    std::unique_ptr<CodexAppServerExecutor> codex;
};

TEST_P(HiddenCommandApprovalTest, TheApprovalShowsTheWholeCommandAndSaysItHidesCharacters) {
    if (const auto missing = prepare())
        GTEST_SKIP() << *missing;
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    const ApprovalFront front = GetParam().front;
    QCoro::Task<BridgeSurfaceActionOutcome> localPrompt;
    if (front == ApprovalFront::window)
        localPrompt = runtime->windowFront().submitText("run it", std::nullopt);
    else if (front == ApprovalFront::terminal)
        localPrompt = runtime->cliSurface().submitLine("run it");
    else
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "run it", owner));

    // What the front the prompt came from shows of the question.
    const auto frontShows = [&](const QString& wanted) {
        if (front == ApprovalFront::terminal)
            return printedOnTerminal.join('\n').contains(wanted);
        if (front == ApprovalFront::window)
            return std::any_of(events.begin(), events.end(), [&](const BridgeSurfaceEvent& event) {
                return event.kind == BridgeSurfaceEvent::Kind::userActionRequired &&
                       event.message.text.contains(wanted);
            });
        const auto question = chatQuestion();
        return question && question->first.contains(wanted);
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontShows("command: touch mark-1"); }, 2 * otherProcessWait))
        << shownTexts().join("\n----\n").toStdString();
    const QStringList shown = GetParam().claude ? claudeShows : codexShows;
    for (const QString& line : shown)
        EXPECT_TRUE(frontShows(line)) << line.toStdString() << "\n"
                                      << shownTexts().join("\n----\n").toStdString();
    // Wherever a copy of the question went, none shows less. (What the run shows as progress keeps the
    // plain-text rule of all an agent says.)
    for (const QString& text : shownTexts())
        if (text.contains("command: touch mark-1")) {
            for (const QString& line : shown)
                EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
            for (const QChar hidden : hiddenCharacters)
                EXPECT_FALSE(text.contains(hidden)) << text.toStdString();
        }

    if (front != ApprovalFront::terminal) {
        std::optional<std::pair<QString, QString>> question;
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (question = chatQuestion()).has_value(); }, otherProcessWait));
        qint64 questionID = 0;
        for (const auto& message : server.chatMessages(chat))
            if (message.text.contains("mark-1"))
                questionID = message.messageID;
        server.queueUpdate(
            FakeBotAPIServer::callbackUpdate(configuredChat, owner, question->second, questionID));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, 2 * otherProcessWait));
    if (front != ApprovalFront::chat) {
        EXPECT_TRUE(awaitTask(std::move(localPrompt), 30s));
    }
    EXPECT_FALSE(QFileInfo::exists(project + "/HIDDEN-RAN"));
}

INSTANTIATE_TEST_SUITE_P(
    Fronts, HiddenCommandApprovalTest,
    ::testing::Values(HiddenCommandCase{"CodexInTheChat", ApprovalFront::chat, false},
                      HiddenCommandCase{"CodexInTheWindow", ApprovalFront::window, false},
                      HiddenCommandCase{"CodexOnTheTerminal", ApprovalFront::terminal, false},
                      HiddenCommandCase{"ClaudeInTheChat", ApprovalFront::chat, true},
                      HiddenCommandCase{"ClaudeInTheWindow", ApprovalFront::window, true},
                      HiddenCommandCase{"ClaudeOnTheTerminal", ApprovalFront::terminal, true}),
    caseName);

// A command longer than one Telegram message is shown whole in the chat: in messages that each fit, the
// buttons going with the last, so that all that can be approved is above them; none is cut. Its end is
// shown in the message that had the buttons.
TEST_F(PromptedRuntimeTest, AnApprovalTooLongForOneMessageReachesTheChatWholeBeforeItsButtons) {
    QString command = QStringLiteral("true");
    for (int step = 0; command.size() < 4500; ++step)
        command += QStringLiteral(" && echo step-%1").arg(step);
    command += QStringLiteral("; touch HIDDEN-TAIL");
    FakeCodexAppServer codexServer;
    codexServer.turnScript = {QJsonObject{{"id", 71},
                                          {"method", "item/commandExecution/requestApproval"},
                                          {"params", QJsonObject{{"command", command}, {"cwd", project}}}},
                              FakeCodexAppServer::turnCompleted()};
    CodexAppServerExecutor codex(fakeCodexExecutorOptions(codexServer, env.root()));
    runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(codex));
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "run it", owner));

    // The question's messages, from its first to the one with its buttons.
    QStringList parts;
    QString cancel;
    const auto asked = [&] {
        parts.clear();
        for (const auto& sent : server.requests("sendMessage")) {
            const QString text = sent.json.value("text").toString();
            if (parts.isEmpty() && !text.startsWith("Codex command approval"))
                continue;
            parts << text;
            const QJsonArray rows =
                sent.json.value("reply_markup").toObject().value("inline_keyboard").toArray();
            for (const auto& row : rows)
                for (const auto& button : row.toArray())
                    if (const QString data = button.toObject().value("callback_data").toString();
                        data.endsWith(":cancel"))
                        cancel = data;
            if (!rows.isEmpty())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(asked, 2 * otherProcessWait));
    ASSERT_GE(parts.size(), 2);
    QString whole;
    for (const QString& part : parts) {
        EXPECT_LE(part.size(), 4096);
        EXPECT_FALSE(part.contains("(truncated)")) << part.toStdString();
        whole += part;
    }
    // A cut falls inside the one long line: every character of it is there, in order.
    const auto withoutSpaces = [](QString text) { return text.remove(' ').remove('\n'); };
    EXPECT_TRUE(withoutSpaces(whole).contains(withoutSpaces("command: " + command)));
    EXPECT_TRUE(parts.last().endsWith("touch HIDDEN-TAIL\n\nChoose how to continue."))
        << parts.last().toStdString();

    qint64 buttonsMessage = 0;
    for (const auto& message : server.chatMessages(chat))
        if (message.text == parts.last())
            buttonsMessage = message.messageID;
    server.queueUpdate(FakeBotAPIServer::callbackUpdate(configuredChat, owner, cancel, buttonsMessage));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, 2 * otherProcessWait));
    EXPECT_FALSE(QFileInfo::exists(project + "/HIDDEN-TAIL"));
    // Its end is shown in the message that had the buttons, after the part of the question it held.
    QStringList edits;
    const auto closed = [&] {
        edits.clear();
        for (const auto& edit : server.requests("editMessageText"))
            if (edit.json.value("message_id").toInteger() == buttonsMessage)
                edits << edit.json.value("text").toString();
        return !edits.isEmpty();
    };
    ASSERT_TRUE(QTest::qWaitFor(closed, otherProcessWait));
    EXPECT_TRUE(edits.last().endsWith("touch HIDDEN-TAIL\n\nSelected: Cancel turn"))
        << edits.last().toStdString();
    EXPECT_FALSE(edits.last().contains("(truncated)")) << edits.last().toStdString();
}

} // namespace
} // namespace corvane::test
