/*
 * Writes one console line to the given logging category as source, line number and message,
 * separated by spaces and unquoted.
 */
#include "Kit/PageConsoleLog.h"

namespace corvane {

void logPageConsoleLine(const QLoggingCategory& category, bool isError, const QString& source, int line,
                        const QString& message) {
    if (isError)
        qCWarning(category).noquote() << source << line << message;
    else
        qCDebug(category).noquote() << source << line << message;
}

} // namespace corvane
