#include "AgentRun/UsageLimitDetection.h"
#include "Claude/ClaudeSettings.h"
#include "Codex/CodexSettings.h"
#include "Conversation/BridgeConversationController.h"
#include "Conversation/BridgeWebViewBridge.h"
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/Base/RuntimeSelections.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"
#include "Support/FakeMessagesServer.h"
#include "Support/FakeResponsesServer.h"
#include "Support/InstalledAgents.h"
#include "Support/TestEnvironment.h"
#include "Vocabulary/CallbackAction.h"

#include <QDateTime>
#include <QDir>
#include <QTest>
#include <functional>

namespace corvane::test {
namespace {

class WindowLimitOnceTest;

// An agent whose model service refuses it past its usage limit; `prepare` returns why the case cannot run
// here, or nothing.
struct WindowLimitCase {
    const char* name;
    std::function<std::optional<std::string>(WindowLimitOnceTest&)> prepare;
};

void PrintTo(const WindowLimitCase& limitCase, std::ostream* out) {
    *out << limitCase.name;
}

// A window over the real runtime and one selected project, whose agent has reached its usage limit.
class WindowLimitOnceTest : public IsolatedTest, public ::testing::WithParamInterface<WindowLimitCase> {
public:
    void SetUp() override {
        // The login shell's environment is captured once per process; a capture here would carry this
        // test's HOME into every later agent run.
        env.setVariable("SHELL", "/bin/false");
        app = std::make_unique<CorvaneApplication>(settings,
                                                   CorvaneApplication::Options{.underTestRunner = true});
        window = app->openMainWindow();
        ASSERT_TRUE(QDir().mkpath(project));
        const auto added = runtime().projectStore().addProject(project, QStringLiteral("demo"));
        ASSERT_TRUE(added);
        runtime().projectStore().selectProject(added->id, "test");
    }
    void TearDown() override { app.reset(); }

    BridgeRuntimeModel& runtime() const { return window->content().runtime(); }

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
        runtime().selections().selectProvider(AgentProvider::claude, std::nullopt);
        return std::nullopt;
    }

    static bool offersRecovery(const BridgeConversationEntry& entry) {
        return entry.surface && entry.surface->keyboard && offersUsageLimitRecovery(*entry.surface->keyboard);
    }

    std::string describe() const {
        QStringList rows;
        for (const auto& entry : window->content().conversation().entries())
            rows << toString(entry.origin) + " " + toString(entry.kind) + ": " + entry.text.left(100);
        return ("\nrows:\n" + rows.join('\n')).toStdString();
    }

    InMemorySettingsStore settings;
    std::unique_ptr<CorvaneApplication> app;
    MainWindow* window = nullptr;
    const QString project = env.root() + QStringLiteral("/project");
    FakeResponsesServer responses;
    FakeMessagesServer messages;
};

// A prompt typed in the window's composer: the limit the agent reports and the run's reply that offers the
// recovery from it make one row, the offer with its buttons, in the conversation and on the page.
TEST_P(WindowLimitOnceTest, APromptPastTheLimitShowsTheLimitOnceAsItsRecoveryOffer) {
    if (const auto missing = GetParam().prepare(*this))
        GTEST_SKIP() << *missing;
    ContentView& content = window->content();
    content.submitBridgeCommand(QStringLiteral("hello"));
    const auto& rows = content.conversation().entries();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(rows.begin(), rows.end(), offersRecovery) &&
                   !runtime().promptRunner().isExecuting();
        },
        120'000))
        << describe();
    // Whatever the run left under way (the progress flush, a late event) has its time to land.
    QTest::qWait(3000);

    const auto prompt = std::find_if(
        rows.begin(), rows.end(), [](const BridgeConversationEntry& entry) { return entry.text == "hello"; });
    ASSERT_NE(prompt, rows.end()) << describe();
    ASSERT_EQ(rows.end() - prompt, 2) << describe();
    EXPECT_TRUE(offersRecovery(rows.last())) << describe();
    EXPECT_TRUE(isUsageLimitMessage(rows.last().text)) << describe();
    const auto& snapshot = content.webViewBridge().latestSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(
        std::count_if(snapshot->entries.begin(), snapshot->entries.end(),
                      [](const BridgeConversationEntry& entry) { return isUsageLimitMessage(entry.text); }),
        1)
        << describe();
}

INSTANTIATE_TEST_SUITE_P(
    Agents, WindowLimitOnceTest,
    ::testing::Values(WindowLimitCase{"Codex", [](WindowLimitOnceTest& test) { return test.codex(); }},
                      WindowLimitCase{"Claude", [](WindowLimitOnceTest& test) { return test.claude(); }}),
    [](const ::testing::TestParamInfo<WindowLimitCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
