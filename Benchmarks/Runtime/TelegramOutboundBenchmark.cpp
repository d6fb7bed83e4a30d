// What the chat's troubles cost a run, against a loopback fake Bot API, a fresh bridge for each figure:
//   the agent's start after a prompt typed in the terminal while the chat's "..." answers 10 s late (the
//   agent never waits for the chat: near nothing is right);
//   the time from the Bot API's return after an outage over a run's end to the answer in the chat, under the
//   product's retry policy (its growing wait is the cost).
// The agent is a stand-in that answers at once (no model time is counted).
// Usage: TelegramOutboundBenchmark [rounds, default 3] [outage in ms, default 5000]
#include "BenchmarkBridge.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/Prompt/PromptRunner.h"

#include <QLoggingCategory>
#include <cstdio>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using benchmark::chat;
using benchmark::spinUntil;

const QString answer = QStringLiteral("The loader reads the new key now.");

struct Bridge : benchmark::Bridge {
    explicit Bridge(const QString& root)
        : benchmark::Bridge(root, answer, [this] {
              if (!agentStarted)
                  agentStarted = clock.elapsed();
          }) {
        clock.start();
    }

    void submitFromTerminal() {
        runtime->inputPipeline().submit(
            InboundInput{Conversation::terminal(), QStringLiteral("look at the loader")},
            runtime->loadBridgeConfig()); // goes on by itself
    }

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
        if (!benchmark::serveBotAPI(env, server))
            return 1;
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
        if (!benchmark::serveBotAPI(env, server))
            return 1;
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
