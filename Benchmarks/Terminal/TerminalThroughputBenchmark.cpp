// Measures the embedded terminal under a flood: `yes | head -c 200M` through a session and the view that
// shows it, until the emulator has taken the last byte. Reports wall time, the main thread's CPU time and
// the peak memory of this process and of the web engine's processes.
// Run by hand: build/bin/TerminalThroughputBenchmark [megabytes]
#include "Process/BridgeTerminalSession.h"
#include "Terminal/BridgeTerminalTab.h"
#include "Terminal/BridgeTerminalView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace corvane;

namespace {

double threadCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// VmHWM of a process in MiB, 0 when unknown.
double peakMiB(const QString& pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The web engine's processes: every descendant of this one.
QStringList descendants(const QString& pid) {
    QStringList found;
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (children.open(QIODevice::ReadOnly)) {
        for (const QByteArray& child : children.readAll().split(' ')) {
            if (child.trimmed().isEmpty())
                continue;
            found << QString::fromLatin1(child.trimmed());
            found << descendants(found.last());
        }
    }
    return found;
}

// User and system CPU time of a process in seconds.
double processCpuSeconds(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
    return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / ::sysconf(_SC_CLK_TCK) : 0;
}

bool isWebEngine(const QString& pid) {
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    return name.open(QIODevice::ReadOnly) && name.readAll().startsWith("QtWebEngine");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const bool withView = !(argc > 2 && QByteArray(argv[2]) == "--no-view");

    // A quiet login shell: its own HOME with a start-up file.
    QTemporaryDir home;
    QFile rc(home.filePath(QStringLiteral(".zshrc")));
    rc.open(QIODevice::WriteOnly);
    rc.close();
    qputenv("HOME", QFile::encodeName(home.path()));

    auto session = makeTerminalSession();
    BridgeTerminalView view(session);
    view.resize(1080, 600);
    if (withView)
        view.show();
    if (withView && !QTest::qWaitFor([&] { return view.isReady(); }, 30000)) {
        std::fprintf(stderr, "the terminal page did not load\n");
        return 1;
    }

    qint64 chunks = 0;
    qint64 characters = 0;
    QObject::connect(session.get(), &BridgeTerminalSession::outputChunk, [&](const QString& chunk) {
        ++chunks;
        characters += chunk.size();
    });

    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    session->startTerminalProcess(home.path(), QStringLiteral("yes | head -c %1M").arg(megabytes));
    // A plain event loop: QTest's waits sleep between passes and would measure their own naps.
    QEventLoop loop;
    QObject::connect(session.get(), &BridgeTerminalSession::isRunningChanged, &loop, [&](bool running) {
        if (!running)
            loop.quit();
    });
    loop.exec();
    const double sessionSeconds = clock.nsecsElapsed() / 1e9;

    // The page has taken everything once a write queued after the last one has been parsed.
    if (withView) {
        view.page()->runJavaScript(QStringLiteral("term.write('', () => { window.drained = true; }); true"));
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            view.page()->runJavaScript(QStringLiteral("window.drained === true"), [&](const QVariant& value) {
                if (value.toBool())
                    loop.quit();
            });
        });
        poll.start(20);
        loop.exec();
    }
    const double wallSeconds = clock.nsecsElapsed() / 1e9;
    const double cpuSeconds = threadCpuSeconds() - cpuBefore;

    const QString self = QString::number(QCoreApplication::applicationPid());
    double enginePeak = 0;
    double engineCpu = 0;
    for (const QString& pid : descendants(self)) {
        if (isWebEngine(pid)) {
            enginePeak = std::max(enginePeak, peakMiB(pid));
            engineCpu += processCpuSeconds(pid);
        }
    }

    std::printf(
        "output                 %d MiB of 'y\\n' (%lld characters after the terminal's line ends, %lld "
        "chunks)\n",
        megabytes, static_cast<long long>(characters), static_cast<long long>(chunks));
    std::printf("session ended after    %8.2f s\n", sessionSeconds);
    std::printf("wall time              %8.2f s (until the emulator took the last byte)\n", wallSeconds);
    std::printf("main-thread CPU        %8.2f s\n", cpuSeconds);
    std::printf("web engine CPU         %8.2f s (its processes together)\n", engineCpu);
    std::printf("peak memory, bridge    %8.1f MiB\n", peakMiB(self));
    std::printf("peak memory, engine    %8.1f MiB (largest web engine process)\n", enginePeak);
    return 0;
}
