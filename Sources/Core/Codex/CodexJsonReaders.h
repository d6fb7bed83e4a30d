#pragma once

#include "Platform/LooseJsonValues.h"
#include "Platform/OrderedJson.h"
#include "Vocabulary/BridgeFileChangeSummary.h"
#include "Vocabulary/CodexTokenUsage.h"

#include <QCborMap>
#include <QCborValue>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace corvane {

// Readers of the loosely typed JSON that agents send: the same fact may come camelCase or snake_case,
// as a number or as a decimal text.

// An integer as is, another number truncated toward zero, or a signed decimal text that fits 64 bits.
std::optional<qint64> jsonIntValue(const QJsonValue& value);
// A text that is not blank, trimmed.
std::optional<QString> nonEmptyStringValue(const QJsonValue& value);

// Each count from its camelCase key, or its snake_case key only when the first is absent.
std::optional<CodexTokenUsage> parseTokenUsage(const std::optional<QJsonObject>& object);

// The value along `path` through non-empty objects: a text as is, null as nothing, else its description.
std::optional<QString> stringValueAtPath(const QJsonObject& object, const QStringList& path);
// "null" for nothing, the text itself, else the pretty-printed JSON.
QString errorPayloadText(const QJsonValue& value);

// Depth-first searches, the one walk every agent's JSON is searched with: the first entry whose key is in
// `keys` and whose value fits, each object's members walked in its own order. They take no QJsonObject,
// which has sorted its members by name: give them what `orderedJsonFromText` or `OrderedJsonObject` read,
// which keeps the text's order, so that the member the agent put first wins.
std::optional<QString> findStringValue(const QCborValue& value, const QSet<QString>& keys);
std::optional<bool> findBoolValue(const QCborValue& value, const QSet<QString>& keys);
std::optional<qint64> findIntValue(const QCborValue& value, const QSet<QString>& keys);
std::optional<QString> findNonEmptyString(const QCborValue& value, const QSet<QString>& keys);

// The one reader of a file change's members, for the Codex executor and the progress observations alike.
// The first "diff", "patch" or "snippet" text found anywhere, in that order of keys.
std::optional<QString> changeDiffText(const QCborValue& value);
// "- before: ...\n+ after: ..." from the first lines of the first object (depth first) whose old and new
// texts differ.
std::optional<QString> findBeforeAfterText(const QCborValue& value);
// The same for one object: its old text (oldText, oldString, before, ... in camelCase or snake_case) and
// its new text.
std::optional<QString> beforeAfterSummary(const QJsonObject& object);
// A file-change item's "changes", each with its members in the order the agent wrote them; nothing when
// any of them is not an object.
QList<QCborMap> changeEntries(const OrderedJsonObject& item);
// One entry of a file-change item's "changes": its path (path, filePath or file_path), its diff (or the
// before/after lines) and its counts, given or else counted from the diff; nothing without a path or
// without any change.
std::optional<BridgeFileChangeSummary> fileChangeSummary(const QCborValue& change);
QString changeKindLabel(const QJsonValue& value);
std::optional<QString> changeCountsText(const QCborValue& change);
// "command" as a text or a list of texts joined with blanks, else "cmd".
std::optional<QString> commandText(const QJsonObject& item);

QString firstNonEmptyLine(const QString& text);
// (additions, deletions); the "+++"/"---" file lines count for nothing.
std::pair<qint64, qint64> countDiffLineChanges(const QString& diff);

const QSet<QString>& additionCountKeys();
const QSet<QString>& deletionCountKeys();

} // namespace corvane
