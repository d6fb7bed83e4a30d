// What the chat's troubles cost a run, against a loopback fake Bot API, a fresh bridge for each figure:
//   the agent's start after a prompt typed in the terminal while the chat's "..." answers 10 s late (the
//   agent never waits for the chat: near nothing is right);
//   the time from the Bot API's return after an outage over a run's end to the answer in the chat, under the
//   product's outbox (its steps are the cost);
//   with `scenarios`: for outages of the lengths given and a flood asking 120 s (every call of the chat
//   answered 429 with retry_after 120 for 130 s), two answers from the terminal through the trouble: the
//   time from Telegram's return to the last answer in the chat (goal: under 2 s, or the retry_after), the
//   calls the outbox made while it failed, and what the chat shows at the end.
// Everything runs in real time: the product's clocks are its own. The agent is a stand-in that answers at
// once (no model time is counted).
// Usage: TelegramOutboundBenchmark [rounds, default 3] [outage in ms, default 5000]
//        TelegramOutboundBenchmark scenarios [outage seconds...] [flood]   (e.g. scenarios 60 300 900 flood)
#include "BenchmarkBridge.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/Delivery/LiveResponseMessages.h"
#include "Runtime/Input/InputPipeline.h"
#include "Runtime/Prompt/PromptRunner.h"

#include <QLoggingCategory>
#include <cstdio>
#include <cstring>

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

    void submitFromTerminal(const QString& text = QStringLiteral("look at the loader")) {
        runtime->inputPipeline().submit(InboundInput{Conversation::terminal(), text},
                                        runtime->loadBridgeConfig()); // goes on by itself
    }

    QElapsedTimer clock;
    std::optional<qint64> agentStarted;
};

int answersInChat(const test::FakeBotAPIServer& server) {
    int count = 0;
    for (const auto& message : server.chatMessages(QString::number(chat)))
        count += message.text == answer ? 1 : 0;
    return count;
}

// What the chat shows at the end, each text once with its count.
QString chatSummary(const test::FakeBotAPIServer& server) {
    QMap<QString, int> shown;
    for (const auto& message : server.chatMessages(QString::number(chat)))
        ++shown[message.text == answer ? QStringLiteral("<answer>") : message.text.left(40)];
    QStringList parts;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
        parts << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    return parts.join(QStringLiteral(", "));
}

// Two answers through an outage of `seconds` (or, with `flood`, a flood asking 120 s for 130 s).
int runScenario(int seconds, bool flood) {
    test::IsolatedEnvironment env;
    test::FakeBotAPIServer server;
    if (!benchmark::serveBotAPI(env, server))
        return 1;
    Bridge bridge(env.root());
    bridge.runtime->startBridge();
    spinUntil([&] { return !server.requests("getUpdates").isEmpty(); }, 30'000);
    int callsWhileFailing = 0;
    bool failing = true;
    QObject::connect(&bridge.runtime->outbox(), &ChatOutbox::sending, &bridge.runtime->outbox(),
                     [&](const QString&) { callsWhileFailing += failing ? 1 : 0; });
    QElapsedTimer troubled;
    troubled.start();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    if (flood) {
        for (const char* method : {"sendMessage", "editMessageText", "deleteMessage"})
            server.refuse(
                {QString::fromLatin1(method),
                 [until](const test::FakeBotRequest&) { return std::chrono::steady_clock::now() < until; },
                 -1},
                test::FakeBotReply::rateLimited(120));
    } else {
        server.goOffline();
    }
    bridge.submitFromTerminal(QStringLiteral("look at the loader"));
    spinUntil([&] { return bridge.agentStarted && !bridge.runtime->promptRunner().isExecuting(); }, 60'000);
    bridge.submitFromTerminal(QStringLiteral("and the writer"));
    spinUntil([&] { return troubled.elapsed() >= qint64(seconds) * 1000; }, seconds * 1000 + 1000);
    if (!flood && !server.goOnline())
        return 1;
    failing = false;
    QElapsedTimer back;
    back.start();
    const bool delivered =
        spinUntil([&] { return answersInChat(server) >= 2 && bridge.runtime->outbox().isIdle(); }, 300'000);
    const qint64 last = back.elapsed();
    spinUntil([] { return false; }, 3000); // anything late shows in the summary
    std::printf(
        "%s %d s: last answer %lld ms after Telegram's return%s; %d call(s) while it failed; the chat "
        "shows: %s\n",
        flood ? "flood asking 120 s for" : "outage of", seconds, static_cast<long long>(last),
        delivered ? "" : " (not all delivered within 300 s)", callsWhileFailing,
        qPrintable(chatSummary(server)));
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    if (argc > 1 && std::strcmp(argv[1], "scenarios") == 0) {
        for (int i = 2; i < argc; ++i) {
            const bool flood = std::strcmp(argv[i], "flood") == 0;
            if (const int failed = runScenario(flood ? 130 : std::max(1, atoi(argv[i])), flood))
                return failed;
        }
        return 0;
    }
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
        spinUntil([&] { return answersInChat(server) > 0 && bridge.runtime->liveResponses().isIdle(); },
                  60'000);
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
        const bool delivered = spinUntil([&] { return answersInChat(server) > 0; }, 120'000);
        std::printf("round %d: answer in the chat %lld ms after the Bot API came back (a %d ms outage)%s\n",
                    round, static_cast<long long>(back.elapsed()), outage, delivered ? "" : " (never)");
    }
    return 0;
}
