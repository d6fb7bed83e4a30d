#include "Progress/CodexProgressReaders.h"

#include "Codex/CodexItemParsing.h"
#include "Codex/CodexJsonReaders.h"
#include "Codex/CodexTurnDiff.h"

#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QJsonArray>

namespace corvane {

namespace {

template <typename T, typename Accept>
std::optional<T> searchDepthFirst(const QCborValue& value, const QSet<QString>& keys, const Accept& accept) {
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (keys.contains(it.key().toString()))
                if (auto found = accept(it.value().toJsonValue()))
                    return found;
            if (auto found = searchDepthFirst<T>(it.value(), keys, accept))
                return found;
        }
    } else if (value.isArray()) {
        const QCborArray array = value.toArray();
        for (const QCborValue& element : array)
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

std::optional<QString> firstNonEmptyStringValue(const QSet<QString>& keys, const QCborValue& value) {
    return searchDepthFirst<QString>(value, keys, [](const QJsonValue& v) { return nonEmptyStringValue(v); });
}

std::optional<QString> firstNonEmptyStringValue(const QSet<QString>& keys, const QJsonValue& value) {
    return firstNonEmptyStringValue(keys, QCborValue::fromJsonValue(value));
}

std::optional<QString> firstStringValueInKeyOrder(const QStringList& keys, const QCborValue& value) {
    for (const QString& key : keys)
        if (auto found = firstNonEmptyStringValue(QSet<QString>{key}, value))
            return found;
    return std::nullopt;
}

std::optional<QString> firstStringValueInKeyOrder(const QStringList& keys, const QJsonValue& value) {
    return firstStringValueInKeyOrder(keys, QCborValue::fromJsonValue(value));
}

std::optional<qint64> firstIntegerValue(const QSet<QString>& keys, const QCborValue& value) {
    return searchDepthFirst<qint64>(value, keys, [](const QJsonValue& v) { return progressIntegerValue(v); });
}

std::optional<qint64> firstIntegerValue(const QSet<QString>& keys, const QJsonValue& value) {
    return firstIntegerValue(keys, QCborValue::fromJsonValue(value));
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

std::optional<BridgeFileChangeSummary> codexFileChangeSummary(const QCborValue& change) {
    return fileChangeSummary(change);
}

std::optional<BridgeFileChangeSummary> codexFileChangeSummary(const QJsonObject& change) {
    return fileChangeSummary(change);
}

} // namespace corvane
