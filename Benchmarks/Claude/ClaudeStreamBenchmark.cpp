// How a long Claude turn scales: a stand-in CLI (this program, started by the executor) prints N text
// deltas of stream-json, about 200 bytes each, in 4 KB writes; the executor reads them all and hands
// every update to a progress handler that drops it. Reports wall time and peak memory for 50,000,
// 100,000 and 200,000 deltas, each measured in a fresh process so the peaks do not mix.
//
//   build/bin/ClaudeStreamBenchmark            all three sizes
//   build/bin/ClaudeStreamBenchmark --measure N one size

#include "Claude/ClaudeExecutor.h"
#include "Process/LoginShellEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace corvane;

namespace {

const char* const emitVariable = "CORVANE_CLAUDE_BENCH_EMIT";

// The stand-in CLI: N delta lines and a result, written in 4 KB pieces.
int writeDeltas(long count) {
    const std::string filler(72, 'x');
    std::string buffer;
    const auto flush = [&](bool all) {
        while (buffer.size() >= 4096 || (all && !buffer.empty())) {
            const size_t size = std::min<size_t>(buffer.size(), 4096);
            if (::write(STDOUT_FILENO, buffer.data(), size) != static_cast<ssize_t>(size))
                return false;
            buffer.erase(0, size);
        }
        return true;
    };
    buffer += R"({"type":"system","subtype":"init","session_id":"bench"})"
              "\n";
    for (long i = 0; i < count; ++i) {
        buffer +=
            R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"delta )";
        buffer += std::to_string(i) + ' ' + filler +
                  R"( "}},"session_id":"bench"})"
                  "\n";
        if (!flush(false))
            return 1;
    }
    buffer += R"({"type":"result","session_id":"bench","result":"done","stop_reason":"end_turn"})"
              "\n";
    return flush(true) ? 0 : 1;
}

int measure(long count) {
    QTemporaryDir folder;
    ClaudeExecutor::Options options;
    const QString self = QCoreApplication::applicationFilePath();
    options.executableLookup = [self] { return std::optional<QString>(self); };
    options.baseEnvironment = [count] {
        EnvironmentMap environment = currentProcessEnvironment();
        environment.insert(QString::fromLatin1(emitVariable), QString::number(count));
        return environment;
    };
    options.hookRootDirectory = folder.path() + "/hook";
    options.hookHelperPath = self;
    ClaudeExecutor executor(options);

    long updates = 0;
    ClaudeRunRequest request;
    request.prompt = "bench";
    request.progressHandler = [&updates](ProviderProgressUpdate) -> QCoro::Task<void> {
        ++updates;
        co_return;
    };
    QElapsedTimer timer;
    timer.start();
    int status = 1;
    auto run = [&]() -> QCoro::Task<void> {
        const auto result = co_await executor.run(request);
        status = result && result->message == "done" ? 0 : 1;
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, [&] { run(); });
    QCoreApplication::exec();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%7ld deltas: %7.2f s, peak %6.1f MB, %ld updates%s\n", count, timer.elapsed() / 1000.0,
                usage.ru_maxrss / 1024.0, updates, status == 0 ? "" : " (run failed)");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* emitting = std::getenv(emitVariable))
        return writeDeltas(std::atol(emitting));
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--measure") == 0)
        return measure(std::atol(argv[2]));
    int status = 0;
    for (const long count : {50000L, 100000L, 200000L}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--measure", QString::number(count)});
        child.waitForFinished(-1);
        status |= child.exitCode();
    }
    return status;
}
