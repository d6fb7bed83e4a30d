/*
 * Checks that a Codex run is refused when the user's home is writable by others, for a prompt from
 * the chat, the window and the terminal. The test parameter picks the front; one test body opens
 * HOME, puts a real executor on a fake Codex server, submits the prompt and looks for the reason
 * in that front's texts. The chat is read from the fake Bot API, while a local front's prompt has
 * an outcome that the test copies into a list before it looks.
 */
#include "PromptedRuntimeFixture.h"

#include "Codex/CodexAppServerExecutor.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/AwaitTask.h"
#include "Support/FakeCodexAppServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/RealAgentsOnFakeModels.h"
#include "Support/Waits.h"

#include <sys/stat.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

enum class KeyRefusalFront { chat, window, terminal };
struct KeyRefusalCase {
    const char* name;
    KeyRefusalFront front;
};

// The Codex server's key lives in the private folder; with HOME open to every user that folder is refused,
// and the run goes no further than that: every front tells why and how to mend it, and no server listens
// for whoever would connect.
class CodexKeyRefusalTest : public PromptedRuntimeTest, public ::testing::WithParamInterface<KeyRefusalCase> {
protected:
    QStringList frontTexts() const {
        switch (GetParam().front) {
        case KeyRefusalFront::terminal:
            return printedOnTerminal;
        // The window has two sources: the events it received, with their follow-up texts, and the
        // outcome of its own prompt. A reason found in either counts as shown.
        case KeyRefusalFront::window: {
            QStringList texts;
            for (const BridgeSurfaceEvent& event : events)
                texts << event.message.text << event.message.followUpTexts;
            return texts + answered;
        }
        // Breaks out so that the chat's texts are gathered below, which also gives the function a
        // return after the switch.
        case KeyRefusalFront::chat:
            break;
        }
        QStringList texts;
        for (const auto& message : server.chatMessages(chat))
            texts << message.text;
        return texts;
    }

    // Looks for the words within a single text, so a phrase split over two messages is not found.
    bool frontShows(const QString& wanted) const {
        const QStringList texts = frontTexts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const QString& text) { return text.contains(wanted); });
    }

    // Declared before the executor that is set up with it, so it is destroyed after the executor.
    FakeCodexAppServer codexServer;
    std::unique_ptr<CodexAppServerExecutor> codex;
    // What the window's prompt was answered with.
    QStringList answered;
};

TEST_P(CodexKeyRefusalTest, ARefusedPrivateFolderEndsTheRunWithItsReasonAndStartsNoServer) {
    // The refusal has to come from HOME, so a runtime directory in the environment must not offer
    // another place for the key.
    env.unsetVariable("XDG_RUNTIME_DIR");
    ASSERT_EQ(::chmod(QFile::encodeName(env.home()).constData(), 0777), 0);
    // A turn that completes at once: a run that wrongly went on would finish and fail the last
    // checks instead of hanging.
    codexServer.turnScript = {FakeCodexAppServer::turnCompleted()};
    codex = std::make_unique<CodexAppServerExecutor>(fakeCodexExecutorOptions(codexServer, env.root()));
    // Puts the test's own executor behind the Codex agent, so that its connection can be looked at
    // in the end.
    runtime->providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(*codex));
    runtime->startBridge();
    ASSERT_TRUE(server.waitForRequests("getUpdates", 1));

    const KeyRefusalFront front = GetParam().front;
    // Stays empty for the chat, whose prompt goes in as a queued update and has no outcome to
    // await here.
    QCoro::Task<BridgeSurfaceActionOutcome> localPrompt;
    if (front == KeyRefusalFront::window)
        localPrompt = runtime->windowFront().submitText("run it", std::nullopt);
    else if (front == KeyRefusalFront::terminal)
        localPrompt = runtime->cliSurface().submitLine("run it");
    else
        server.queueUpdate(FakeBotAPIServer::messageUpdate(configuredChat, "run it", owner));

    // The terminal prints, and the window shows, what the prompt's outcome carries.
    if (front != KeyRefusalFront::chat) {
        const auto outcome =
            awaitTask(std::move(localPrompt), std::chrono::milliseconds(2 * otherProcessWait));
        ASSERT_TRUE(outcome);
        for (const BridgeSurfaceMessage& message : outcome->appended)
            (front == KeyRefusalFront::terminal ? printedOnTerminal : answered) << message.text;
    }
    const QString reason = env.home() + " is writable by other users";
    ASSERT_TRUE(QTest::qWaitFor([&] { return frontShows(reason); }, 2 * otherProcessWait))
        << frontTexts().join("\n----\n").toStdString();
    // "o-w", or "go-w" where the user's own group has others in it.
    EXPECT_TRUE(frontShows("-w " + env.home() + "` mends it")) << frontTexts().join("\n----\n").toStdString();
    // The reason may be shown before the run is over, so the checks for a server wait until the
    // runner is idle.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !runtime->promptRunner().isExecuting(); }, 2 * otherProcessWait));
    // Three separate signs that nothing started: the executor has no connection, the fake server
    // received nothing, and no launch is recorded under the test's root.
    EXPECT_FALSE(codex->hasConnection());
    EXPECT_TRUE(codexServer.received.isEmpty());
    EXPECT_TRUE(FakeCodexAppServer::launches(env.root()).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fronts, CodexKeyRefusalTest,
                         ::testing::Values(KeyRefusalCase{"Chat", KeyRefusalFront::chat},
                                           KeyRefusalCase{"Window", KeyRefusalFront::window},
                                           KeyRefusalCase{"Terminal", KeyRefusalFront::terminal}),
                         caseName);

} // namespace
} // namespace corvane::test
