/*
 * Works in two steps: observations reads one stream-json event into numbered texts with metadata,
 * and progressUpdates turns those into progress for the user. The steps meet in the source event,
 * the metadata and the file change that the first one writes: the second decides from them and
 * asks the classifier only about what is left. The sequence number is the one member that changes
 * between calls, so the events of a process must come in their order.
 */
#include "Claude/ClaudeProgressAdapter.h"

#include "Claude/ClaudeStreamState.h"
#include "Claude/ClaudeToolActivity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace corvane {

namespace {

// Members that are missing, null or no string are left out, so a key that is present means the
// event had a string there.
QMap<QString, QString> eventMetadata(const QJsonObject& event, const QString& type) {
    QMap<QString, QString> metadata{{QStringLiteral("type"), type}};
    const std::pair<const char*, const char*> optional[] = {
        {"sessionID", "session_id"}, {"subtype", "subtype"}, {"stopReason", "stop_reason"}};
    for (const auto& [key, member] : optional)
        if (const QJsonValue value = event.value(QLatin1String(member)); value.isString())
            metadata.insert(QLatin1String(key), value.toString());
    return metadata;
}

// The result of a turn that did not fail is Claude's answer, which the run returns and its last message
// has shown already: the classifier is not asked about it, as a question or a note made of it would stay
// beside the answer.
bool isAnswer(const ClaudeProgressObservation& observation) {
    return observation.sourceEvent == QLatin1String("result") &&
           !observation.metadata.contains(QStringLiteral("isError"));
}

// A tool's result says itself what it is: work, or the error Claude marked it as. Its words are never
// weighed for that: a file read or a command's output may read like anything, a usage limit too.
ProviderProgressUpdate toolResultUpdate(const ClaudeProgressObservation& observation) {
    if (!observation.metadata.contains(QStringLiteral("isError")))
        return ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{observation.text, true}};
    return ProviderProgressUpdate{ProviderProgressUpdate::Error{observation.text}};
}

} // namespace

ClaudeProgressAdapter::ClaudeProgressAdapter(QString sessionID, ClaudeProgressClassifier classifier)
    : m_sessionID(std::move(sessionID)), m_classifier(std::move(classifier)) {}

// Blank text makes no observation and uses no number, so the sequence has no gaps: it goes 1, 2, 3
// over the observations made, across calls.
void ClaudeProgressAdapter::observe(QList<ClaudeProgressObservation>& into, const QString& text,
                                    const QString& sourceEvent, const QMap<QString, QString>& metadata,
                                    const QDateTime& timestamp,
                                    std::optional<BridgeFileChangeSummary> fileChange) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    ClaudeProgressObservation observation;
    observation.sessionID = m_sessionID;
    observation.sequence = ++m_sequence;
    observation.timestamp = timestamp;
    observation.text = trimmed;
    observation.fileChange = std::move(fileChange);
    observation.sourceEvent = sourceEvent;
    observation.metadata = metadata;
    into << observation;
}

QList<ClaudeProgressObservation>
ClaudeProgressAdapter::observations(const QString& line, const QHash<QString, QString>& toolNamesByUseID,
                                    const QDateTime& timestamp) {
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
    if (!document.isObject())
        return {};
    return observations(document.object(), toolNamesByUseID, timestamp);
}

