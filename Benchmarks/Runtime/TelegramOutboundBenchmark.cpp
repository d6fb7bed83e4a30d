// What the chat's troubles cost a run, against a loopback fake Bot API, a fresh bridge for each figure:
//   the agent's start after a prompt typed in the terminal while the chat's "..." answers 10 s late (the
//   agent never waits for the chat: near nothing is right);
//   the time from the Bot API's return after an outage over a run's end to the answer in the chat, under the
//   product's retry policy (its growing wait is the cost).
// The agent is a stand-in that answers at once (no model time is counted).
// Usage: TelegramOutboundBenchmark [rounds, default 3] [outage in ms, default 5000]
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/Prompt/PromptRunner.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cstdio>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr qint64 chat = 4242;
const QString answer = QStringLiteral("The loader reads the new key now.");

QCoro::Task<ProviderRunResult> answeredAtOnce() {
    CodexExecutionResult result;
    result.message = answer;
    co_return result;
}

bool spinUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

struct Bridge {
    explicit Bridge(const QString& root)
        : settings(QJsonObject{{"telegram.botToken", test::FakeBotAPIServer::defaultToken},
                               {"telegram.chatID", QString::number(chat)},
                               {"telegram.pollingIntervalSeconds", 5},
                               {"telegram.lastUpdateID", 1}}),
          runtime(std::make_unique<BridgeRuntimeModel>(settings)) {
        const QString project = root + QStringLiteral("/project");
        QDir().mkpath(project);
        if (const auto added = runtime->projectStore().addProject(project, QStringLiteral("demo")))
            runtime->projectStore().selectProject(added->id, QStringLiteral("benchmark"));
        runtime->providerDispatch().setRunner(AgentProvider::codex,
                                              [this](ProviderRunRequest, ProviderModelRoute) {
                                                  if (!agentStarted)
                                                      agentStarted = clock.elapsed();
                                                  return answeredAtOnce();
                                              });
        clock.start();
    }

    void submitFromTerminal() {
        runtime->inputPipeline().submit(
            InboundInput{Conversation::terminal(), QStringLiteral("look at the loader")},
            runtime->loadBridgeConfig()); // goes on by itself
    }

    InMemorySettingsStore settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
    QElapsedTimer clock;
    std::optional<qint64> agentStarted;
};

bool answerInChat(const test::FakeBotAPIServer& server) {
    for (const auto& message : server.chatMessages(QString::number(chat)))
        if (message.text == answer)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int outage = argc > 2 ? std::max(0, atoi(argv[2])) : 5000;

    for (int round = 1; round <= rounds; ++round) {
        test::IsolatedEnvironment env;
        test::FakeBotAPIServer server;
        if (!server.listen())
            return 1;
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        server.slowDown(
            {QStringLiteral("sendMessage"),
             [](const test::FakeBotRequest& request) { return request.json.value("text") == "..."; }, -1},
            10s);
        Bridge bridge(env.root());
        bridge.submitFromTerminal();
        spinUntil([&] { return bridge.agentStarted.has_value(); }, 60'000);
        std::printf("round %d: agent started %lld ms after the prompt (the chat's \"...\" 10 s slow)\n",
                    round, bridge.agentStarted ? static_cast<long long>(*bridge.agentStarted) : -1LL);
        spinUntil([&] { return answerInChat(server) && bridge.runtime->liveResponses().isIdle(); }, 60'000);
    }

    for (int round = 1; round <= rounds; ++round) {
        test::IsolatedEnvironment env;
        test::FakeBotAPIServer server;
        if (!server.listen())
            return 1;
        env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
        Bridge bridge(env.root());
        spinUntil([] { return false; }, 200);
        server.goOffline();
        bridge.submitFromTerminal();
        spinUntil([&] { return !bridge.runtime->promptRunner().isExecuting() && bridge.agentStarted; },
                  60'000);
        spinUntil([] { return false; }, outage);
        if (!server.goOnline())
            return 1;
        QElapsedTimer back;
        back.start();
        const bool delivered = spinUntil([&] { return answerInChat(server); }, 120'000);
        std::printf("round %d: answer in the chat %lld ms after the Bot API came back (a %d ms outage)%s\n",
                    round, static_cast<long long>(back.elapsed()), outage, delivered ? "" : " (never)");
    }
    return 0;
}
