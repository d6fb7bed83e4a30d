/*
 * Reads values out of Codex notifications and words them as progress text. Most functions are thin
 * wrappers that give the shared Codex readers one name for progress code; the real decisions are
 * in the usage-limit and command texts, which rank the possible sources and return nothing when
 * there is nothing to report. The functions keep no state between calls.
 */
#include "Progress/CodexProgressReaders.h"

#include "Codex/CodexItemParsing.h"
#include "Codex/CodexJsonReaders.h"
#include "Codex/CodexTurnDiff.h"

#include <QCborMap>
#include <QDateTime>
#include <QJsonArray>

namespace corvane {

namespace {

// The trimmed text of the first listed top-level member that is a string with visible content.
std::optional<QString> firstTrimmedMember(const QJsonObject& object,
                                          std::initializer_list<const char*> names) {
    // The order of the names is the priority: a later name is tried only when the earlier ones
    // hold no usable text.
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
    return findNonEmptyString(value, keys);
}

std::optional<QString> firstStringValueInKeyOrder(const QStringList& keys, const QCborValue& value) {
    // Searches once per key, so the list's order decides. With keys "a" and "b", "b" is looked for
    // only if "a" is found nowhere; a single search with both in a set could not rank them.
    for (const QString& key : keys)
        if (auto found = firstNonEmptyStringValue(QSet<QString>{key}, value))
            return found;
    return std::nullopt;
}

std::optional<qint64> firstIntegerValue(const QSet<QString>& keys, const QCborValue& value) {
    return findIntValue(value, keys);
}

std::optional<QString> codexUsageLimitText(const OrderedJsonObject& params) {
    static const QSet<QString> messageKeys{QStringLiteral("rateLimitReachedType"),
                                           QStringLiteral("limitReachedType")};
    static const QSet<QString> flagKeys{QStringLiteral("isRateLimited"), QStringLiteral("rateLimited"),
                                        QStringLiteral("limitReached")};
    const QCborMap ordered = params.ordered();
    // A named limit type says more than a bare flag, so it is tried first.
    if (const auto message = firstNonEmptyStringValue(messageKeys, ordered))
        return QStringLiteral("Codex usage limit reached: ") + *message;
    // A flag that is missing counts the same as one that is false.
    if (findBoolValue(ordered, flagKeys).value_or(false))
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
        // Without a command there is nothing to name, so only a failure is still worth reporting.
        if (completed && codexCommandFailed(item))
            return QStringLiteral("Codex command failed.");
        return std::nullopt;
    }
    if (completed) {
        // Refused by the user: it never ran.
        if (isDeclinedCommandItem(item))
            return declinedCommandText(*command);
        // A nonzero code decides by itself: code 2 for "make" gives "Codex command failed (2):
        // make". A zero or missing code leaves the verdict to codexCommandFailed below.
        if (const auto code = codexCommandExitCode(item); code && *code != 0)
            return QStringLiteral("Codex command failed (") + QString::number(*code) + QStringLiteral("): ") +
                   *command;
        return (codexCommandFailed(item) ? QStringLiteral("Codex command failed: ")
                                         : QStringLiteral("Codex finished: ")) +
               *command;
    }
    // The folder goes on a second line, and only while the command runs; "cwd" wins over
    // "workdir".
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

} // namespace corvane
