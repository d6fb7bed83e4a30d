// How long the embedded terminal's stop takes to end a shell that ignores the hang-up, and the foreground
// job it runs: from stop() until both are gone (reaped, not zombies).
//
// Usage: TerminalStopBenchmark [RUNS]   (default 10)

#include "Process/BridgeTerminalSession.h"
#include "Process/ProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

using namespace corvane;

namespace {

// Runs a shell with a background job in a terminal session, stops the session and polls both
// process ids until neither is living. The job's id reaches the benchmark through a file the job
// writes, the shell's through the session. Each run uses a new session, and the median and worst
// times close the report.
bool gone(qint64 pid) {
    const auto status = processStatus(pid);
    return !status || !status->living();
}

// Waits in event loops of 5 ms, so Qt timers and notifiers keep working meanwhile. A timeout
// returns just like success, so the caller has to check the outcome itself.
void spin(int milliseconds, const std::function<bool()>& until) {
    QElapsedTimer clock;
    clock.start();
    while (!until() && clock.elapsed() < milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, so the list of times is not
    // empty when the median is taken.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    const QString jobFile = home.filePath("job.pid");
    QList<qint64> times;
    for (int i = 0; i < runs; ++i) {
        // A file left by the previous run would end the wait below with an old process id.
        QFile::remove(jobFile);
        BridgeTerminalSession session;
        // An ignored signal stays ignored across exec, so the job ignores the hang-up too. The
        // inner exec keeps the process id, which makes the number written by echo the id of sleep.
        session.startTerminalProcess(home.path(),
                                     "trap '' HUP; sh -c 'echo $$ > " + jobFile + "; exec sleep 30' & wait");
        // The redirection creates the file before echo fills it, hence the check on size as well.
        spin(10'000, [&] { return QFile::exists(jobFile) && QFile(jobFile).size() > 0; });
        QFile file(jobFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "run %d: the shell did not start its job\n", i + 1);
            return 1;
        }
        const qint64 job = file.readAll().trimmed().toLongLong();
        const qint64 shell = session.childPid();
        QElapsedTimer clock;
        clock.start();
        session.stop();
        spin(30'000, [&] { return gone(shell) && gone(job); });
        times.append(clock.elapsed());
        std::printf("run %d: shell and job gone %lld ms after stop\n", i + 1,
                    static_cast<long long>(times.last()));
    }
    std::sort(times.begin(), times.end());
    std::printf("stop to gone: median %lld ms, worst %lld ms over %d runs\n",
                static_cast<long long>(times[times.size() / 2]), static_cast<long long>(times.last()), runs);
    return 0;
}
