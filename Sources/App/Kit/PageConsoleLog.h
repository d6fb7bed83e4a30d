#pragma once

#include <QLoggingCategory>
#include <QString>

namespace corvane {

// A line a page's script wrote to its console, in the program's log under the page's category: errors as
// warnings, everything else for debugging.
void logPageConsoleLine(const QLoggingCategory& category, bool isError, const QString& source, int line,
                        const QString& message);

} // namespace corvane
