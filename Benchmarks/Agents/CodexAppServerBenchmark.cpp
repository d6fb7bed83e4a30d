// The Codex executor's own time for streamed agent text: a scripted fake app-server (on its own thread,
// so its sending is outside the measured span) answers "turn/start" with 10,000
// "item/agentMessage/delta" notifications and then "turn/completed". The time per notification is the
// gap between two consecutive progress reports: receiving and parsing the frame, logging it, the
// notification handling and the hand-over to the progress handler. The whole turn runs from the
// first report to the end of the run.
#include "Codex/CodexAppServerExecutor.h"
#include "Process/LoginShellEnvironment.h"
#include "Support/FakeCodexExecutorOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, QFile::encodeName(home.path() + "/" + name));
    QDir().mkpath(home.path() + "/XDG_RUNTIME_DIR");
    QFile::setPermissions(home.path() + "/XDG_RUNTIME_DIR",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    constexpr int count = 10000;
    auto* server = new test::FakeCodexAppServer;
    for (int i = 0; i < count; ++i)
        server->turnScript << test::FakeCodexAppServer::notification(
            QStringLiteral("item/agentMessage/delta"),
            {{QStringLiteral("delta"), QStringLiteral("word%1 ").arg(i)}});
    server->turnScript << test::FakeCodexAppServer::turnCompleted();
    const quint16 port = server->port();
    QThread serverThread;
    server->moveToThread(&serverThread);
    QObject::connect(&serverThread, &QThread::finished, server, &QObject::deleteLater);
    serverThread.start();

    const QString standIn = test::FakeCodexAppServer::writeStandInExecutable(home.path());
    CodexAppServerExecutor::Options options;
    options.executableLookup = [&] { return std::optional<QString>(standIn); };
    test::listenOnThisProgramsPort(options, port);
    options.baseEnvironment = [] { return currentProcessEnvironment(); };
    options.readinessInterval = std::chrono::milliseconds(10);
    CodexAppServerExecutor executor(options);

    QElapsedTimer clock;
    std::vector<qint64> reports;
    reports.reserve(count);
    CodexRunRequest request;
    request.prompt = QStringLiteral("stream");
    request.workingDirectory = home.path();
    request.progressHandler = [&](ProviderProgressUpdate) -> QCoro::Task<void> {
        reports.push_back(clock.nsecsElapsed());
        co_return;
    };

    bool done = false;
    bool succeeded = false;
    qint64 end = 0;
    clock.start();
    auto task = executor.run(request).then(
        [&](std::expected<CodexExecutionResult, CodexAppServerExecutorError> result) {
            end = clock.nsecsElapsed();
            succeeded =
                result.has_value() && result->message.endsWith(QStringLiteral("word%1").arg(count - 1));
            done = true;
            app.quit();
        });
    if (!done)
        app.exec();
    executor.tearDownConnection();
    serverThread.quit();
    serverThread.wait();
    if (!succeeded || reports.size() < size_t(count)) {
        std::fprintf(stderr, "the turn did not complete as scripted (%zu reports)\n", reports.size());
        return 1;
    }

    std::vector<double> gaps;
    for (size_t i = 1; i < size_t(count); ++i)
        gaps.push_back(double(reports[i] - reports[i - 1]) / 1000.0);
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double q) { return gaps[size_t(q * double(gaps.size() - 1))]; };
    std::printf("notifications: %d\n", count);
    std::printf("per notification: median %.2f us, p90 %.2f us, p99 %.2f us\n", at(0.5), at(0.9), at(0.99));
    std::printf("whole turn (first report to end of run): %.1f ms\n", double(end - reports.front()) / 1e6);
    std::printf("whole run (launch, readiness, initialize, thread, turn): %.1f ms\n", double(end) / 1e6);
    return 0;
}
