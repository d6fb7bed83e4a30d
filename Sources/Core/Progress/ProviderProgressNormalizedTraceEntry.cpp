/*
 * Converts labelled progress steps between structs, JSON objects and single lines of text. Reading
 * is all or nothing: one member that fails to read rejects the entry. Writing goes through toJson,
 * and encodeTraceLine then makes sure that the result takes up exactly one line. The readers and
 * writers share their key names only by spelling them alike, so a key must be changed on both
 * sides together, or entries written before and after will not read back whole.
 */
#include "Progress/ProviderProgressNormalizedTraceEntry.h"

#include "Platform/JsonDecoding.h"

#include <QJsonDocument>
#include <cmath>

namespace corvane {

std::optional<ProviderFileChangeExtractionLabel>
ProviderFileChangeExtractionLabel::fromJson(const QJsonObject& o) {
    using namespace json;
    // Built in a local that is returned only when all five members were read, so a caller never
    // gets a half-filled label.
    ProviderFileChangeExtractionLabel label;
    const bool ok = readText(o, QLatin1String("path"), label.path) &&
                    readText(o, QLatin1String("displayPath"), label.displayPath) &&
                    readInt64(o, QLatin1String("additions"), label.additions) &&
                    readInt64(o, QLatin1String("deletions"), label.deletions) &&
                    readText(o, QLatin1String("diff"), label.diff);
    if (!ok)
        return std::nullopt;
    return label;
}

QJsonObject ProviderFileChangeExtractionLabel::toJson() const {
    return QJsonObject{
        {QStringLiteral("path"), path},           {QStringLiteral("displayPath"), displayPath},
        {QStringLiteral("additions"), additions}, {QStringLiteral("deletions"), deletions},
        {QStringLiteral("diff"), diff},
    };
}

// The chain stops at the first member that fails, and the partly filled entry is discarded. A
// member added later should be read with one of the optional readers: a required one would reject
// every line written before it existed.
std::optional<ProviderProgressNormalizedTraceEntry>
ProviderProgressNormalizedTraceEntry::fromJson(const QJsonObject& o) {
    using namespace json;
    ProviderProgressNormalizedTraceEntry e;
    const bool ok =
        readText(o, QLatin1String("traceID"), e.traceID) &&
        readText(o, QLatin1String("sessionID"), e.sessionID) &&
        readOptionalText(o, QLatin1String("inputSource"), e.inputSource) &&
        readOptionalText(o, QLatin1String("observationSource"), e.observationSource) &&
        readInt64(o, QLatin1String("sequence"), e.sequence) &&
        readText(o, QLatin1String("timestamp"), e.timestamp) &&
        readText(o, QLatin1String("originalKind"), e.originalKind) &&
        readOptionalText(o, QLatin1String("resolvedKind"), e.resolvedKind) &&
        readOptionalText(o, QLatin1String("mlFamily"), e.mlFamily) &&
        readOptionalDouble(o, QLatin1String("mlConfidence"), e.mlConfidence) &&
        readOptionalText(o, QLatin1String("mlModelName"), e.mlModelName) &&
        readOptionalText(o, QLatin1String("mlUnavailableReason"), e.mlUnavailableReason) &&
        readOptionalText(o, QLatin1String("trainingFamily"), e.trainingFamily) &&
        readOptionalText(o, QLatin1String("outputCategory"), e.outputCategory) &&
        readOptionalText(o, QLatin1String("outputPredictionCategory"), e.outputPredictionCategory) &&
        readOptionalDouble(o, QLatin1String("outputPredictionConfidence"), e.outputPredictionConfidence) &&
        readOptionalText(o, QLatin1String("outputPredictionModelName"), e.outputPredictionModelName) &&
        readOptionalText(o, QLatin1String("outputPredictionUnavailableReason"),
                         e.outputPredictionUnavailableReason) &&
        readOptional(o, QLatin1String("fileChangeExtractionLabel"),
                     decodeObject<ProviderFileChangeExtractionLabel>, e.fileChangeExtractionLabel) &&
        readText(o, QLatin1String("text"), e.text);
    if (!ok)
        return std::nullopt;
    return e;
}

// Writes only the members the struct knows. An unknown key in a line that was read is therefore
// lost when the entry is written again, while an unknown word in a known text member is kept.
QJsonObject ProviderProgressNormalizedTraceEntry::toJson() const {
    using json::insertOptional;
    // QJsonObject keeps its keys sorted, so the order of these inserts does not show in the
    // written line.
    QJsonObject o;
    o.insert(QStringLiteral("traceID"), traceID);
    o.insert(QStringLiteral("sessionID"), sessionID);
    insertOptional(o, QStringLiteral("inputSource"), inputSource);
    insertOptional(o, QStringLiteral("observationSource"), observationSource);
    o.insert(QStringLiteral("sequence"), sequence);
    o.insert(QStringLiteral("timestamp"), timestamp);
    o.insert(QStringLiteral("originalKind"), originalKind);
    insertOptional(o, QStringLiteral("resolvedKind"), resolvedKind);
    insertOptional(o, QStringLiteral("mlFamily"), mlFamily);
    insertOptional(o, QStringLiteral("mlConfidence"), mlConfidence);
    insertOptional(o, QStringLiteral("mlModelName"), mlModelName);
    insertOptional(o, QStringLiteral("mlUnavailableReason"), mlUnavailableReason);
    insertOptional(o, QStringLiteral("trainingFamily"), trainingFamily);
    insertOptional(o, QStringLiteral("outputCategory"), outputCategory);
    insertOptional(o, QStringLiteral("outputPredictionCategory"), outputPredictionCategory);
    insertOptional(o, QStringLiteral("outputPredictionConfidence"), outputPredictionConfidence);
    insertOptional(o, QStringLiteral("outputPredictionModelName"), outputPredictionModelName);
    insertOptional(o, QStringLiteral("outputPredictionUnavailableReason"), outputPredictionUnavailableReason);
    // The label has to become an object of its own first. When it is absent the key is left out.
    if (fileChangeExtractionLabel)
        o.insert(QStringLiteral("fileChangeExtractionLabel"), fileChangeExtractionLabel->toJson());
    o.insert(QStringLiteral("text"), text);
    return o;
}

// The check comes before any encoding, so a rejected entry yields no bytes at all, not a partial
// line.
std::optional<QByteArray> encodeTraceLine(const ProviderProgressNormalizedTraceEntry& entry) {
    // JSON has no NaN or infinity; Qt would write null, which reads back as a different entry.
    for (const auto& number : {entry.mlConfidence, entry.outputPredictionConfidence})
        if (number && !std::isfinite(*number))
            return std::nullopt;
    // The compact form puts no line breaks between members, and the writer escapes a line feed
    // inside a string as a backslash and "n", so a text of two lines still takes one line here.
    QByteArray line = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact);
    // The file is read back split at every Unicode line break, and the writer leaves next line, line
    // separator and paragraph separator raw inside strings: escaped, a text holding one keeps its line.
    line.replace("\xC2\x85", "\\u0085");
    // Replacing raw bytes is sound because a UTF-8 sequence cannot match across the border of two
    // characters. These characters can occur only inside strings, where the escape reads back as
    // the same character.
    line.replace("\xE2\x80\xA8", "\\u2028");
    line.replace("\xE2\x80\xA9", "\\u2029");
    // Added last, so that the next line appended to the file starts on a line of its own.
    line.append('\n');
    return line;
}

} // namespace corvane
