#include "CommandLine.h"
#include "Console.h"
#include "InteractiveLauncher.h"

#include <QStringList>
#include <qlogging.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

} // namespace

// No application object: the memory and delivery modes need no event loop, and agents call this program
// on every request, so it starts straight into the dispatch.
int main(int argc, char** argv) {
    // A file-size limit fails the write with its error, as a full disk does, instead of ending the
    // process half-way through it.
    std::signal(SIGXFSZ, SIG_IGN);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    // A delivery interrupted while it waits still removes its request file before the process ends.
    // Other modes keep the default handling, so an interrupt ends them at once.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("deliver")) {
        struct sigaction action {};
        action.sa_handler = requestStop;
        sigemptyset(&action.sa_mask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaction(signal, &action, nullptr);
    }

    // Agents read standard error as a sign of failure: it carries the one line of a failed run and
    // nothing else of what the core logs on the way, but for a failure to bring in the older encrypted
    // memory, which nobody would learn of otherwise (the agent shows it to the user).
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtCriticalMsg && context.category && qstrcmp(context.category, "persistence") == 0 &&
            message.startsWith(QLatin1String("Failed to migrate encrypted project memory: ")))
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    });

    corvane::Console console = corvane::Console::standard();
    const int status = corvane::runCommandLine(
        arguments, console, [] { return stopRequested != 0; },
        [&console] { return corvane::startInteractiveMode(console); });
    return corvane::endOfOutput(console, status);
}
