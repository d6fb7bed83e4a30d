/*
 * Builds a reply from a streamed answer that arrives in arbitrary byte pieces. feed() and finish()
 * pass through one line reader, and readLines() checks each data payload for the end mark, a
 * failure, usage and text, in that order. The end mark or a failure makes later calls do nothing,
 * so the text gathered by then stays as it is. Call finish() after the last feed(), or an
 * unterminated last line is left out.
 */
#include "Endpoints/ChatCompletionsStream.h"

#include "Platform/JsonDecoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace corvane {

namespace {

// A data line's payload: what follows "data:", without spaces or tabs around it.
QString eventPayload(const QString& line) {
    // Skips the five characters of "data:", which the caller has already matched; "data: {} "
    // gives "{}".
    qsizetype start = 5;
    qsizetype end = line.size();
    while (start < end && (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
        ++start;
    // Stopping at start keeps an all-blank payload at length zero.
    while (end > start && (line.at(end - 1) == QLatin1Char(' ') || line.at(end - 1) == QLatin1Char('\t')))
        --end;
    return line.mid(start, end - start);
}

// Whether a JSON value holds anything beyond nulls, blank texts and empty containers.
bool carriesSomething(const QJsonValue& value) {
    if (value.isNull() || value.isUndefined())
        return false;
    if (value.isString())
        return !value.toString().trimmed().isEmpty();
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // Looks inside at every depth: {"message":null,"details":[" "]} holds nothing, so the
        // result is false.
        return std::any_of(object.begin(), object.end(),
                           [](const auto& member) { return carriesSomething(QJsonValue(member)); });
    }
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(),
                           [](const auto& member) { return carriesSomething(QJsonValue(member)); });
    }
    // Numbers and booleans count whatever their value, so {"code":0} carries something.
    return true;
}

} // namespace

void ChatCompletionsStream::feed(const QByteArray& bytes) {
    if (!hasEnded())
        readLines(m_reader.feed(bytes));
}

void ChatCompletionsStream::finish() {
    if (!hasEnded())
        readLines(m_reader.finish());
}

void ChatCompletionsStream::readLines(const QStringList& lines) {
    for (const QString& line : lines) {
        if (hasEnded())
            return;
        m_rawText += line + QLatin1Char('\n');
        if (!line.startsWith(QLatin1String("data:")))
            continue;
        const QString payload = eventPayload(line);
        if (payload == QLatin1String("[DONE]")) {
            m_done = true;
            return;
        }
        const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject chunk = document.object();
        // Tested before usage and text, so a chunk that also has those adds neither.
        if (auto failure = chunkFailure(chunk)) {
            m_failure = std::move(failure);
            return;
        }
        // A chunk without counts leaves the earlier usage in place; a later report replaces it
        // whole rather than adding to it.
        if (auto reported = chunkUsage(chunk.value(QLatin1String("usage"))))
            m_usage = reported;
        if (auto text = chunkText(chunk); text && !text->isEmpty())
            m_reply += *text;
    }
}

std::optional<CodexTokenUsage> ChatCompletionsStream::chunkUsage(const QJsonValue& usage) {
    if (!usage.isObject())
        return std::nullopt;
    const QJsonObject object = usage.toObject();
    const auto integer = [](const QJsonValue& value) { return json::decodeInteger(value); };
    CodexTokenUsage counts;
    counts.inputTokens = integer(object.value(QLatin1String("prompt_tokens")));
    // Falls back for each count by itself, so one object may mix both naming styles.
    if (!counts.inputTokens)
        counts.inputTokens = integer(object.value(QLatin1String("input_tokens")));
    counts.outputTokens = integer(object.value(QLatin1String("completion_tokens")));
    if (!counts.outputTokens)
        counts.outputTokens = integer(object.value(QLatin1String("output_tokens")));
    const QJsonValue details = object.value(QLatin1String("prompt_tokens_details"));
    if (details.isObject())
        counts.cachedInputTokens = integer(details.toObject().value(QLatin1String("cached_tokens")));
    if (!counts.inputTokens && !counts.outputTokens && !counts.cachedInputTokens)
        return std::nullopt;
    return counts;
}

std::optional<QString> ChatCompletionsStream::chunkFailure(const QJsonObject& chunk) {
    const QJsonValue error = chunk.value(QLatin1String("error"));
    // Some servers put an empty error object (or one of nulls and blanks) on every chunk: it tells nothing,
    // and the answer goes on after it.
    if (!carriesSomething(error))
        return std::nullopt;
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (message.isString() && !message.toString().trimmed().isEmpty())
            return message.toString().trimmed();
        // With no usable message, an error of {"code":500} is reported as that same compact JSON.
        return QString::fromUtf8(QJsonDocument(error.toObject()).toJson(QJsonDocument::Compact));
    }
    if (error.isString() && !error.toString().trimmed().isEmpty())
        return error.toString().trimmed();
    // An error that is a number, a boolean or an array ends here as no failure, though
    // carriesSomething() let it through.
    return std::nullopt;
}

std::optional<QString> ChatCompletionsStream::chunkText(const QJsonObject& chunk) {
    const QJsonValue choices = chunk.value(QLatin1String("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        return std::nullopt;
    const QJsonObject first = choices.toArray().first().toObject();
    // An empty string in the delta still counts as found, so the message is not consulted; a null
    // or missing content moves on to it.
    for (const char* key : {"delta", "message"}) {
        const QJsonValue part = first.value(QLatin1String(key));
        if (part.isObject())
            if (const QJsonValue content = part.toObject().value(QLatin1String("content"));
                content.isString())
                return content.toString();
    }
    return std::nullopt;
}

} // namespace corvane
