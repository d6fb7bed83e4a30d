/*
 * Finds the slash commands a text tells the user to run, use or type, and appends one sentence
 * naming them and where they work.
 */
#include "Claude/ClaudeCommandHint.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvane {

// The lookahead keeps paths out: in "run /usr/bin" the slash after "/usr" blocks the match.
QString withClaudeCommandHint(const QString& text) {
    // "run /login", "use /model", "type /upgrade": a command the text asks the user to give.
    static const QRegularExpression command(
        QStringLiteral("\\b(?:run|use|type)\\s+(/[a-z][a-z0-9-]*)(?![\\w/.])"),
        QRegularExpression::CaseInsensitiveOption);
    // A list keeps the order of first mention; lowercasing first makes "/Login" and "/login" one
    // entry.
    QStringList commands;
    for (auto matches = command.globalMatch(text); matches.hasNext();) {
        const QString name = matches.next().captured(1).toLower();
        if (!commands.contains(name))
            commands.append(name);
    }
    if (commands.isEmpty())
        return text;
    return text + QStringLiteral("\n\n") + commands.join(QStringLiteral(" and ")) +
           (commands.size() == 1 ? QStringLiteral(" belongs") : QStringLiteral(" belong")) +
           QStringLiteral(" to Claude Code itself: run `claude` in a terminal and type ") +
           commands.join(QStringLiteral(" or ")) + QStringLiteral(" there.");
}

} // namespace corvane
