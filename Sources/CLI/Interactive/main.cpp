#include "Interactive/InteractiveMode.h"
#include "Interactive/TerminalLineReader.h"
#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Runtime/BridgeRuntimeModel.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void forwardInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void writeToStandardOutput(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Ctrl-C reaches the interactive run through the event loop, never from inside the handler.
void forwardInterrupts(QCoreApplication& app, corvane::InteractiveMode& mode) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &mode, [&mode] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0)
            mode.interrupt();
    });
    struct sigaction action {};
    action.sa_handler = forwardInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

QCoro::Task<void> runThenQuit(corvane::InteractiveMode& mode) {
    co_await mode.run();
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

} // namespace

// The interactive mode of CorvaneCLI, a program of its own so that the memory and delivery modes, which
// agents call on every request, never load the bridge runtime or Qt Network. CorvaneCLI starts it in
// its own place when no known mode is asked for.
int main(int argc, char** argv) {
    // A closed standard input reads as its end; left closed, the descriptor would go to whatever the
    // program opens next, and the prompt would read from that.
    if (::fcntl(STDIN_FILENO, F_GETFD) == -1)
        ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    // The terminal shows replies and the prompt; the runtime's log lines would break into both.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});

    corvane::JsonFileSettingsStore settings(corvane::settingsFilePath());
    corvane::BridgeRuntimeModel runtime(settings);
    corvane::TerminalLineReader reader(STDIN_FILENO);
    corvane::InteractiveMode mode(runtime, reader, {writeToStandardOutput, [] {
                                                        std::fflush(stdout);
                                                        std::_Exit(0);
                                                    }});
    forwardInterrupts(app, mode);

    runThenQuit(mode);
    return app.exec();
}