QList<ClaudeProgressObservation>
ClaudeProgressAdapter::observations(const QJsonObject& event, const QHash<QString, QString>& toolNamesByUseID,
                                    const QDateTime& timestamp) {
    const QJsonValue typeValue = event.value(QLatin1String("type"));
    if (!typeValue.isString())
        return {};
    const QString type = typeValue.toString();
    const QMap<QString, QString> metadata = eventMetadata(event, type);
    QList<ClaudeProgressObservation> made;
    if (type == QLatin1String("assistant")) {
        const QJsonValue messageValue = event.value(QLatin1String("message"));
        if (!messageValue.isObject())
            return {};
        const QJsonObject message = messageValue.toObject();
        observe(made, claudeMessageText(message), QStringLiteral("assistant"), metadata, timestamp);
        // The message's text comes first, then at most two observations for each call: with a text
        // and one call that changes a file, numbers 1, 2 and 3 are the text, the activity and the
        // change.
        for (const ClaudeAssistantToolUse& use : assistantToolUses(message)) {
            // A copy for each call, so that one call's id and name do not leak into the next.
            QMap<QString, QString> toolMetadata = metadata;
            toolMetadata.insert(QStringLiteral("toolUseID"), use.id);
            toolMetadata.insert(QStringLiteral("toolName"), use.name);
            const QString source = QStringLiteral("assistant.tool_use");
            observe(made, formatToolActivity(use.name, use.input), source, toolMetadata, timestamp);
            // A file change wins over the detail, so the same call is not described twice. The
            // summary goes along as data, because progressUpdates builds its FileChange from that
            // and not from the rendered text.
            if (auto summary = toolFileChangeSummary(use.name, use.input))
                observe(made, renderFileChangeText(*summary), source, toolMetadata, timestamp, summary);
            else if (auto detail = formatToolDetail(use.name, use.input))
                observe(made, *detail, source, toolMetadata, timestamp);
        }
    } else if (type == QLatin1String("user")) {
        const QJsonValue messageValue = event.value(QLatin1String("message"));
        // toObject gives an empty object when message is none, so content can be read before the
        // check below.
        const QJsonValue content = messageValue.toObject().value(QLatin1String("content"));
        if (!messageValue.isObject() || !content.isArray())
            return {};
        const QJsonArray blocks = content.toArray();
        // Checked before anything is observed: one block that is no object drops the whole event,
        // so no number is used up for half of it.
        if (std::any_of(blocks.begin(), blocks.end(),
                        [](const QJsonValue& block) { return !block.isObject(); }))
            return {};
        for (const QJsonValue& value : blocks) {
            const QJsonObject block = value.toObject();
            const auto summary = toolResultSummary(block, toolNamesByUseID);
            // A block without a summary is passed over alone; the others of the message still
            // count.
            if (!summary)
                continue;
            const QString useID = block.value(QLatin1String("tool_use_id")).toString();
            QMap<QString, QString> toolMetadata = metadata;
            toolMetadata.insert(QStringLiteral("toolUseID"), useID);
            // The name comes from the caller's table of tool calls; for an unknown id the key
            // stays out, rather than holding an empty name.
            if (toolNamesByUseID.contains(useID))
                toolMetadata.insert(QStringLiteral("toolName"), toolNamesByUseID.value(useID));
            // Written only for an error: toolResultUpdate and isAnswer look whether the key is
            // there, not at its value, so setting it to "false" would still read as an error.
            if (summary->isError)
                toolMetadata.insert(QStringLiteral("isError"), QStringLiteral("true"));
            observe(made, summary->text, QStringLiteral("user.tool_result"), toolMetadata, timestamp);
        }
    } else if (type == QLatin1String("result")) {
        QMap<QString, QString> resultMetadata = metadata;
        if (event.value(QLatin1String("is_error")).toBool(false))
            resultMetadata.insert(QStringLiteral("isError"), QStringLiteral("true"));
        // A result that is missing or no string becomes an empty text here, and observe drops it.
        observe(made, event.value(QLatin1String("result")).toString(), QStringLiteral("result"),
                resultMetadata, timestamp);
    }
    return made;
}

QList<ProviderProgressUpdate>
ClaudeProgressAdapter::progressUpdates(const QList<ClaudeProgressObservation>& observations) const {
    QList<ProviderProgressUpdate> updates;
    for (const ClaudeProgressObservation& observation : observations) {
        if (isAnswer(observation))
            continue;
        // Checked first because a file change has the source event assistant.tool_use, which would
        // otherwise go down to the classifier.
        if (observation.fileChange) {
            updates << ProviderProgressUpdate{ProviderProgressUpdate::FileChange{*observation.fileChange}};
        } else if (observation.sourceEvent == QLatin1String("assistant") && !observation.text.isEmpty()) {
            updates << ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{observation.text}};
        } else if (observation.sourceEvent == QLatin1String("user.tool_result")) {
            updates << toolResultUpdate(observation);
        } else if (m_classifier) {
            // What gets here is the activity or detail of a tool call, or a failed result. Without
            // a classifier, or when it has no answer, these give no update.
            if (const auto prediction = m_classifier(observation.text))
                if (auto update = progressUpdate(observation, *prediction))
                    updates << *update;
        }
    }
    return updates;
}

std::optional<ProviderProgressUpdate>
ClaudeProgressAdapter::progressUpdate(const ClaudeProgressObservation& observation,
                                      const ClaudeOutputPrediction& prediction) {
    if (prediction.unavailableReason)
        return std::nullopt;
    // The category is text from the classifier; one that parseProviderOutputCategory does not know
    // gives no update instead of a guess.
    const auto category = parseProviderOutputCategory(prediction.category);
    if (!category)
        return std::nullopt;
    const QString& text = observation.text;
    switch (*category) {
    case ProviderOutputCategory::message:
        return ProviderProgressUpdate{ProviderProgressUpdate::AssistantMessage{text}};
    case ProviderOutputCategory::fileChange:
        // progressUpdates handles an observation with a payload before it asks the classifier, so
        // this serves direct callers. Without a payload there is nothing to fill a FileChange
        // with, and the text is shown as work.
        if (observation.fileChange)
            return ProviderProgressUpdate{ProviderProgressUpdate::FileChange{*observation.fileChange}};
        return ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{text}};
    case ProviderOutputCategory::workInfo:
        return ProviderProgressUpdate{ProviderProgressUpdate::WorkInfo{text}};
    case ProviderOutputCategory::userInputText:
    case ProviderOutputCategory::userInputChoice:
        return ProviderProgressUpdate{ProviderProgressUpdate::UserActionRequired{text}};
    case ProviderOutputCategory::systemError:
        // A limit is Claude's to name (its service failure's kind), never the classifier's reading of words.
        return ProviderProgressUpdate{ProviderProgressUpdate::Error{text}};
    }
    // Each case above returns; this line answers for a value that has no case.
    return std::nullopt;
}

} // namespace corvane
