#include "Progress/CodexProgressReaders.h"

#include "Codex/CodexItemParsing.h"
#include "Codex/CodexJsonReaders.h"
#include "Codex/CodexTurnDiff.h"

#include <QDateTime>
#include <QJsonArray>

namespace corvane {

namespace {

template <typename T, typename Accept>
std::optional<T> searchDepthFirst(const QJsonValue& value, const QSet<QString>& keys, const Accept& accept) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (keys.contains(it.key()))
                if (auto found = accept(it.value()))
                    return found;
            if (auto found = searchDepthFirst<T>(it.value(), keys, accept))
                return found;
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            if (auto found = searchDepthFirst<T>(element, keys, accept))
                return found;
    }
    return std::nullopt;
}

// The trimmed text of the first listed top-level member that is a string with visible content.
std::optional<QString> firstTrimmedMember(const QJsonObject& object,
                                          std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (auto text = nonEmptyStringValue(object.value(QLatin1String(name))))
            return text;
    return std::nullopt;
}

} // namespace

std::optional<qint64> progressIntegerValue(const QJsonValue& value) {
    return jsonIntValue(value);
}

std::optional<QString> firstNonEmptyStringValue(const QSet<QString>& keys, const QJsonValue& value) {
    return searchDepthFirst<QString>(value, keys, [](const QJsonValue& v) { return nonEmptyStringValue(v); });
}

std::optional<QString> firstStringValueInKeyOrder(const QStringList& keys, const QJsonValue& value) {
    for (const QString& key : keys)
        if (auto found = firstNonEmptyStringValue(QSet<QString>{key}, value))
            return found;
    return std::nullopt;
}

std::optional<qint64> firstIntegerValue(const QSet<QString>& keys, const QJsonValue& value) {
    return searchDepthFirst<qint64>(value, keys, [](const QJsonValue& v) { return progressIntegerValue(v); });
}

std::optional<QString> codexUsageLimitText(const QJsonObject& params) {
    static const QSet<QString> messageKeys{QStringLiteral("rateLimitReachedType"),
                                           QStringLiteral("limitReachedType")};
    static const QSet<QString> flagKeys{QStringLiteral("isRateLimited"), QStringLiteral("rateLimited"),
                                        QStringLiteral("limitReached")};
    if (const auto message = firstNonEmptyStringValue(messageKeys, params))
        return QStringLiteral("Codex usage limit reached: ") + *message;
    if (findBoolValue(params, flagKeys).value_or(false))
        return QStringLiteral("Codex usage limit reached.");
    return std::nullopt;
}

QString codexTurnStatusText(const QJsonObject& params) {
    return threadStatusText(params);
}

std::optional<qint64> codexCommandExitCode(const QJsonObject& item) {
    return commandExitCode(item);
}

bool codexCommandFailed(const QJsonObject& item) {
    return isFailedCommandItem(item);
}

std::optional<QString> codexCommandProgressText(const QJsonObject& item, bool completed) {
    const auto command = commandText(item);
    if (!command) {
        if (completed && codexCommandFailed(item))
            return QStringLiteral("Codex command failed.");
        return std::nullopt;
    }
    if (completed) {
        if (const auto code = codexCommandExitCode(item); code && *code != 0)
            return QStringLiteral("Codex command failed (") + QString::number(*code) + QStringLiteral("): ") +
                   *command;
        return (codexCommandFailed(item) ? QStringLiteral("Codex command failed: ")
                                         : QStringLiteral("Codex finished: ")) +
               *command;
    }
    if (const auto directory = firstTrimmedMember(item, {"cwd", "workdir"}))
        return QStringLiteral("Codex is running ") + *command + u'\n' + progressDisplayPath(*directory);
    return QStringLiteral("Codex is running ") + *command;
}

QString progressDisplayPath(const QString& path) {
    // Only a leading home folder that ends at a component becomes "~": "/home/al" inside
    // "/home/alex/x" or in the middle of a path is left alone.
    return abbreviatedDisplayPath(path);
}

std::pair<qint64, qint64> countUnifiedDiffLines(const QString& diff) {
    qint64 additions = 0;
    qint64 deletions = 0;
    for (QStringView line : QStringView(diff).split(u'\n')) {
        if (line.startsWith(u'+') && !line.startsWith(u"+++"))
            ++additions;
        else if (line.startsWith(u'-') && !line.startsWith(u"---"))
            ++deletions;
    }
    return {additions, deletions};
}

std::optional<QString> beforeAfterDiff(const QJsonObject& object) {
    const auto before = firstTrimmedMember(
        object, {"oldText", "old_text", "oldString", "old_string", "before", "previous", "from"});
    const auto after = firstTrimmedMember(
        object, {"newText", "new_text", "newString", "new_string", "after", "updated", "to"});
    if (!before || !after)
        return std::nullopt;
    const QString beforeLine = firstNonEmptyLine(*before);
    const QString afterLine = firstNonEmptyLine(*after);
    if (beforeLine == afterLine)
        return std::nullopt;
    return QStringLiteral("- before: ") + beforeLine + QStringLiteral("\n+ after: ") + afterLine;
}

std::optional<QString> firstBeforeAfterDiff(const QJsonValue& value) {
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        if (auto diff = beforeAfterDiff(object))
            return diff;
        for (auto it = object.begin(); it != object.end(); ++it)
            if (auto diff = firstBeforeAfterDiff(it.value()))
                return diff;
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            if (auto diff = firstBeforeAfterDiff(element))
                return diff;
    }
    return std::nullopt;
}

std::optional<BridgeFileChangeSummary> codexFileChangeSummary(const QJsonObject& change) {
    const auto path = firstTrimmedMember(change, {"path", "filePath", "file_path"});
    if (!path)
        return std::nullopt;
    static const QStringList diffKeys{QStringLiteral("diff"), QStringLiteral("patch"),
                                      QStringLiteral("snippet")};
    static const QSet<QString> additionKeys{QStringLiteral("additions"), QStringLiteral("insertions"),
                                            QStringLiteral("added_lines"), QStringLiteral("addedLines")};
    static const QSet<QString> deletionKeys{QStringLiteral("deletions"), QStringLiteral("removals"),
                                            QStringLiteral("deleted_lines"), QStringLiteral("deletedLines")};
    QString diff = firstStringValueInKeyOrder(diffKeys, change)
                       .or_else([&] { return firstBeforeAfterDiff(change); })
                       .value_or(QString());
    const auto givenAdditions = firstIntegerValue(additionKeys, change);
    const auto givenDeletions = firstIntegerValue(deletionKeys, change);
    const auto [countedAdditions, countedDeletions] = countUnifiedDiffLines(diff);
    const bool givenChange =
        (givenAdditions && *givenAdditions != 0) || (givenDeletions && *givenDeletions != 0);
    if (diff.trimmed().isEmpty() && !givenChange)
        return std::nullopt;
    return BridgeFileChangeSummary::reported(*path, progressDisplayPath(*path),
                                             givenAdditions.value_or(countedAdditions),
                                             givenDeletions.value_or(countedDeletions), diff);
}

} // namespace corvane
