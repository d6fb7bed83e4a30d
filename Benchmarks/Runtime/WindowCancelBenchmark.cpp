// How soon what is typed in the window takes effect while the configured chat is slow: every sendMessage of
// the loopback fake Bot API is answered only after a delay (12 s by default), so the window's copies of its
// lines and the runs' live messages are slow to reach the chat. Two rounds of each, a fresh bridge each:
//   prompt, then /cancel a second later while the run waits for its live message: cancel to the prompt's end;
//   /cancel, then a prompt at once: the prompt to its run asking for its live message, and how it ended.
// The agent is a stand-in that answers at once (no model time is counted).
// Usage: WindowCancelBenchmark [delay in ms, default 12000] [rounds, default 2]
#include "BenchmarkBridge.h"
#include "Runtime/WindowFront/WindowFront.h"

#include <QLoggingCategory>
#include <cstdio>
#include <optional>

using namespace corvane;

namespace {

using benchmark::spinUntil;

// One bridge with the window's conversation, a selected project and the stand-in agent.
struct Bridge : benchmark::Bridge {
    explicit Bridge(const QString& root)
        : benchmark::Bridge(root, QStringLiteral("Done."), [this] { agentRuns++; }) {
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { shown << event.message.text; });
    }

    int agentRuns = 0;
    QStringList shown;
};

int liveMessagesAsked(const test::FakeBotAPIServer& server) {
    int count = 0;
    for (const auto& request : server.requests(QStringLiteral("sendMessage")))
        if (request.json.value(QStringLiteral("text")).toString() == QStringLiteral("..."))
            ++count;
    return count;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int delay = argc > 1 ? std::max(0, QString::fromLocal8Bit(argv[1]).toInt()) : 12000;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 2;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    test::FakeBotAPIServer server;
    if (!benchmark::serveBotAPI(environment, server))
        return 1;
    server.delayAnswers(QStringLiteral("sendMessage"), std::chrono::milliseconds(delay));
    const int wait = 3 * delay + 10000;
    std::printf("every sendMessage answered after %d ms\n", delay);

    for (int round = 1; round <= rounds; ++round) {
        Bridge bridge(environment.root());
        WindowFront& window = bridge.runtime->windowFront();
        bool ended = false;
        auto prompting = window.submitText(QStringLiteral("hello"), std::nullopt);
        auto watching = prompting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
        spinUntil([] { return false; }, 1000);
        QElapsedTimer clock;
        clock.start();
        auto cancelling = window.submitText(QStringLiteral("/cancel"), std::nullopt);
        if (!spinUntil([&] { return ended; }, wait)) {
            std::fprintf(stderr, "round %d: the prompt did not end\n", round);
            return 1;
        }
        std::printf("prompt, then /cancel 1 s later: the prompt ended %.1f ms after the cancel, %s\n",
                    double(clock.nsecsElapsed()) / 1e6,
                    bridge.agentRuns ? "after its agent ran" : "before its agent");
    }

    for (int round = 1; round <= rounds; ++round) {
        Bridge bridge(environment.root());
        WindowFront& window = bridge.runtime->windowFront();
        const int asked = liveMessagesAsked(server);
        auto cancelling = window.submitText(QStringLiteral("/cancel"), std::nullopt);
        QElapsedTimer clock;
        clock.start();
        bool ended = false;
        auto prompting = window.submitText(QStringLiteral("hello"), std::nullopt);
        auto watching = prompting.then([&ended](const BridgeSurfaceActionOutcome&) { ended = true; });
        std::optional<double> started;
        if (spinUntil([&] { return ended || liveMessagesAsked(server) > asked; }, wait) && !ended)
            started = double(clock.nsecsElapsed()) / 1e6;
        if (!spinUntil([&] { return ended; }, wait)) {
            std::fprintf(stderr, "round %d: the prompt did not end\n", round);
            return 1;
        }
        const bool cancelled = bridge.shown.contains(QStringLiteral("Codex run cancelled."));
        if (started)
            std::printf("/cancel, then a prompt at once: its run began %.1f ms after it was typed; %s\n",
                        *started, cancelled ? "answered \"Codex run cancelled.\"" : "it ran");
        else
            std::printf("/cancel, then a prompt at once: it never began; %s\n",
                        cancelled ? "answered \"Codex run cancelled.\"" : "it ran");
    }
    return 0;
}
