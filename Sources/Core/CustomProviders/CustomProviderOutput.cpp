/*
 * Reads a finished run's whole standard output for the reply, session id, token usage and error.
 * One helper picks the JSON events out of the text, and a parser for each of the two event
 * vocabularies folds them in order into one result, later values replacing earlier ones. Whatever
 * no event supplied stays empty, which lets the executor fall back to the raw output or standard
 * error.
 */
#include "CustomProviders/CustomProviderOutput.h"

#include "Claude/ClaudeStreamState.h"
#include "Platform/JsonDecoding.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace corvane {

namespace {

// Calls `visit` with every line of the output that is a JSON object with a text "type". Lines are cut at
// each line feed; trimming also drops the carriage return of a CRLF line.
void forEachEvent(const QString& output,
                  const std::function<void(const QString&, const QJsonObject&)>& visit) {
    for (const QString& piece : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = piece.trimmed();
        // A cheap test that spares ordinary text the JSON parser. Each line must hold a complete
        // object: one spread over several lines yields no event.
        if (!line.startsWith(QLatin1Char('{')))
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject event = document.object();
        const QJsonValue type = event.value(QLatin1String("type"));
        if (type.isString())
            visit(type.toString(), event);
    }
}

// The two streams name their cached count differently, hence the key parameter. The counts are
// passed on as reported, with nothing subtracted or added up.
CodexTokenUsage usageFrom(const QJsonObject& usage, const char* cachedKey) {
    const auto count = [&](const char* key) { return json::decodeInteger(usage.value(QLatin1String(key))); };
    return {count("input_tokens"), count(cachedKey), count("output_tokens")};
}

// A missing or non-text value leaves the earlier one in place, so an event without an id does not
// erase the session id.
void takeText(const QJsonObject& object, const char* key, std::optional<QString>& into) {
    if (const QJsonValue value = object.value(QLatin1String(key)); value.isString())
        into = value.toString();
}

// An error's message, trimmed; a blank one says nothing and leaves the error found before.
void takeError(const QJsonObject& object, std::optional<QString>& into) {
    if (const QString message = object.value(QLatin1String("message")).toString().trimmed();
        !message.isEmpty())
        into = message;
}

} // namespace

CustomProviderParsedOutput parseCustomProviderOutput(const QString& standardOutput,
                                                     std::optional<CustomProviderOutputFormat> format) {
    if (format == CustomProviderOutputFormat::claudeJSONL)
        return parseCustomProviderClaudeJSONL(standardOutput);
    // Plain text and an unknown format come through here too. Output without such events leaves
    // the message empty, and the executor then answers with the printed text itself.
    CustomProviderParsedOutput parsed;
    forEachEvent(standardOutput, [&](const QString& type, const QJsonObject& event) {
        if (type == QLatin1String("thread.started")) {
            takeText(event, "thread_id", parsed.threadID);
        } else if (type == QLatin1String("item.completed")) {
            const QJsonObject item = event.value(QLatin1String("item")).toObject();
            const QJsonValue text = item.value(QLatin1String("text"));
            // Each completed agent message replaces the one before, so the last is the reply;
            // items of other types are passed over.
            if (item.value(QLatin1String("type")).toString() == QLatin1String("agent_message") &&
                text.isString())
                parsed.message = text.toString();
        } else if (type == QLatin1String("turn.completed")) {
            // Replaced, not summed: turns reporting 100 and then 40 input tokens leave 40.
            if (const QJsonValue usage = event.value(QLatin1String("usage")); usage.isObject())
                parsed.usage = usageFrom(usage.toObject(), "cached_input_tokens");
        } else if (type == QLatin1String("turn.failed")) {
            takeError(event.value(QLatin1String("error")).toObject(), parsed.error);
        } else if (type == QLatin1String("error")) {
            takeError(event, parsed.error);
        }
    });
    return parsed;
}

CustomProviderParsedOutput parseCustomProviderClaudeJSONL(const QString& standardOutput) {
    CustomProviderParsedOutput parsed;
    QString text;
    QString resultText;
    forEachEvent(standardOutput, [&](const QString& type, const QJsonObject& event) {
        if (type == QLatin1String("system")) {
            takeText(event, "session_id", parsed.threadID);
        } else if (type == QLatin1String("assistant")) {
            takeText(event, "session_id", parsed.threadID);
            if (const QJsonValue message = event.value(QLatin1String("message")); message.isObject()) {
                // A message's text replaces what the deltas built up, so a reply that was streamed
                // and then sent whole is not doubled. A message without text keeps the earlier
                // text.
                const QString messageText = claudeMessageText(message.toObject());
                if (!messageText.isEmpty())
                    text = messageText;
            }
        } else if (type == QLatin1String("stream_event")) {
            const QJsonObject inner = event.value(QLatin1String("event")).toObject();
            const QString innerType = inner.value(QLatin1String("type")).toString();
            if (innerType == QLatin1String("message_start")) {
                // Deltas belong to the message begun last: after "Hel" and "lo" the text is
                // "Hello", and the next start empties it.
                text.clear();
            } else if (innerType == QLatin1String("content_block_delta")) {
                const QJsonObject delta = inner.value(QLatin1String("delta")).toObject();
                const QJsonValue deltaText = delta.value(QLatin1String("text"));
                if (delta.value(QLatin1String("type")).toString() == QLatin1String("text_delta") &&
                    deltaText.isString())
                    text += deltaText.toString();
            }
        } else if (type == QLatin1String("result")) {
            takeText(event, "session_id", parsed.threadID);
            if (const QJsonValue result = event.value(QLatin1String("result")); result.isString())
                resultText = result.toString().trimmed();
            // The text of a failed result serves as both error and message; the executor uses the
            // error only when the exit code is not 0. A blank result sets no error, leaving
            // standard error to explain the failure.
            if (event.value(QLatin1String("is_error")).toBool() && !resultText.isEmpty())
                parsed.error = resultText;
            if (const QJsonValue usage = event.value(QLatin1String("usage")); usage.isObject())
                parsed.usage = usageFrom(usage.toObject(), "cache_read_input_tokens");
        }
    });
    // The final result wins over the collected text, which still answers when the stream ended
    // without a result or with a blank one.
    parsed.message = resultText.isEmpty() ? text : resultText;
    return parsed;
}

} // namespace corvane
