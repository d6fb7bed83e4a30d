/*
 * Finds the interactive program and runs it in place of the current process, or prints an error
 * and returns 1 when it is missing or cannot be executed.
 */
#include "InteractiveLauncher.h"

#include "Console.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace corvane {

QString interactiveProgramPath() {
    // The link names the binary that is running, so a start through a symlink still searches
    // beside the real file.
    const QString folder = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    const QString name = QLatin1String(interactiveProgramName);
    for (const QString& candidate :
         {folder + QLatin1Char('/') + name, folder + QStringLiteral("/../lib/corvane/") + name}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

int startInteractiveMode(Console& console) {
    const QString program = interactiveProgramPath();
    if (program.isEmpty()) {
        console.printErrorLine(QStringLiteral("The interactive mode is not installed: ") +
                               QLatin1String(interactiveProgramName) +
                               QStringLiteral(" was not found beside this program."));
        return 1;
    }
    const QByteArray path = QFile::encodeName(program);
    // Only the program's path is passed on, as argv[0]: the arguments this process was given do
    // not reach the new one. The null ends the list for execv.
    char* const arguments[] = {const_cast<char*>(path.constData()), nullptr};
    ::execv(path.constData(), arguments);
    console.printErrorLine(QStringLiteral("The interactive mode could not be started: ") +
                           QString::fromLocal8Bit(std::strerror(errno)));
    return 1;
}

} // namespace corvane
