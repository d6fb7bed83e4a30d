#include "Interactive/InteractiveMode.h"
#include "Interactive/TerminalLineReader.h"
#include "Platform/AppPaths.h"
#include "Platform/JsonFileSettingsStore.h"
#include "Platform/SignalForwarding.h"
#include "Process/ChildLifeline.h"
#include "Runtime/BridgeRuntimeModel.h"
#include "Runtime/TerminalFront/TerminalFront.h"

#include <QCoreApplication>
#include <QPointer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace {

void writeToStandardOutput(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Whether the program is on its way out: a second way to quit given meanwhile ends it at once.
bool windingUp = false;

// Left to finish by itself, so it holds the front through a guard and nothing of the mode. The chat is put
// in order first (every live message ended, what the runs answered delivered), a few seconds at most.
QCoro::Task<void> windUpThen(QPointer<corvane::BridgeRuntimeModel> front, std::function<void()> end) {
    windingUp = true;
    if (front) {
        auto putting = front->terminalFront().windUp();
        co_await std::move(putting);
    }
    end();
}

QCoro::Task<void> quitAfter(QCoro::Task<void> running, QPointer<corvane::BridgeRuntimeModel> front) {
    co_await std::move(running);
    // Made before it is awaited: GCC 12 may destroy a temporary of an awaited expression twice.
    auto ending = windUpThen(front, [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    co_await std::move(ending);
}

} // namespace

// The interactive mode of CorvaneCLI, a program of its own so that the memory and delivery modes, which
// agents call on every request, never load the bridge runtime or Qt Network. CorvaneCLI starts it in
// its own place when no known mode is asked for.
int main(int argc, char** argv) {
    // A file-size limit fails a settings or memory write with its error, as a full disk does, and the
    // terminal says why; the signal would end the bridge without a word.
    std::signal(SIGXFSZ, SIG_IGN);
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
    // Moved aside now, as the window does at start, so that the notice names the copy before the first
    // answer instead of after whichever change happens to replace the file.
    (void)settings.setAsideUndecodableFile();
    corvane::TerminalLineReader reader(STDIN_FILENO);
    const QPointer<corvane::BridgeRuntimeModel> front(&runtime);
    const auto endNow = [] {
        std::fflush(stdout);
        corvane::stopEnrolledChildProcessGroups();
        std::_Exit(0);
    };
    corvane::InteractiveMode mode(runtime.terminalFront(), reader,
                                  {writeToStandardOutput, [front, endNow] {
                                       if (windingUp)
                                           endNow();
                                       else
                                           windUpThen(front, endNow); // goes on by itself
                                   }});
    // Signals reach the program through the event loop, never from inside the handler. Ctrl-C goes to
    // the interactive run; the others end the program, and its agents with it, whose sessions of their
    // own the terminal's hangup and a signal to this program's group never reach.
    corvane::forwardSignalsToEventLoop(&mode, {SIGINT, SIGTERM, SIGHUP}, [&mode, front](int signalNumber) {
        if (signalNumber == SIGINT && !windingUp) {
            mode.interrupt();
            return;
        }
        const auto end = [signalNumber] {
            std::fflush(stdout);
            corvane::stopEnrolledChildProcessGroups();
            // Ended by the signal, as far as whoever sent it can tell.
            std::signal(signalNumber, SIG_DFL);
            std::raise(signalNumber);
        };
        if (windingUp)
            end();
        else
            windUpThen(front, end); // goes on by itself
    });

    quitAfter(mode.run(), front);
    const int status = app.exec();
    corvane::stopEnrolledChildProcessGroups();
    return status;
}
