#include "RuntimeTestFixture.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Claude/ClaudeSettings.h"
#include "Codex/CodexSettings.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/TerminalFront/CLISurface.h"
#include "Support/AwaitTask.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <functional>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class LimitOnceTest;

// An agent whose model service refuses it past its usage limit, and how the test puts it in place;
// `prepare` returns why the case cannot run here, or nothing.
struct LimitCase {
    const char* name;
    std::function<std::optional<std::string>(LimitOnceTest&)> prepare;
};

void PrintTo(const LimitCase& limitCase, std::ostream* out) {
    *out << limitCase.name;
}

// A running bridge with its chat and one selected project, whose agent has reached its usage limit.
class LimitOnceTest : public RuntimeTest, public ::testing::WithParamInterface<LimitCase> {
public:
    void SetUp() override {
        RuntimeTest::SetUp();
        // The login shell's environment is captured once per process; a capture here would carry this
        // test's HOME into every later agent run.
        env.setVariable("SHELL", "/bin/false");
        runtime = makeRuntime(settings);
        ASSERT_NO_FATAL_FAILURE(selectDemoProject(*runtime, project));
        runtime->cliSurface().setTerminal(
            {[this](const QString& line) { printedOnTerminal << line; },
             []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }});
    }

    // Codex hears the limit twice: in the rate-limit headers of the refused request, which its app-server
    // reports as reached, and in the failed turn.
    std::optional<std::string> codex() {
        const auto executable = installedCodex();
        if (!executable)
            return missingAgentSkipText("codex", "The Codex CLI");
        responses.usageLimitResetsAt = QDateTime::currentSecsSinceEpoch() + 2 * 3600;
        if (!pointCodexAtFakeModel(env, responses.baseURL()))
            return "the Codex configuration could not be written";
        CodexSettings::executablePath.write(settings, *executable);
        return std::nullopt;
    }

    std::optional<std::string> claude() {
        if (!QFileInfo(installedClaude).isExecutable())
            return missingAgentSkipText("claude", "The Claude Code CLI");
        messages.usageLimitText = QStringLiteral("You have hit your usage limit; it resets at 11:58 pm.");
        if (!pointClaudeAtFakeModel(env, messages.baseURL()))
            return "the Claude settings could not be written";
        ClaudeSettings::executablePath.write(settings, installedClaude);
        runtime->selections().selectProvider(AgentProvider::claude, std::nullopt);
        return std::nullopt;
    }

    // The sendMessage requests from the `from`th on that tell a usage limit, and how many of them carry
    // the recovery offer's buttons.
    std::pair<qsizetype, qsizetype> limitsSent(qsizetype from) const {
        const auto requests = server.requests();
        qsizetype told = 0;
        qsizetype offers = 0;
        for (qsizetype i = from; i < requests.size(); ++i) {
            if (requests[i].method != "sendMessage" ||
                !isUsageLimitMessage(requests[i].json.value("text").toString()))
                continue;
            ++told;
            const QByteArray markup = QJsonDocument(requests[i].json.value("reply_markup").toObject())
                                          .toJson(QJsonDocument::Compact);
            offers += markup.contains("limit:remind:") && markup.contains("limit:dismiss:");
        }
        return {told, offers};
    }

    std::string describe() const {
        QStringList lines;
        for (const auto& request : server.requests())
            if (request.method != "getUpdates" && request.method != "sendChatAction")
                lines << request.method + " " + QString::fromUtf8(request.body.left(300));
        return ("\nrequests:\n" + lines.join('\n') + "\nterminal:\n" + printedOnTerminal.join('\n'))
            .toStdString();
    }

    // Whatever the run left under way (a live edit, a notice, the progress flush) has its time to land.
    static void settle() { QTest::qWait(3000); }

    InMemorySettingsStore settings{configured({{"telegram.chatID", chat},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.lastUpdateID", 1}})};
    std::unique_ptr<BridgeRuntimeModel> runtime;
    const QString project = env.root() + QStringLiteral("/project");
    FakeResponsesServer responses;
    FakeMessagesServer messages;
    QStringList printedOnTerminal;
};

// The limit reaches the chat once, as the reply that offers the recovery with its buttons, whichever front
// the prompt came from; the terminal prints it once, in its reply.
TEST_P(LimitOnceTest, EveryFrontTellsTheLimitOnceAsItsRecoveryOffer) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    using Counts = std::pair<qsizetype, qsizetype>;

    // From the chat.
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));
    constexpr qint64 promptID = 103;
    server.queueUpdate(
        QJsonObject{{"message", FakeBotAPIServer::message(configuredChat, "hello", owner, promptID)}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return limitsSent(0).second > 0 && !runtime->promptRunner().isExecuting(); }, 120'000))
        << describe();
    settle();
    EXPECT_EQ(limitsSent(0), Counts(1, 1)) << describe();
    const auto shown = server.chatMessages(chat);
    const auto offer = std::find_if(shown.cbegin(), shown.cend(),
                                    [](const FakeChatMessage& m) { return isUsageLimitMessage(m.text); });
    ASSERT_NE(offer, shown.cend());
    EXPECT_EQ(offer->replyTo, promptID) << describe();

    // From the window, whose run the chat follows.
    qsizetype first = server.requests().size();
    const auto window =
        awaitTask(runtime->windowFront().submitText(QStringLiteral("again"), std::nullopt), 120s);
    ASSERT_TRUE(window);
    settle();
    EXPECT_EQ(limitsSent(first), Counts(1, 1)) << describe();

    // From the terminal: its reply tells the limit, no progress line before it does, and the chat that
    // follows the run gets the reply's copy alone.
    first = server.requests().size();
    const auto terminal =
        awaitTask(runtime->cliSurface().submitCLISurfaceInput(QStringLiteral("once more")), 120s);
    ASSERT_TRUE(terminal);
    settle();
    EXPECT_EQ(std::count_if(terminal->appended.begin(), terminal->appended.end(),
                            [](const BridgeSurfaceMessage& m) { return isUsageLimitMessage(m.text); }),
              1);
    for (const QString& line : printedOnTerminal)
        EXPECT_FALSE(isUsageLimitMessage(line)) << "printed as progress: " << line.toStdString();
    EXPECT_EQ(limitsSent(first).first, 1) << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, LimitOnceTest,
    ::testing::Values(LimitCase{"Codex", [](LimitOnceTest& test) { return test.codex(); }},
                      LimitCase{"Claude", [](LimitOnceTest& test) { return test.claude(); }}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
