/*
 * Supplies the program's fixed texts as QStrings, with the synopsis spelled out here and the
 * longer texts taken from their shared sources.
 */
#include "CommandLineTexts.h"

#include "Lean/LeanCommandLineTexts.h"
#include "Vocabulary/AppUsageInstructions.h"

namespace corvane::CommandLineTexts {

QString synopsis() {
    return QStringLiteral("corvane [memory <command> | deliver <file-path> --context <delivery-context>]");
}

QString applicationUsage() {
    return appUsageInstructions();
}

QString memoryHelp() {
    // Converted from UTF-8 on the first call and kept for later ones.
    static const QString text = QString::fromUtf8(lean::CommandLineTexts::memoryHelp);
    return text;
}

} // namespace corvane::CommandLineTexts
