/*
 * Reads loosely typed agent JSON into numbers, texts, file-change summaries and command lines.
 * Small converters decide whether a single value fits; one shared depth-first search applies them
 * through nested maps and arrays; the file-change readers build on both. A value that does not fit
 * gives an empty optional rather than an error, so callers can chain fallbacks. Plain lookups by
 * name use QJsonObject, while searches whose result depends on member order take CBOR values.
 */
#include "Codex/CodexJsonReaders.h"

#include "Codex/CodexTurnDiff.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace corvane {

std::optional<qint64> jsonIntValue(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            return std::nullopt;
        // The limits are minus and plus 2 to the power 63. The upper one is excluded because the
        // largest 64-bit integer, one less than that, has no exact double and would round up to
        // it. Truncation comes first, so 1.9 gives 1 and -1.9 gives -1.
        const double truncated = std::trunc(number);
        // Beyond what 64 bits hold the cast would be undefined.
        if (truncated < -9.2233720368547758e18 || truncated >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    qsizetype start = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        start = 1;
    if (start >= text.size())
        return std::nullopt;
    // Digits are checked one by one because toLongLong would skip surrounding blanks and accept "
    // 12". A leading sign was stepped over above, so "+12" still gives 12.
    for (qsizetype i = start; i < text.size(); ++i)
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
    // The digit check does not bound the length, so overflow shows only in this flag:
    // "9223372036854775808" is one too large and gives nothing.
    bool ok = false;
    const qint64 parsed = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

std::optional<QString> nonEmptyStringValue(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    const QString trimmed = value.toString().trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

std::optional<CodexTokenUsage> parseTokenUsage(const std::optional<QJsonObject>& object) {
    if (!object)
        return std::nullopt;
    // Presence chooses the key, not readability: with inputTokens null and input_tokens 5 the
    // count stays unset. An object with none of the keys still gives a usage, with its three
    // counts unset.
    const auto count = [&](const char* first, const char* second) -> std::optional<qint64> {
        const QString firstKey = QString::fromLatin1(first);
        if (object->contains(firstKey))
            return jsonIntValue(object->value(firstKey));
        const QString secondKey = QString::fromLatin1(second);
        if (object->contains(secondKey))
            return jsonIntValue(object->value(secondKey));
        return std::nullopt;
    };
    CodexTokenUsage usage;
    usage.inputTokens = count("inputTokens", "input_tokens");
    usage.cachedInputTokens = count("cachedInputTokens", "cached_input_tokens");
    usage.outputTokens = count("outputTokens", "output_tokens");
    return usage;
}

std::optional<QString> stringValueAtPath(const QJsonObject& object, const QStringList& path) {
    // The walk starts at the object itself, so an empty path describes the whole object as JSON.
    QJsonValue current = object;
    for (const QString& key : path) {
        if (!current.isObject())
            return std::nullopt;
        const QJsonObject level = current.toObject();
        if (level.isEmpty() || !level.contains(key))
            return std::nullopt;
        current = level.value(key);
    }
    if (current.isString())
        return current.toString();
    if (current.isNull() || current.isUndefined())
        return std::nullopt;
    if (current.isDouble()) {
        const double number = current.toDouble();
        // Below this bound a double holds every whole number exactly, so the cast loses nothing.
        // It also prints in full: 1234567 stays "1234567", where QString::number on a double would
        // give "1.23457e+06" with its default six digits.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number);
    }
    if (current.isBool())
        return current.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return errorPayloadText(current);
}

QString errorPayloadText(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return QStringLiteral("null");
    if (value.isString())
        return value.toString();
    // Indented output ends with a line break, which the trim takes off.
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)).trimmed();
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)).trimmed();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::number(value.toDouble());
}

namespace {

// Depth-first over objects (their own order: the text's, when it was read with `orderedJsonFromText`)
// and arrays (index order); `accept` gives the answer for one matching entry or nothing to search into it.
template <typename T, typename Accept>
std::optional<T> findValue(const QCborValue& value, const QSet<QString>& keys, const Accept& accept) {
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // A matching key with an unfit value does not end the search: the value itself is
            // searched next. Each member is finished, children included, before the following one,
            // so a search for "path" in {"x": {"path": "a"}, "path": "b"} gives "a", though "b"
            // lies higher.
            if (keys.contains(it.key().toString()))
                if (auto found = accept(it.value().toJsonValue()))
                    return found;
            if (auto found = findValue<T>(it.value(), keys, accept))
                return found;
        }
    } else if (value.isArray()) {
        for (const QCborValue& element : value.toArray())
            if (auto found = findValue<T>(element, keys, accept))
                return found;
    }
    return std::nullopt;
}

} // namespace

