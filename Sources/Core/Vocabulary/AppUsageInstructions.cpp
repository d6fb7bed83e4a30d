#include "Vocabulary/AppUsageInstructions.h"

#include <QStringList>

namespace corvane {

QString appUsageInstructions() {
    static const QString text =
        QStringList{
            QStringLiteral("Corvane app usage"),
            QString(),
            QStringLiteral("To deliver a file requested by the user, run:"),
            QStringLiteral("  corvane deliver <file-path> --context <delivery-context>"),
            QStringLiteral("Use the delivery context supplied in the current prompt. The running bridge"),
            QStringLiteral("copies the file into app storage, displays an attachment in app chat, and sends"),
            QStringLiteral("a document to the associated Telegram conversation when connected."),
            QStringLiteral(
                "Use this command when the user needs a generated file, binary, image, or document;"),
            QStringLiteral("a local path in a text reply is not file delivery. Do not execute the file."),
            QStringLiteral(
                "Only your own readable regular files up to 45 MiB, named by an absolute path that is "
                "not a symbolic link, are accepted; archive directories first."),
            QStringLiteral("Keep the source file until the command completes. Success confirms delivery;"),
            QStringLiteral("an error or timeout must not be described as successful delivery. A Telegram"),
            QStringLiteral("error can occur after the app has received the file; avoid automatic retries."),
            QStringLiteral("Contexts belong to one running prompt and expire when it ends. Never reuse a"),
            QStringLiteral("context from conversation memory or guess another conversation's destination."),
            QStringLiteral("Query these built-in instructions with: corvane memory usage"),
        }
            .join(QLatin1Char('\n'));
    return text;
}

} // namespace corvane
