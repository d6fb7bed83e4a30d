#include "CommandLineTexts.h"

#include "Vocabulary/AppUsageInstructions.h"

#include <QStringList>

namespace corvane::CommandLineTexts {

QString synopsis() {
    return QStringLiteral("corvane [memory <command> | deliver <file-path> --context <delivery-context>]");
}

QString applicationUsage() {
    return appUsageInstructions();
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
