// How soon what is typed in the window takes effect while the configured chat is slow: every sendMessage of
// the loopback fake Bot API is answered only after a delay (12 s by default), so the window's copies of its
// lines and the runs' live messages are slow to reach the chat. Two rounds of each, a fresh bridge each:
//   prompt, then /cancel a second later while the run waits for its live message: cancel to the prompt's end;
//   /cancel, then a prompt at once: the prompt to its run asking for its live message, and how it ended.
// The agent is a stand-in that answers at once (no model time is counted).
// Usage: WindowCancelBenchmark [delay in ms, default 12000] [rounds, default 2]
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Runtime/WindowFront/WindowFront.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLoggingCategory>
#include <cstdio>
#include <memory>
#include <optional>

using namespace corvane;

namespace {

constexpr qint64 chat = 4242;

QCoro::Task<ProviderRunResult> answeredAtOnce() {
    CodexExecutionResult result;
    result.message = QStringLiteral("Done.");
    co_return result;
}

bool spinUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// One bridge with the window's conversation, a selected project and the stand-in agent.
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
                                                  agentRuns++;
                                                  return answeredAtOnce();
                                              });
        QObject::connect(runtime.get(), &BridgeRuntimeModel::surfaceEventEmitted,
                         [this](const BridgeSurfaceEvent& event) { shown << event.message.text; });
    }

    InMemorySettingsStore settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;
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
    if (!server.listen())
        return 1;
    qputenv("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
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
