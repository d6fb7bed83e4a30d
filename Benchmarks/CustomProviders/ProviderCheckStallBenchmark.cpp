// How long the main thread's event loop stalls while a registered CLI is checked (its probe, as adding or
// re-checking it starts) and the login shell's environment has not been read yet: the longest gap between
// the ticks of a 10 ms timer, from the probe's start to its result. The login shell is a stand-in that
// sleeps before it prints its environment; the environment is read once per process, so each run is a
// process of its own (this program started again with "--run").
//
// Usage: ProviderCheckStallBenchmark [RUNS] [SHELL_SECONDS]   (defaults 5 and 1.5)

#include "CustomProviders/CustomProviderExecutor.h"
#include "CustomProviders/CustomProviderProbe.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace corvane;

namespace {

bool writeScript(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// One probe in this process; prints "<longest gap> <probe time>" in milliseconds.
int measureOnce(const QByteArray& shellSeconds) {
    QTemporaryDir home;
    if (!home.isValid() ||
        !writeScript(home.filePath("zsh"), "#!/bin/sh\nsleep " + shellSeconds + "\nexec /usr/bin/env -0\n") ||
        !writeScript(home.filePath("mine"), "#!/bin/sh\necho 'usage: mine [prompt]'\n"))
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("SHELL", home.filePath("zsh").toLocal8Bit());

    CustomProviderExecutor executor;
    CustomProviderProbe probe(executor);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    QEventLoop loop;
    bool done = false;
    clock.start();
    ticker.start();
    auto probing = probe.probe(QStringLiteral("Mine"), home.filePath("mine"), std::nullopt).then([&](auto) {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
    if (!done)
        loop.exec();
    longestGap = std::max(longestGap, clock.elapsed() - last);
    std::printf("%lld %lld\n", static_cast<long long>(longestGap), static_cast<long long>(clock.elapsed()));
    return done ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--run")
        return measureOnce(argv[2]);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QByteArray shellSeconds = argc > 2 ? QByteArray(argv[2]) : QByteArray("1.5");
    QList<qint64> gaps;
    for (int i = 0; i < runs; ++i) {
        QProcess run;
        run.start(QCoreApplication::applicationFilePath(), {"--run", QString::fromLatin1(shellSeconds)});
        if (!run.waitForFinished(180'000) || run.exitCode() != 0) {
            std::fprintf(stderr, "run %d: the probe gave no result\n", i + 1);
            return 1;
        }
        const QList<QByteArray> figures = run.readAllStandardOutput().trimmed().split(' ');
        const qint64 gap = figures.value(0).toLongLong();
        std::printf("run %d: longest event-loop gap %lld ms, probe done after %lld ms\n", i + 1,
                    static_cast<long long>(gap), figures.value(1).toLongLong());
        gaps.append(gap);
    }
    std::sort(gaps.begin(), gaps.end());
    std::printf("longest gap: median %lld ms, worst %lld ms over %d runs\n",
                static_cast<long long>(gaps[gaps.size() / 2]), static_cast<long long>(gaps.last()), runs);
    return 0;
}
