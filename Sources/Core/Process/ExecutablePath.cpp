/*
 * Turns text from a setting or a lookup command into a checked path; the command variant discards
 * the output of a run that failed or timed out and passes the rest to the text variant.
 */
#include "Process/ExecutablePath.h"

#include "Process/SynchronousProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvane {

std::optional<QString> executablePathFromLookupOutput(const QString& text) {
    static const QRegularExpression lineBreaks(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    // Only empty lines were skipped above: a first line of blanks ends in nothing, even when a
    // path follows it.
    const QString candidate = lines.first().trimmed();
    if (candidate.isEmpty())
        return std::nullopt;
    // From /home/u, "bin/../tool" becomes /home/u/tool; an absolute candidate ignores the working
    // directory.
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(candidate));
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return path;
}

std::optional<QString> executablePathFromLookupCommand(const QString& program, const QStringList& arguments,
                                                       std::chrono::milliseconds timeout) {
    const auto output = runProcessCapturingOutput(program, arguments, timeout);
    if (!output || output->timedOut || output->exitCode != 0)
        return std::nullopt;
    return executablePathFromLookupOutput(output->standardOutput);
}

} // namespace corvane
