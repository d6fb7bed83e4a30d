#include "Commands/ClaudeCapabilities.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// The help shows an option as "--effort <level>  Effort level (choices: "low", "medium", "high")"; what
// stands between the parentheses after the option's name, up to the end of its line, is the list.
QStringList choicesFor(const QString& helpText, const QString& option) {
    const QRegularExpression line(QRegularExpression::escape(option) + QStringLiteral("(?![\\w-])[^\\n]*"));
    const QRegularExpressionMatch match = line.match(helpText);
    if (!match.hasMatch())
        return {};
    static const QRegularExpression parenthesised(QStringLiteral("\\(([^()]*)\\)"));
    const QString rest = match.captured(0);
    QStringList choices;
    auto groups = parenthesised.globalMatch(rest);
    while (groups.hasNext()) {
        QString inside = groups.next().captured(1);
        // "choices: a, b" and plain "a, b" are both lists; a remark such as "(default: x)" is not.
        const qsizetype colon = inside.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            if (!inside.left(colon).trimmed().startsWith(QLatin1String("choice")))
                continue;
            inside = inside.mid(colon + 1);
        }
        for (QString part : inside.split(QLatin1Char(','))) {
            part = part.trimmed();
            while (!part.isEmpty() && (part.front() == QLatin1Char('"') || part.front() == QLatin1Char('\'')))
                part.remove(0, 1);
            while (!part.isEmpty() && (part.back() == QLatin1Char('"') || part.back() == QLatin1Char('\'')))
                part.chop(1);
            part = part.trimmed();
            if (!part.isEmpty())
                choices.append(part);
        }
        if (!choices.isEmpty())
            return choices;
    }
    return {};
}

} // namespace

ClaudeCapabilities claudeCapabilitiesFromHelp(const QString& helpText) {
    return ClaudeCapabilities{choicesFor(helpText, QStringLiteral("--effort")),
                              choicesFor(helpText, QStringLiteral("--permission-mode"))};
}

QString claudeVersionFromOutput(const QString& output) {
    static const QRegularExpression version(QStringLiteral("\\d+(?:\\.\\d+)+"));
    return version.match(output).captured(0);
}

} // namespace corvane