// An empty text is a match here and ends the search; findNonEmptyString walks on past a blank one.
std::optional<QString> findStringValue(const QCborValue& value, const QSet<QString>& keys) {
    return findValue<QString>(value, keys, [](const QJsonValue& v) {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
}

std::optional<bool> findBoolValue(const QCborValue& value, const QSet<QString>& keys) {
    return findValue<bool>(value, keys, [](const QJsonValue& v) {
        return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
    });
}

// Conversion goes through jsonIntValue, so the text "12" and the number 12.7 both match and give
// 12.
std::optional<qint64> findIntValue(const QCborValue& value, const QSet<QString>& keys) {
    return findValue<qint64>(value, keys, [](const QJsonValue& v) { return jsonIntValue(v); });
}

std::optional<QString> findNonEmptyString(const QCborValue& value, const QSet<QString>& keys) {
    return findValue<QString>(value, keys, [](const QJsonValue& v) { return nonEmptyStringValue(v); });
}

// Each key gets its own full search. A "diff" deep inside therefore beats a "patch" at the top,
// which one search for the three keys together would not ensure.
std::optional<QString> changeDiffText(const QCborValue& value) {
    for (const char* key : {"diff", "patch", "snippet"})
        if (auto found = findNonEmptyString(value, QSet<QString>{QString::fromLatin1(key)}))
            return found;
    return std::nullopt;
}

std::optional<QString> beforeAfterSummary(const QJsonObject& object) {
    // Here a blank or non-text value does not settle the choice: an empty oldText lets old_text be
    // tried, and so on down the list.
    const auto firstText = [&](std::initializer_list<const char*> keys) -> std::optional<QString> {
        for (const char* key : keys)
            if (auto text = nonEmptyStringValue(object.value(QLatin1String(key))))
                return text;
        return std::nullopt;
    };
    // Codex names the texts oldText/newText; Claude-style edit tools, which custom providers relay,
    // name them oldString/newString.
    const auto before =
        firstText({"oldText", "old_text", "oldString", "old_string", "before", "previous", "from"});
    const auto after =
        firstText({"newText", "new_text", "newString", "new_string", "after", "updated", "to"});
    // Both sides are needed, so a pure insertion with an empty old text gives no summary.
    if (!before || !after)
        return std::nullopt;
    const QString b = firstNonEmptyLine(*before);
    const QString a = firstNonEmptyLine(*after);
    // Only the first non-blank lines are compared. Texts that differ further down give nothing
    // here, and findBeforeAfterText then goes on into the object's members.
    if (b == a)
        return std::nullopt;
    return QStringLiteral("- before: ") + b + QStringLiteral("\n+ after: ") + a;
}

std::optional<QString> findBeforeAfterText(const QCborValue& value) {
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        // The object is tried as a whole before its members, so an outer pair of texts wins over a
        // nested one.
        if (auto summary = beforeAfterSummary(map.toJsonObject()))
            return summary;
        for (auto it = map.begin(); it != map.end(); ++it)
            if (auto found = findBeforeAfterText(it.value()))
                return found;
    } else if (value.isArray()) {
        for (const QCborValue& element : value.toArray())
            if (auto found = findBeforeAfterText(element))
                return found;
    }
    return std::nullopt;
}

QList<QCborMap> changeEntries(const OrderedJsonObject& item) {
    const QJsonValue changes = item.object().value(QStringLiteral("changes"));
    if (!changes.isArray() || changes.toArray().isEmpty())
        return {};
    // One entry of another type rejects the whole list, so a caller gets either every change or
    // none, and the toMap calls below do not turn a stray value into an empty map.
    for (const QJsonValue& change : changes.toArray())
        if (!change.isObject())
            return {};
    QList<QCborMap> entries;
    for (const QCborValue& change : item.ordered().value(QStringLiteral("changes")).toArray())
        entries << change.toMap();
    return entries;
}

std::optional<BridgeFileChangeSummary> fileChangeSummary(const QCborValue& change) {
    std::optional<QString> path;
    // The path is read only from the change's own members, while the diff and the counts are
    // searched for at any depth. A blank value under one key lets the next be tried.
    for (const char* key : {"path", "filePath", "file_path"})
        if ((path = nonEmptyStringValue(change.toMap().value(QLatin1String(key)).toJsonValue())))
            break;
    if (!path)
        return std::nullopt;
    // The before/after fallback is itself shaped like a diff, one "-" line and one "+" line, so
    // the counting below gives 1 and 1 for it.
    const QString diff =
        changeDiffText(change).or_else([&] { return findBeforeAfterText(change); }).value_or(QString());
    const auto givenAdditions = findIntValue(change, additionCountKeys());
    const auto givenDeletions = findIntValue(change, deletionCountKeys());
    const auto [countedAdditions, countedDeletions] = countDiffLineChanges(diff);
    // Given counts of zero are no evidence of a change, so a blank diff needs at least one count
    // other than zero to be reported.
    if (diff.trimmed().isEmpty() && givenAdditions.value_or(0) == 0 && givenDeletions.value_or(0) == 0)
        return std::nullopt;
    // Each count falls back on its own: given additions of 5, no given deletions and a diff with
    // two removed lines give 5 and 2. A given 0 is kept and not replaced by the counted number.
    return BridgeFileChangeSummary::reported(*path, abbreviatedDisplayPath(*path),
                                             givenAdditions.value_or(countedAdditions),
                                             givenDeletions.value_or(countedDeletions), diff);
}

// An object is labelled by its "type" text; if that is missing or not a text, the generic label is
// used, as for an absent value.
QString changeKindLabel(const QJsonValue& value) {
    if (value.isObject()) {
        const QJsonValue type = value.toObject().value(QStringLiteral("type"));
        if (type.isString())
            return type.toString();
    }
    if (value.isString())
        return value.toString();
    return QStringLiteral("change");
}

const QSet<QString>& additionCountKeys() {
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QSet<QString> keys{QStringLiteral("additions"), QStringLiteral("insertions"),
                                    QStringLiteral("added_lines"), QStringLiteral("addedLines")};
    return keys;
}

const QSet<QString>& deletionCountKeys() {
    static const QSet<QString> keys{QStringLiteral("deletions"), QStringLiteral("removals"),
                                    QStringLiteral("deleted_lines"), QStringLiteral("deletedLines")};
    return keys;
}

std::optional<QString> changeCountsText(const QCborValue& change) {
    const auto additions = findIntValue(change, additionCountKeys());
    const auto deletions = findIntValue(change, deletionCountKeys());
    QStringList parts;
    // Zero and negative counts are left out: additions 3 with deletions 0 gives "changes: +3", and
    // additions 3 with deletions 2 gives "changes: +3 / -2".
    if (additions && *additions >= 1)
        parts << QStringLiteral("+") + QString::number(*additions);
    if (deletions && *deletions >= 1)
        parts << QStringLiteral("-") + QString::number(*deletions);
    if (parts.isEmpty())
        return std::nullopt;
    return QStringLiteral("changes: ") + parts.join(QStringLiteral(" / "));
}

std::optional<QString> commandText(const QJsonObject& item) {
    const QJsonValue command = item.value(QStringLiteral("command"));
    if (command.isString())
        return command.toString();
    if (command.isArray()) {
        QStringList parts;
        bool allTexts = true;
        for (const QJsonValue& part : command.toArray()) {
            // One element that is not a text discards the list, so a command with a gap is not
            // shown; "cmd" is tried instead. An empty list passes and gives an empty command.
            if (!part.isString()) {
                allTexts = false;
                break;
            }
            parts << part.toString();
        }
        // Arguments are joined without quotes, so ["ls", "a b"] becomes "ls a b". The result suits
        // display and cannot be split back into its arguments.
        if (allTexts)
            return parts.join(u' ');
    }
    const QJsonValue cmd = item.value(QStringLiteral("cmd"));
    if (cmd.isString())
        return cmd.toString();
    return std::nullopt;
}

QString firstNonEmptyLine(const QString& text) {
    const auto pieces = text.split(u'\n', Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // Only spaces and tabs are stripped, and a line made of nothing else is passed over.
        qsizetype start = 0;
        qsizetype end = piece.size();
        while (start < end && (piece[start] == u' ' || piece[start] == u'\t'))
            ++start;
        while (end > start && (piece[end - 1] == u' ' || piece[end - 1] == u'\t'))
            --end;
        if (end > start)
            return piece.mid(start, end - start);
    }
    // Reached only when no line holds more than spaces and tabs, so the result is empty.
    return text.trimmed();
}

std::pair<qint64, qint64> countDiffLineChanges(const QString& diff) {
    qint64 additions = 0;
    qint64 deletions = 0;
    qsizetype lineStart = 0;
    const auto countLine = [&](QStringView line) {
        // The file lines must be ruled out first, since they would also match the single signs
        // below.
        if (line.startsWith(u"+++") || line.startsWith(u"---"))
            return;
        if (line.startsWith(u'+'))
            ++additions;
        else if (line.startsWith(u'-'))
            ++deletions;
    };
    for (qsizetype i = 0; i < diff.size(); ++i) {
        const char16_t c = diff[i].unicode();
        // Each character ends a line by itself. In "\r\n" the second one closes an empty line that
        // counts for nothing, so "+a\r\n-b" still gives 1 and 1.
        if (c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            countLine(QStringView(diff).mid(lineStart, i - lineStart));
            lineStart = i + 1;
        }
    }
    // The last line may have no line break after it; when there is one, this rest is empty and
    // adds nothing.
    countLine(QStringView(diff).mid(lineStart));
    return {additions, deletions};
}

} // namespace corvane
