#include "PageEngineStart.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QCoreApplication>
#include <QStringList>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace corvane {

namespace {

std::atomic_bool starting = false;
// Whether the engine will refuse this start for its sandbox: known before it starts.
std::atomic_bool refusedAsRoot = false;

// The engine's sandbox is off where the user turned it off: the variable Qt reads, or the engine's own
// switch among its flags or the program's arguments.
bool sandboxTurnedOff() {
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    const QByteArrayList flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ');
    return flags.contains("--no-sandbox") ||
           QCoreApplication::arguments().contains(QLatin1String("--no-sandbox"));
}

void sayRefusedAsRoot() {
    std::fputs("Corvane cannot run as root with the web engine's sandbox, which the engine refuses. Run it "
               "as your own user, or, to run it as root without the sandbox, start it with "
               "QTWEBENGINE_DISABLE_SANDBOX=1.\n",
               stderr);
}

void explainTheEnd() {
    if (!starting.exchange(false))
        return;
    if (refusedAsRoot) {
        sayRefusedAsRoot();
    } else {
        std::fputs("Corvane ended because its web engine could not start. The engine's own log tells why: "
                   "start Corvane with QTWEBENGINE_CHROMIUM_FLAGS=--log-level=0 to see it.\n",
                   stderr);
    }
    // The engine ends the program with exit(), from inside its start, while its threads run: the rest of
    // that end (other exit handlers, static destructors) runs beside them and now and then faults. The
    // program ends here instead, with the status the engine gives such an end.
    std::fflush(nullptr);
    ::_exit(EXIT_FAILURE);
}

} // namespace

bool refusedBeforeTheEngineStarts() {
    // Known before anything starts: the program says so and ends, rather than let the engine end it from
    // inside its start while the program's threads run (an end that now and then faults).
    if (::getuid() != 0 || sandboxTurnedOff())
        return false;
    sayRefusedAsRoot();
    return true;
}

void guardPageEngineStart() {
    static const bool registered = std::atexit(explainTheEnd) == 0;
    // The engine refuses root with its sandbox on: the one cause of such an end that the program knows.
    refusedAsRoot = ::getuid() == 0 && !sandboxTurnedOff();
    starting = registered;
}

void pageEngineStarted() {
    starting = false;
}

} // namespace corvane
