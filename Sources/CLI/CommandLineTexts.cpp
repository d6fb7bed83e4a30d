#include "CommandLineTexts.h"

#include <QStringList>

namespace corvane::CommandLineTexts {

QString synopsis() {
    return QStringLiteral("corvane [memory <command> | deliver <file-path> --context <delivery-context>]");
}

QString applicationUsage() {
    static const QStringList lines = {
        QStringLiteral("Corvane app usage"),
        QString(),
        QStringLiteral("To deliver a file requested by the user, run:"),
        QStringLiteral("  corvane deliver <file-path> --context <delivery-context>"),
        QStringLiteral("Use the delivery context supplied in the current prompt. The running bridge"),
        QStringLiteral("copies the file into app storage, displays an attachment in app chat, and sends"),
        QStringLiteral("a document to the associated Telegram conversation when connected."),
        QStringLiteral("Use this command when the user needs a generated file, binary, image, or document;"),
        QStringLiteral("a local path in a text reply is not file delivery. Do not execute the file."),
        QStringLiteral("Only readable regular files up to 45 MiB are accepted; archive directories first."),
        QStringLiteral("Keep the source file until the command completes. Success confirms delivery;"),
        QStringLiteral("an error or timeout must not be described as successful delivery. A Telegram"),
        QStringLiteral("error can occur after the app has received the file; avoid automatic retries."),
        QStringLiteral("Contexts belong to one running prompt and expire when it ends. Never reuse a"),
        QStringLiteral("context from conversation memory or guess another conversation's destination."),
        QStringLiteral("Query these built-in instructions with: corvane memory usage"),
    };
    return lines.join(QLatin1Char('\n'));
}

QString memoryHelp() {
    static const QStringList lines = {
        QStringLiteral("CorvaneCLI memory <command> [--project <path>]"),
        QString(),
        QStringLiteral("Commands:"),
        QStringLiteral(
            "  usage                         Show built-in app usage and file delivery instructions"),
        QStringLiteral("  index                         Show retrieval rules and active path tree"),
        QStringLiteral("  topics                        Show active paths only"),
        QStringLiteral("  read <path-or-id>             Read one record; --all includes history/expired"),
        QStringLiteral("  search [query]                Search path, content, and tags; supports --tag"),
        QStringLiteral("  add <path> <content>           Add a small record with optional tags/expiry"),
        QStringLiteral("  update <path-or-id> [content]  Refine content, tags, or expiry in place"),
        QStringLiteral("  supersede <path-or-id> <text>  Replace a record and retain the relationship"),
        QStringLiteral("  export <file>                  Export records and history to a .cvmem file"),
        QStringLiteral("  import <file>                  Replace memory from a compatible export"),
        QStringLiteral("  append <topic> <text>         Legacy topic append compatibility"),
        QStringLiteral("  write <topic> <text>          Replace a topic with new text"),
        QStringLiteral(
            "  compact <topic> <summary>     Replace active text, preserve full text for read --full"),
        QStringLiteral("  delete <path-or-id>            Permanently remove one record"),
        QStringLiteral("  recent-topic <topic>           Promote one recent conversation topic"),
        QStringLiteral("  path                          Show the project memory database path"),
        QString(),
        QStringLiteral("Options:"),
        QStringLiteral(
            "  --global                      Use global Corvane memory instead of the current project"),
        QStringLiteral("  --tags <a,b> / --tag <tag>    Attach or filter free-form tags"),
        QStringLiteral("  --expires <ISO-8601>          Set record expiry"),
        QStringLiteral("  --clear-expiry                Remove expiry during update"),
        QStringLiteral("  --all                         Include superseded and expired records"),
    };
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvane::CommandLineTexts
