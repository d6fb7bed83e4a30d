// A long day of chat prompts to Codex: what the bridge's process holds as the prompts pile up. Every prompt
// comes as a chat message through the poller and takes the whole chat road (its update check of the Codex
// CLI included); Codex is the scripted loopback app-server (so no model is asked), the Bot API the loopback
// fake. Every hundred prompts it prints the process's resident memory, and at the end the slope per 100
// prompts from prompt 200 on (goal: under 150 kB).
// Usage: CodexChatLongDayBenchmark [prompts, default 1000] [every, default 100]
#include "Codex/CodexAppServerExecutor.h"
#include "Codex/CodexSettings.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/LoginShellEnvironment.h"
#include "Runtime/Base/ChatOutbox.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/Prompt/ProviderDispatch.h"
#include "Support/FakeBotAPIServer.h"
#include "Support/FakeCodexExecutorOptions.h"
#include "Support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace corvane;

namespace {

// A field of /proc/self/status, its number.
long statusField(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').first().toLong();
    return 0;
}

long mappings() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll().count('\n') : 0;
}

QJsonObject notification(const QString& method, const QJsonObject& params) {
    return test::FakeCodexAppServer::notification(method, params);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 1000;
    const int every = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 100;
    test::IsolatedEnvironment environment;
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));

    test::FakeBotAPIServer bot;
    if (!bot.listen())
        return 1;
    qputenv("CORVANE_TELEGRAM_API_BASE", bot.baseAddress().toUtf8());
    test::FakeCodexAppServer codex;
    const QString standIn = test::FakeCodexAppServer::writeStandInExecutable(environment.root());
    const QString project = environment.root() + QStringLiteral("/project");
    QDir().mkpath(project);

    constexpr qint64 chat = 4242;
    constexpr qint64 owner = 99;
    InMemorySettingsStore settings(QJsonObject{{"telegram.botToken", test::FakeBotAPIServer::defaultToken},
                                               {"telegram.chatID", QString::number(chat)},
                                               {"telegram.allowedUserID", QString::number(owner)},
                                               {"telegram.pollingIntervalSeconds", 5},
                                               {"telegram.lastUpdateID", 1},
                                               {"bridge.selectedProvider", "codex"},
                                               {CodexSettings::executablePath.name(), standIn}});
    BridgeRuntimeModel runtime(settings);
    const auto added = runtime.projectStore().addProject(project, QStringLiteral("demo"));
    if (!added)
        return 1;
    runtime.projectStore().selectProject(added->id, QStringLiteral("benchmark"));

    CodexAppServerExecutor::Options options;
    options.executableLookup = [standIn] { return std::optional<QString>(standIn); };
    test::listenOnThisProgramsPort(options, codex.port());
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    CodexAppServerExecutor executor(options);
    runtime.providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));

    QObject::connect(&codex, &test::FakeCodexAppServer::messageReceived, [&](const QJsonObject& message) {
        if (message.value(QStringLiteral("method")).toString() != QStringLiteral("turn/start"))
            return;
        QTimer::singleShot(0, &codex, [&] {
            codex.turnScript = {
                notification(QStringLiteral("item/completed"),
                             {{QStringLiteral("item"),
                               QJsonObject{{QStringLiteral("type"), QStringLiteral("agentMessage")},
                                           {QStringLiteral("text"), QStringLiteral("Hello!")},
                                           {QStringLiteral("phase"), QStringLiteral("final_answer")}}}}),
                test::FakeCodexAppServer::turnCompleted(),
            };
            codex.sendTurnScript();
            codex.turnScript.clear();
        });
    });
    const auto answers = [&] {
        int found = 0;
        for (const auto& message : bot.chatMessages(QString::number(chat)))
            found += message.text == QStringLiteral("Hello!") ? 1 : 0;
        return found;
    };

    ChatOutbox::Policy unpaced = runtime.outbox().policy();
    unpaced.chatPace = unpaced.overallPace = std::chrono::milliseconds(0);
    runtime.outbox().setPolicy(unpaced);
    runtime.startBridge();
    std::vector<std::pair<int, long>> samples;
    std::printf("%7s %9s %8s %9s\n", "prompt", "RSS kB", "threads", "mappings");
    for (int i = 1; i <= count; ++i) {
        bot.queueUpdate(
            test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("hello %1").arg(i), owner));
        QElapsedTimer deadline;
        deadline.start();
        while (answers() < i && deadline.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (answers() < i) {
            std::fprintf(stderr, "prompt %d got no answer\n", i);
            return 1;
        }
        // The fakes live in this process: what they record of each prompt is let go, so that what is
        // sampled is what the bridge holds (the chat's messages stay, a few hundred bytes a prompt).
        codex.received.clear();
        codex.authorizationHeaders.clear();
        bot.clearRequests();
        if (i % every == 0) {
            // What the prompt left going (its update check) settles before the sample.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            samples.emplace_back(i, statusField("VmRSS:"));
            std::printf("%7d %9ld %8ld %9ld\n", i, samples.back().second, statusField("Threads:"),
                        mappings());
            std::fflush(stdout);
        }
    }
    // Least squares over the samples from prompt 200 on: the first ones warm caches up.
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [prompt, rss] : samples) {
        if (prompt < 200)
            continue;
        const double x = prompt / 100.0, y = double(rss);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    if (n >= 2) {
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        std::printf("memory: %+.1f kB per 100 prompts from prompt 200  goal < 150 kB: %s\n", slope,
                    slope < 150 ? "met" : "NOT met");
    }
    return 0;
}
