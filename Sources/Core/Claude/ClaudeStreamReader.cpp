/*
 * Follows Claude's event stream: an event can update the kept state and yield progress to show.
 * readLine parses a line, and readEvent sorts it by type to the private readers, which write to
 * m_state and add their own updates. When an adapter is set, it reads the same event, and its
 * updates replace those of the readers if it has any. Tool names recorded from an assistant event
 * serve later to name the results in a user event, so events must come in their order.
 */
#include "Claude/ClaudeStreamReader.h"

#include "Claude/ClaudeToolActivity.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace corvane {

namespace {

// Questions and plans reach the user through the deferred-call approval, not as activity.
bool isHiddenTool(const QString& name) {
    return name == QLatin1String("AskUserQuestion") || name == QLatin1String("ExitPlanMode");
}

} // namespace

ClaudeStreamReader::ClaudeStreamReader(std::optional<ClaudeProgressAdapter> adapter)
    : m_adapter(std::move(adapter)) {}

QList<ProviderProgressUpdate> ClaudeStreamReader::readLine(const QString& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    // Broken JSON gives a null document, so a line that does not parse is skipped like one that is
    // no object.
    if (!document.isObject())
        return {};
    return readEvent(document.object());
}

QList<ProviderProgressUpdate> ClaudeStreamReader::readEvent(const QJsonObject& event) {
    const QJsonValue typeValue = event.value(QLatin1String("type"));
    if (!typeValue.isString())
        return {};

    const QString type = typeValue.toString();
    // The message Claude Code makes up when its model service fails it ("API Error: ...") is its report of
    // the failure, not something the model said: told as an error, or as the limit Claude names.
    if (auto failure = claudeServiceFailure(event))
        return {std::move(*failure)};

    // The adapter runs before the readers, so it knows the tool names of earlier events only. That
    // is enough, as a tool's result comes in a later event than its call.
    QList<ProviderProgressUpdate> adapted;
    if (m_adapter)
        adapted = m_adapter->progressUpdates(
            m_adapter->observations(event, m_state.toolNameByUseID, QDateTime::currentDateTimeUtc()));

    QList<ProviderProgressUpdate> direct;
    // Runs whether or not the adapter had updates, since these branches also keep m_state current.
    if (type == QLatin1String("system")) {
        if (event.value(QLatin1String("subtype")) == QLatin1String("init"))
            if (const QJsonValue session = event.value(QLatin1String("session_id")); session.isString())
                m_state.sessionID = session.toString();
    } else if (type == QLatin1String("assistant")) {
        readAssistant(event, direct);
    } else if (type == QLatin1String("user")) {
        readUser(event, direct);
    } else if (type == QLatin1String("stream_event")) {
        readStreamEvent(event, direct);
    } else if (type == QLatin1String("result")) {
        m_state.applyResultEvent(event);
    }
    // One source or the other, so nothing is told twice. The adapter has no branch for
    // stream_event, so streamed text comes from direct.
    return adapted.isEmpty() ? direct : adapted;
}

void ClaudeStreamReader::readAssistant(const QJsonObject& event, QList<ProviderProgressUpdate>& updates) {
    if (const QJsonValue session = event.value(QLatin1String("session_id")); session.isString())
        m_state.sessionID = session.toString();
    const QJsonValue messageValue = event.value(QLatin1String("message"));
    if (!messageValue.isObject())
        return;
    const QJsonObject message = messageValue.toObject();
    if (const QString text = claudeMessageText(message); !text.isEmpty()) {
        // The finished message replaces the pieces streamed for it.
        m_state.latestProgressText = text;
        m_state.setLastAssistantText(text);
        updates << ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{text}};
    }
    const QList<ClaudeAssistantToolUse> uses = assistantToolUses(message);
    // Hidden tools are recorded too, before the loop skips them, so that their results can still
    // be named.
    m_state.recordToolNames(uses);
    for (const ClaudeAssistantToolUse& use : uses) {
        if (isHiddenTool(use.name))
            continue;
        updates << ProviderProgressUpdate{
            ProviderProgressUpdate::StatusUpdate{formatToolActivity(use.name, use.input)}};
        if (auto summary = toolFileChangeSummary(use.name, use.input))
            updates << ProviderProgressUpdate{ProviderProgressUpdate::FileChange{*summary}};
        else if (auto detail = formatToolDetail(use.name, use.input))
            updates << ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{*detail}};
    }
}

void ClaudeStreamReader::readUser(const QJsonObject& event, QList<ProviderProgressUpdate>& updates) {
    const QJsonValue messageValue = event.value(QLatin1String("message"));
    if (!messageValue.isObject())
        return;
    const QList<ClaudeToolResultSummary> summaries =
        toolResultSummaries(messageValue.toObject(), m_state.toolNameByUseID);
    // Collected first, so that one event's errors reach the state in a single call.
    QStringList errors;
    for (const ClaudeToolResultSummary& summary : summaries)
        if (summary.isError)
            errors << summary.text;
    if (!errors.isEmpty())
        m_state.appendToolErrors(errors);
    // A tool's failure is the tool's, whatever its output says of limits.
    for (const ClaudeToolResultSummary& summary : summaries) {
        if (!summary.isError)
            updates << ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{summary.text, true}};
        else
            updates << ProviderProgressUpdate{ProviderProgressUpdate::Error{summary.text}};
    }
}

void ClaudeStreamReader::readStreamEvent(const QJsonObject& event, QList<ProviderProgressUpdate>& updates) {
    const QJsonValue inner = event.value(QLatin1String("event"));
    // A missing event or type gives an empty string, which matches neither type below and ends the
    // call.
    const QString type = inner.toObject().value(QLatin1String("type")).toString();
    if (type == QLatin1String("message_start")) {
        // The last assistant text keeps the finished message until the new one says something.
        const QString previous = m_state.lastAssistantText();
        m_state.setLastAssistantText(previous);
        // Without this the next message's pieces would be added to the previous text.
        m_state.latestProgressText.clear();
        return;
    }
    if (type != QLatin1String("content_block_delta"))
        return;
    const QJsonObject delta = inner.toObject().value(QLatin1String("delta")).toObject();
    const QJsonValue text = delta.value(QLatin1String("text"));
    // Deltas of other kinds, such as a tool's input, carry no answer text and must not get into
    // the progress text.
    if (delta.value(QLatin1String("type")) != QLatin1String("text_delta") || !text.isString())
        return;
    m_state.latestProgressText += text.toString();
    m_state.followStreamedText();
    // The update holds the whole text so far, not the piece: after a message_start, "Hel" and then
    // "lo" give Hel and then Hello.
    updates << ProviderProgressUpdate{ProviderProgressUpdate::StreamingResponse{m_state.latestProgressText}};
}

} // namespace corvane
