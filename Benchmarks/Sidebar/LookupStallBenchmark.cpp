// How long the main thread's event loop stalls while the executors panel looks an agent up through a slow
// login shell: the longest gap between the ticks of a 10 ms timer, from the refresh to the answer. Each run
// has its own HOME, whose .zshrc sleeps before it puts `claude` on PATH.
//
// Usage: LookupStallBenchmark [RUNS] [SHELL_SECONDS]   (defaults 5 and 2)

#include "Platform/InMemorySettingsStore.h"
#include "Sidebar/AgentToolLookups.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <optional>

using namespace corvane;

namespace {

// Missing parent folders are made first, so a nested path such as shellbin/claude needs no step of
// its own. A short write counts as a failure, as does a permission change that is refused.
bool writeFile(const QString& path, const QByteArray& content, bool executable) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

struct Run {
    qint64 longestGapMs = 0;
    qint64 answerMs = 0;
};

// Gives no value when the home can't be prepared, when the lookup is still checking after 60 s, or
// when it ends without a path. The environment changes apply to the whole process and outlast the
// call; the next call overwrites them.
std::optional<Run> measure(int shellSeconds) {
    QTemporaryDir home;
    if (!home.isValid() ||
        !writeFile(home.filePath(".zshrc"),
                   "sleep " + QByteArray::number(shellSeconds) + "\nexport PATH=\"$HOME/shellbin:$PATH\"\n",
                   false) ||
        !writeFile(home.filePath("shellbin/claude"), "#!/bin/sh\n", true))
        return std::nullopt;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("SHELL", "/bin/zsh");
    qputenv("PATH", "/usr/bin:/bin");

    InMemorySettingsStore settings;
    QElapsedTimer clock;
    qint64 last = 0;
    Run run;
    QTimer ticker;
    ticker.setInterval(10);
    // A free loop gives gaps of about 10 ms; ticks at 40 and then 2040 ms record a stall of 2000.
    // Since `last` begins at 0, a block before the first tick counts too.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        run.longestGapMs = std::max(run.longestGapMs, now - last);
        last = now;
    });
    AgentToolLookups lookups(settings);
    QEventLoop loop;
    // The signal may come while the check is still going on, so the flag decides when to stop.
    QObject::connect(&lookups, &AgentToolLookups::changed, [&] {
        if (!lookups.claude().checking)
            loop.quit();
    });
    QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
    clock.start();
    ticker.start();
    lookups.refresh();
    loop.exec();
    run.answerMs = clock.elapsed();
    if (lookups.claude().checking || !lookups.claude().path)
        return std::nullopt;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const int shellSeconds = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 2;
    QList<qint64> gaps;
    for (int i = 0; i < runs; ++i) {
        const auto run = measure(shellSeconds);
        if (!run) {
            std::fprintf(stderr, "run %d: the lookup gave no answer (is zsh installed?)\n", i + 1);
            return 1;
        }
        std::printf("run %d: longest event-loop gap %lld ms, answer after %lld ms\n", i + 1,
                    static_cast<long long>(run->longestGapMs), static_cast<long long>(run->answerMs));
        gaps.append(run->longestGapMs);
    }
    std::sort(gaps.begin(), gaps.end());
    // The list holds at least one gap, as `runs` is never below 1. With an even count the median
    // is the upper middle value: of 4 gaps, index 2.
    std::printf("longest gap: median %lld ms, worst %lld ms over %d runs\n",
                static_cast<long long>(gaps[gaps.size() / 2]), static_cast<long long>(gaps.last()), runs);
    return 0;
}
