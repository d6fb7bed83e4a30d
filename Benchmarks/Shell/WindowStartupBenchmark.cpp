// How long the desktop program takes from exec to its main window drawn with its first appearance done, and
// its resident memory 10 s later. Each run is a fresh process (this program started again with "--once")
// with its own HOME and XDG folders, so every run pays the same start-up; the first run warms the disk
// cache and is not counted.
//
// Usage: WindowStartupBenchmark [RUNS]   (default 10; needs a display, e.g. under xvfb-run)

#include "Platform/JsonFileSettingsStore.h"
#include "Process/ProcessTable.h"
#include "Shell/ContentView.h"
#include "Shell/CorvaneApplication.h"
#include "Shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <time.h>
#include <unistd.h>

namespace {

// Milliseconds since this process was started by exec, from the kernel's own start time.
double millisecondsSinceExec() {
    const auto self = corvane::processStatus(QCoreApplication::applicationPid());
    if (!self)
        return -1;
    const double startTicks = self->startTime.toDouble();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9) * 1000 -
           startTicks * 1000 / double(sysconf(_SC_CLK_TCK));
}

long residentKilobytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// One program run: open the window as Corvane does, print the time to the first appearance drawn, then
// the resident memory 10 s later.
int runOnce(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    corvane::JsonFileSettingsStore settings(qEnvironmentVariable("XDG_CONFIG_HOME") +
                                            "/Corvane/settings.json");
    corvane::CorvaneApplication corvane(settings, {.underTestRunner = true});
    corvane::MainWindow* window = corvane.openMainWindow();
    QObject::connect(&window->content(), &corvane::ContentView::firstAppearanceHandled, &app, [window] {
        window->repaint(); // drawn, not only scheduled
        std::printf("ready %.1f\n", millisecondsSinceExec());
        std::fflush(stdout);
    });
    window->show();
    QTimer::singleShot(10'000, &app, [&app] {
        std::printf("rss %ld\n", residentKilobytes());
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--once")
        return runOnce(argc, argv);
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    QList<double> ready;
    QList<long> resident;
    for (int run = 0; run <= runs; ++run) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationFilePath(), {"--once"});
        if (!process.waitForFinished(60'000)) {
            std::fprintf(stderr, "a run did not end\n");
            return 1;
        }
        if (run == 0)
            continue; // warms the disk cache
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            if (line.startsWith("ready "))
                ready << line.mid(6).toDouble();
            else if (line.startsWith("rss "))
                resident << line.mid(4).toLong();
        }
    }
    if (ready.isEmpty() || resident.isEmpty()) {
        std::fprintf(stderr, "no run reported (is there a display?)\n");
        return 1;
    }
    std::sort(ready.begin(), ready.end());
    std::sort(resident.begin(), resident.end());
    std::printf(
        "exec to window drawn and first appearance done: median %.1f ms (min %.1f, max %.1f, %lld runs)\n",
        ready[ready.size() / 2], ready.first(), ready.last(), qsizetype(ready.size()));
    std::printf("resident memory 10 s later: median %.1f MB (min %.1f, max %.1f)\n",
                resident[resident.size() / 2] / 1024.0, resident.first() / 1024.0, resident.last() / 1024.0);
    return 0;
}
