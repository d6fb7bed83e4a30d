#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/SignalForwarding.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/TelegramPoller.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    // SIGINT and SIGTERM end the event loop from the loop itself, so that the bridge is torn down in order
    // (its polling lock freed, its tasks cancelled) rather than cut off inside a handler.
    corvane::forwardSignalsToEventLoop(&app, {SIGINT, SIGTERM}, [&app](int) { app.quit(); });

    corvane::JsonFileSettingsStore settings(corvane::settingsFilePath());
    corvane::BridgeRuntimeModel runtime(settings);
    std::puts("The Corvane desktop window is not built yet; the bridge runs in this terminal until Ctrl-C.");
    std::fflush(stdout);
    // Without a window there is no start control to press after a failed start: the bridge tries again.
    runtime.poller().setRetriesFailedStart(true);
    runtime.startBridge();
    return app.exec();
}
