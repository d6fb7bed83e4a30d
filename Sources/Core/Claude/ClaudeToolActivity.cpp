/*
 * Turns a tool call's JSON input and its result into the texts a user sees: a short activity line,
 * an optional longer detail, a file change summary and a clipped result. Each formatter picks its
 * wording by the tool's name and reads the input through helpers that treat a field of the wrong
 * type as missing. Detail and change summary build their diffs with the same helpers,
 * editDiffLines() and prefixedLines(), so both show the same excerpt. Results pass through
 * toolResultText(), which also serves the error summaries of the stream state.
 */
#include "Claude/ClaudeToolActivity.h"

#include "Platform/GraphemeText.h"

#include <QDir>
#include <QJsonArray>
#include <QStringList>

namespace corvane {

namespace {

const QString pathPlaceholder = QStringLiteral("(unknown path)");
const QString fence = QStringLiteral("```");

// An empty string counts as present. stringOr() therefore uses its fallback only for a field that
// is missing or not a string: a "file_path" of "" stays empty and doesn't become the placeholder.
std::optional<QString> stringValue(const QJsonObject& input, const char* key) {
    const QJsonValue value = input.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QString stringOr(const QJsonObject& input, const char* key, const QString& fallback) {
    return stringValue(input, key).value_or(fallback);
}

QString editPath(const QJsonObject& input) {
    // "notebook_path" is looked at only when "file_path" is not a string.
    return stringValue(input, "file_path")
        .or_else([&] { return stringValue(input, "notebook_path"); })
        .value_or(pathPlaceholder);
}

QString diffOpening() {
    // Starts with a line break because it is appended to the line that names the tool and path.
    return QStringLiteral("\n") + fence + QStringLiteral("diff\n");
}

QString fenceClose() {
    return QStringLiteral("\n") + fence;
}

QString plural(qsizetype count, const QString& noun) {
    // Only a count of exactly 1 goes without the "s": "1 item", but "0 items".
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

// The path as the user reads it: the home folder as "~", and a long path cut to its last four parts.
QString displayPath(const QString& path, const QString& home) {
    QString shown = path;
    // The check for an empty home matters: replacing an empty string would insert "~" between all
    // the characters. With the home "/home/u", "/home/u/src/a.cpp" becomes "~/src/a.cpp".
    if (!home.isEmpty())
        shown.replace(home, QStringLiteral("~"));
    if (graphemeCount(shown) <= 64)
        return shown;
    const QStringList parts = shown.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // With four parts or fewer the cut would remove nothing, so such a path stays whole however
    // long it is. Above that, a path of the form /a/b/c/d/e that is over 64 characters becomes
    // ".../b/c/d/e". Empty parts are skipped, so the leading slash isn't counted as one.
    if (parts.size() < 5)
        return shown;
    return QStringLiteral(".../") + parts.mid(parts.size() - 4).join(QLatin1Char('/'));
}

} // namespace

// Gives a line for whatever tool comes: exact names first, then the "mcp__" prefix, then a general
// "Calling" line. A new tool needs a branch here only if its input is worth showing.
QString formatToolActivity(const QString& toolName, const QJsonObject& input) {
    if (toolName == QLatin1String("Bash")) {
        const QString command = stringOr(input, "command", {});
        return command.isEmpty() ? QStringLiteral("Running Bash") : QStringLiteral("$ ") + command;
    }
    if (toolName == QLatin1String("Read") || toolName == QLatin1String("Write") ||
        toolName == QLatin1String("Edit"))
        return toolName + QLatin1Char(' ') + stringOr(input, "file_path", pathPlaceholder);
    if (toolName == QLatin1String("NotebookEdit"))
        return toolName + QLatin1Char(' ') + editPath(input);
    if (toolName == QLatin1String("Glob") || toolName == QLatin1String("Grep"))
        return toolName + QLatin1Char(' ') + stringOr(input, "pattern", {});
    if (toolName == QLatin1String("WebFetch"))
        return toolName + QLatin1Char(' ') + stringOr(input, "url", {});
    if (toolName == QLatin1String("WebSearch"))
        return toolName + QLatin1Char(' ') + stringOr(input, "query", {});
    if (toolName == QLatin1String("TodoWrite")) {
        const QJsonValue todos = input.value(QLatin1String("todos"));
        return QStringLiteral("TodoWrite (") +
               plural(todos.isArray() ? todos.toArray().size() : 0, QStringLiteral("item")) +
               QLatin1Char(')');
    }
    if (toolName == QLatin1String("Task")) {
        QString title = QStringLiteral("Task ") + stringOr(input, "subagent_type", QStringLiteral("agent"));
        if (const QString description = stringOr(input, "description", {}); !description.isEmpty())
            title += QStringLiteral(": ") + description;
        return title;
    }
    if (toolName.startsWith(QLatin1String("mcp__")))
        return QStringLiteral("MCP tool: ") + toolName;
    return QStringLiteral("Calling ") + toolName;
}

// Returns nothing for tools without a branch, and also when the field that makes up the detail is
// missing or empty, so callers must be ready to go without a detail.
std::optional<QString> formatToolDetail(const QString& toolName, const QJsonObject& input) {
    if (toolName == QLatin1String("Write")) {
        const auto body = prefixedLines(stringValue(input, "content"), QStringLiteral("+ "), 12);
        if (!body)
            return std::nullopt;
        return QStringLiteral("Write ") + stringOr(input, "file_path", pathPlaceholder) + diffOpening() +
               *body + fenceClose();
    }
    if (toolName == QLatin1String("Edit") || toolName == QLatin1String("NotebookEdit")) {
        const auto body = editDiffLines(stringValue(input, "old_string"), stringValue(input, "new_string"));
        if (!body)
            return std::nullopt;
        return toolName + QLatin1Char(' ') + editPath(input) + diffOpening() + *body + fenceClose();
    }
    if (toolName == QLatin1String("Bash")) {
        const QString command = stringOr(input, "command", {});
        if (command.isEmpty())
            return std::nullopt;
        // The description is trimmed first, so one made of white space adds no empty pair of
        // parentheses.
        const QString description = stringOr(input, "description", {}).trimmed();
        if (description.isEmpty())
            return QStringLiteral("$ ") + command;
        return QStringLiteral("$ ") + command + QStringLiteral("\n(") + description + QLatin1Char(')');
    }
    if (toolName == QLatin1String("Task")) {
        const QString description = stringOr(input, "description", {});
        if (description.isEmpty())
            return std::nullopt;
        return QStringLiteral("Task ") + stringOr(input, "subagent_type", QStringLiteral("agent")) +
               QLatin1Char('\n') + description;
    }
    return std::nullopt;
}

std::optional<BridgeFileChangeSummary> toolFileChangeSummary(const QString& toolName,
                                                             const QJsonObject& input) {
    // Takes the home folder of the current user; the other overload lets the caller choose it,
    // which makes the shown path independent of the machine.
    return toolFileChangeSummary(toolName, input, QDir::homePath());
}

std::optional<BridgeFileChangeSummary>
toolFileChangeSummary(const QString& toolName, const QJsonObject& input, const QString& homeDirectory) {
    std::optional<QString> path;
    std::optional<QString> diff;
    if (toolName == QLatin1String("Edit") || toolName == QLatin1String("NotebookEdit")) {
        path = stringValue(input, "file_path").or_else([&] { return stringValue(input, "notebook_path"); });
        diff = editDiffLines(stringValue(input, "old_string"), stringValue(input, "new_string"));
    } else if (toolName == QLatin1String("Write")) {
        path = stringValue(input, "file_path");
        diff = prefixedLines(stringValue(input, "content"), QStringLiteral("+ "), 12);
    } else {
        return std::nullopt;
    }
    // No placeholder stands in for the path here, unlike in formatToolDetail(): a change without a
    // usable path or without a diff gives no summary.
    if (!diff || !path || path->trimmed().isEmpty())
        return std::nullopt;
    const QString trimmedPath = path->trimmed();
    // Counted from the very diff text that is handed on, so the two numbers match the lines in it.
    const auto [additions, deletions] = countToolDiffLines(*diff);
    return BridgeFileChangeSummary::reported(trimmedPath, displayPath(trimmedPath, homeDirectory), additions,
                                             deletions, *diff);
}

// Only the six tools named below show their successful results. An unknown name or another tool,
// such as Edit, gives nothing, and toolResultSummary() then stays silent too.
std::optional<QString> formatToolResult(const std::optional<QString>& toolName, const QJsonValue& content) {
    if (!toolName)
        return std::nullopt;
    QString header;
    bool fenced = false;
    if (*toolName == QLatin1String("Bash") || *toolName == QLatin1String("Read")) {
        header = *toolName == QLatin1String("Bash") ? QStringLiteral("↳ Bash result\n")
                                                    : QStringLiteral("↳ Read content\n");
        header += fence + QStringLiteral("text\n");
        fenced = true;
    } else if (*toolName == QLatin1String("Grep") || *toolName == QLatin1String("Glob") ||
               *toolName == QLatin1String("WebFetch") || *toolName == QLatin1String("WebSearch")) {
        // The prefix picks the singular for WebFetch and WebSearch; Grep and Glob get "results".
        header = QStringLiteral("↳ ") + *toolName +
                 (toolName->startsWith(QLatin1String("Web")) ? QStringLiteral(" result\n")
                                                             : QStringLiteral(" results\n"));
    } else {
        return std::nullopt;
    }
    const QString body = toolResultText(content);
    // Leaves out the header as well, so an empty result doesn't show as an empty block.
    if (body.isEmpty())
        return std::nullopt;
    // The fence is closed after the body was clipped. Clipping the finished text instead could cut
    // the closing fence off.
    return header + body + (fenced ? fenceClose() : QString());
}

// Accepts a plain string or an array of blocks. Blocks of other types are skipped, but one element
// that is not an object empties the whole text. Text blocks are joined with line breaks, whereas
// claudeMessageText() joins them directly.
QString toolResultText(const QJsonValue& content) {
    if (content.isString())
        return clipToolText(content.toString(), 5, 600);
    if (!content.isArray())
        return {};
    const QJsonArray blocks = content.toArray();
    QStringList texts;
    for (const QJsonValue& block : blocks) {
        if (!block.isObject())
            return {};
        const QJsonObject object = block.toObject();
        if (object.value(QLatin1String("type")) == QLatin1String("text") &&
            object.value(QLatin1String("text")).isString())
            texts << object.value(QLatin1String("text")).toString();
    }
    return clipToolText(texts.join(QLatin1Char('\n')), 5, 600);
}

// Cuts by lines first, then by characters. Seven lines with a maximum of 5 give the first five and
// "…(2 more lines)". That note counts towards the character limit, so if the text is still too
// long the note is cut away and a single "…" ends it.
QString clipToolText(const QString& text, int maximumLines, int maximumCharacters) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString clipped = lines.mid(0, maximumLines).join(QLatin1Char('\n'));
    if (lines.size() > maximumLines) {
        const qsizetype dropped = lines.size() - maximumLines;
        clipped += QStringLiteral("\n…(") + plural(dropped, QStringLiteral("more line")) + QLatin1Char(')');
    }
    // Counting to one past the limit is enough to know that the text is too long.
    if (graphemeCountUpTo(clipped, maximumCharacters + 1) > maximumCharacters)
        clipped = firstGraphemes(clipped, maximumCharacters) + QStringLiteral("…");
    return clipped;
}

// Lists the old lines, then the new ones, without looking for lines they share, at most eight of
// each. Old text "a\nb" and new text "c" give "- a", "- b", "+ c". A text that is present but
// empty still splits into one empty line and so adds a bare prefix.
std::optional<QString> editDiffLines(const std::optional<QString>& oldText,
                                     const std::optional<QString>& newText) {
    if (!oldText && !newText)
        return std::nullopt;
    QStringList lines;
    if (oldText)
        for (const QString& line : oldText->split(QLatin1Char('\n')).mid(0, 8))
            lines << QStringLiteral("- ") + line;
    if (newText)
        for (const QString& line : newText->split(QLatin1Char('\n')).mid(0, 8))
            lines << QStringLiteral("+ ") + line;
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> prefixedLines(const std::optional<QString>& text, const QString& prefix,
                                     int maximumLines) {
    // Here an empty text counts as nothing, while editDiffLines() gives it a line.
    if (!text || text->isEmpty())
        return std::nullopt;
    QStringList lines = text->split(QLatin1Char('\n')).mid(0, maximumLines);
    for (QString& line : lines)
        line.prepend(prefix);
    return lines.join(QLatin1Char('\n'));
}

// Looks only at the first character of each line, which works because the helpers above put their
// sign before the content: an added line "-x" reads "+ -x" and counts as an addition. "- a", "-
// b", "+ c" give 1 addition and 2 deletions.
std::pair<qint64, qint64> countToolDiffLines(const QString& diff) {
    qint64 additions = 0;
    qint64 deletions = 0;
    for (const QString& line : diff.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('+')))
            ++additions;
        else if (line.startsWith(QLatin1Char('-')))
            ++deletions;
    }
    return {additions, deletions};
}

} // namespace corvane
