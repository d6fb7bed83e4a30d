// A long day of chat prompts to Codex: what the bridge's process holds as the prompts pile up. Every prompt
// comes as a chat message through the poller and takes the whole chat road (its update check of the Codex
// CLI included); Codex is the scripted loopback app-server (so no model is asked), the Bot API the loopback
// fake. The bridge runs in a process of its own (this program started again with --bridge), the fakes and
// what they record stay in this one, so what is sampled is the bridge alone. Every hundred prompts it prints
// the bridge's resident memory, and at the end the slope per 100 prompts from prompt 200 on (goal: under
// 150 kB).
// Usage: CodexChatLongDayBenchmark [prompts, default 1000] [every, default 100] [--trim]
// --trim: the bridge hands the allocator's free memory back before each sample (malloc_trim), which tells
// what it holds from what the allocator keeps at hand.
#include "Codex/CodexAppServerExecutor.h"
#include "Codex/CodexSettings.h"
#include "Platform/InMemorySettingsStore.h"
#include "Process/LoginShellEnvironment.h"
#include "Process/LoopbackListeners.h"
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
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <unistd.h>
#include <vector>

using namespace corvane;

namespace {

// A field of /proc/<pid>/status, its number.
long statusField(qint64 pid, const char* name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(qsizetype(std::strlen(name))).trimmed().split(' ').first().toLong();
    return 0;
}

long mappings(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll().count('\n') : 0;
}

QJsonObject notification(const QString& method, const QJsonObject& params) {
    return test::FakeCodexAppServer::notification(method, params);
}

constexpr qint64 chat = 4242;
constexpr qint64 owner = 99;

// The bridge's side: the runtime with the real Codex executor, against the fakes of the process that
// started it (`fakes`). A line on its standard input asks for a sample: it answers with a line once it is
// ready to be read (after malloc_trim with `trim`).
int runBridge(quint16 codexPort, const QString& standIn, const QString& project, qint64 fakes, bool trim) {
    QLoggingCategory::setFilterRules(QStringLiteral("bridge.info=false"));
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
    options.portChooser = [codexPort](const QList<quint16>& tried) {
        return tried.isEmpty() ? std::optional<quint16>(codexPort) : std::nullopt;
    };
    // The scripted app-server listens in the process that started this one, not in the stand-in.
    options.portHolder = [fakes](quint16 listening, qint64) { return loopbackPortHolder(listening, fakes); };
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    CodexAppServerExecutor executor(options);
    runtime.providerDispatch().setRunner(AgentProvider::codex, codexAgentRunner(executor));

    ChatOutbox::Policy unpaced = runtime.outbox().policy();
    unpaced.chatPace = unpaced.overallPace = std::chrono::milliseconds(0);
    runtime.outbox().setPolicy(unpaced);

    QSocketNotifier asks(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&asks, &QSocketNotifier::activated, [&] {
        char buffer[64];
        const auto got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            asks.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        if (trim)
            malloc_trim(0);
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    });
    runtime.startBridge();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() >= 6 && arguments.at(1) == QStringLiteral("--bridge"))
        return runBridge(quint16(arguments.at(2).toUInt()), arguments.at(3), arguments.at(4),
                         arguments.at(5).toLongLong(), arguments.contains(QStringLiteral("--trim")));
    QStringList numbers = arguments.mid(1);
    const bool trim = numbers.removeAll(QStringLiteral("--trim")) > 0;
    const int count = numbers.size() > 0 ? std::max(1, numbers.at(0).toInt()) : 1000;
    const int every = numbers.size() > 1 ? std::max(1, numbers.at(1).toInt()) : 100;
    test::IsolatedEnvironment environment;

    test::FakeBotAPIServer bot;
    if (!bot.listen())
        return 1;
    environment.setVariable("CORVANE_TELEGRAM_API_BASE", bot.baseAddress().toUtf8());
    test::FakeCodexAppServer codex;
    const QString standIn = test::FakeCodexAppServer::writeStandInExecutable(environment.root());
    const QString project = environment.root() + QStringLiteral("/project");
    QDir().mkpath(project);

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

    QProcess bridge;
    bridge.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    bridge.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList bridgeArguments{QStringLiteral("--bridge"), QString::number(codex.port()), standIn, project,
                                QString::number(QCoreApplication::applicationPid())};
    if (trim)
        bridgeArguments << QStringLiteral("--trim");
    bridge.start(QCoreApplication::applicationFilePath(), bridgeArguments);
    if (!bridge.waitForStarted()) {
        std::fprintf(stderr, "the bridge did not start\n");
        return 1;
    }
    const qint64 pid = bridge.processId();
    const auto stop = [&](int code) {
        bridge.closeWriteChannel();
        if (!bridge.waitForFinished(10000)) {
            bridge.kill();
            bridge.waitForFinished();
        }
        return code;
    };

    std::vector<std::pair<int, long>> samples;
    std::printf("bridge process %lld%s\n", pid, trim ? ", trimmed before each sample" : "");
    std::printf("%7s %9s %9s %9s %8s %9s\n", "prompt", "RSS kB", "anon kB", "file kB", "threads", "mappings");
    for (int i = 1; i <= count; ++i) {
        bot.queueUpdate(
            test::FakeBotAPIServer::messageUpdate(chat, QStringLiteral("hello %1").arg(i), owner));
        QElapsedTimer deadline;
        deadline.start();
        while (answers() < i && deadline.elapsed() < 60000 && bridge.state() == QProcess::Running)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (answers() < i) {
            std::fprintf(stderr, "prompt %d got no answer\n", i);
            return stop(1);
        }
        // What the fakes record of each prompt is let go, so that this process stays small too.
        codex.received.clear();
        codex.authorizationHeaders.clear();
        bot.clearRequests();
        if (i % every == 0) {
            // What the prompt left going (its update check) settles before the sample.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 200)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            bridge.write("sample\n");
            while (!bridge.canReadLine() && bridge.state() == QProcess::Running)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            bridge.readLine();
            samples.emplace_back(i, statusField(pid, "VmRSS:"));
            std::printf("%7d %9ld %9ld %9ld %8ld %9ld\n", i, samples.back().second,
                        statusField(pid, "RssAnon:"),
                        statusField(pid, "RssFile:") + statusField(pid, "RssShmem:"),
                        statusField(pid, "Threads:"), mappings(pid));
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
    return stop(0);
}
