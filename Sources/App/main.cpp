#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from the loop itself, so that the bridge is torn down in order
// (its polling lock freed, its tasks cancelled) rather than cut off inside a handler.
void quitOnSignals(QCoreApplication& app) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    quitOnSignals(app);

    corvane::JsonFileSettingsStore settings(corvane::settingsFilePath());
    corvane::BridgeRuntimeModel runtime(settings);
    std::puts("The Corvane desktop window is not built yet; the bridge runs in this terminal until Ctrl-C.");
    std::fflush(stdout);
    runtime.startBridge();
    return app.exec();
}
