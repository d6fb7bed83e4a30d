#pragma once

// What the runtime's benchmarks share: a bridge configured for one chat of a loopback fake Bot API, with a
// selected project and a stand-in Codex that answers at once (no model time is counted), and a way to let
// the event loop turn until something holds.
#include "Platform/InMemorySettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <functional>
#include <memory>

namespace corvane::benchmark {

inline constexpr qint64 chat = 4242;

// Whether `done` held before `milliseconds` passed, the event loop turning meanwhile.
inline bool spinUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// Points the programs' Bot API at `server`, once it listens.
inline bool serveBotAPI(test::IsolatedEnvironment& env, test::FakeBotAPIServer& server) {
    if (!server.listen())
        return false;
    env.setVariable("CORVANE_TELEGRAM_API_BASE", server.baseAddress().toUtf8());
    return true;
}

struct Bridge {
    // `ran` is told each time the agent is asked; `answer` is what it says.
    Bridge(const QString& root, QString answer, std::function<void()> ran)
        : settings(QJsonObject{{"telegram.botToken", test::FakeBotAPIServer::defaultToken},
                               {"telegram.chatID", QString::number(chat)},
                               {"telegram.pollingIntervalSeconds", 5},
                               {"telegram.lastUpdateID", 1}}),
          runtime(std::make_unique<BridgeRuntimeModel>(settings)) {
        const QString project = root + QStringLiteral("/project");
        QDir().mkpath(project);
        if (const auto added = runtime->projectStore().addProject(project, QStringLiteral("demo")))
            runtime->projectStore().selectProject(added->id, QStringLiteral("benchmark"));
        runtime->providerDispatch().setRunner(
            AgentProvider::codex,
            [answer = std::move(answer), ran = std::move(ran)](ProviderRunRequest, ProviderModelRoute) {
                ran();
                return answeredAtOnce(answer);
            });
    }

    InMemorySettingsStore settings;
    std::unique_ptr<BridgeRuntimeModel> runtime;

private:
    static QCoro::Task<ProviderRunResult> answeredAtOnce(QString text) {
        CodexExecutionResult result;
        result.message = std::move(text);
        co_return result;
    }
};

} // namespace corvane::benchmark
