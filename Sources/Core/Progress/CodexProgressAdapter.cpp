/*
 * Maps each app-server notification to zero or more progress observations, and those to updates.
 * The observer passes a notification to its adapter, which picks a branch by method name and adds
 * texts or file changes through a short-lived Emitter. Message text, the diff accumulator and the
 * sequence number live in the adapter and carry over between calls, so notifications must be fed
 * in the order they arrived. An unrecognised method yields an empty list.
 */
#include "Progress/CodexProgressAdapter.h"

#include "Codex/CodexJsonReaders.h"
#include "Progress/CodexProgressReaders.h"

#include <QJsonArray>

namespace corvane {

namespace {

using Metadata = QMap<QString, QString>;

void putString(Metadata& metadata, const char* key, const QJsonValue& value) {
    // A missing or non-string member leaves the key out instead of storing an empty value.
    if (value.isString())
        metadata.insert(QString::fromLatin1(key), value.toString());
}

Metadata notificationMetadata(const QJsonObject& params, const QString& method) {
    Metadata metadata{{QStringLiteral("method"), method}};
    putString(metadata, "status", params.value(QLatin1String("status")));
    return metadata;
}

Metadata itemMetadata(const QJsonObject& item, const QString& method) {
    Metadata metadata{{QStringLiteral("method"), method}};
    putString(metadata, "itemType", item.value(QLatin1String("type")));
    putString(metadata, "itemID", item.value(QLatin1String("id")));
    putString(metadata, "phase", item.value(QLatin1String("phase")));
    putString(metadata, "status", item.value(QLatin1String("status")));
    return metadata;
}

// Each text or file change added is one observation of the notification being handled.
class Emitter {
public:
    // Keeps references to the adapter, method and timestamp, so it must not outlive the
    // observations call that creates it.
    Emitter(CodexProgressAdapter& adapter, const QString& method, const QDateTime& timestamp)
        : m_adapter(adapter), m_method(method), m_timestamp(timestamp) {}

    void text(const QString& candidate, const Metadata& metadata) {
        const QString trimmed = candidate.trimmed();
        // Blank text produces no observation and uses up no sequence number.
        if (!trimmed.isEmpty())
            append(trimmed, std::nullopt, metadata);
    }

    // Takes the metadata by value because each change adds its own paths, which must not leak into
    // the next change of the same notification.
    void fileChange(const BridgeFileChangeSummary& summary, Metadata metadata) {
        metadata.insert(QStringLiteral("path"), summary.path);
        metadata.insert(QStringLiteral("displayPath"), summary.displayPath);
        append(renderFileChangeText(summary).trimmed(),
               ProviderMLProgressStructuredPayload{ProviderMLProgressStructuredPayload::FileChange{summary}},
               metadata);
    }

    // Moves the list out, so this is the last call on an emitter.
    QList<ProviderMLProgressObservation> take() { return std::move(m_observations); }
    bool emittedAny() const { return !m_observations.isEmpty(); }

private:
    void append(const QString& text, std::optional<ProviderMLProgressStructuredPayload> payload,
                const Metadata& metadata) {
        ProviderMLProgressObservation observation;
        observation.provider = AgentProvider::codex;
        observation.sessionID = m_adapter.sessionID;
        // Incremented before use: the first observation of a run gets 1, and numbering continues
        // across notifications, so a notification with three file changes after it gets 2, 3 and
        // 4.
        observation.sequence = ++m_adapter.sequence;
        observation.timestamp = m_timestamp;
        observation.inputSource = ProviderProgressInputSource::aiPrompt;
        observation.observationSource = ProviderProgressObservationSource::providerAdapter;
        observation.text = text;
        observation.structuredPayload = std::move(payload);
        observation.sourceEvent = m_method;
        observation.metadata = metadata;
        m_observations.append(std::move(observation));
    }

    CodexProgressAdapter& m_adapter;
    const QString& m_method;
    const QDateTime& m_timestamp;
    QList<ProviderMLProgressObservation> m_observations;
};

} // namespace

QList<ProviderMLProgressObservation>
CodexProgressAdapter::observations(const QString& method, const std::optional<OrderedJsonObject>& ordered,
                                   const QDateTime& timestamp) {
    // Parameters that are absent give nothing and leave the adapter's state as it was.
    if (!ordered)
        return {};
    // Read by name; the searches below take `ordered`.
    const QJsonObject& params = ordered->object();
    Emitter out(*this, method, timestamp);

    if (method == u"item/agentMessage/delta") {
        const QJsonValue delta = params.value(QLatin1String("delta"));
        if (delta.isString()) {
            latestAgentMessageText += delta.toString();
            // Each delta reports the whole message so far, not just the new piece: "Hel" followed
            // by "lo" emits "Hel" and then "Hello". The untrimmed text is what accumulates, so
            // spaces between deltas survive.
            out.text(latestAgentMessageText, notificationMetadata(params, method));
        }
    } else if (method == u"item/started" || method == u"item/completed") {
        const auto orderedItem = ordered->objectMember(QStringLiteral("item"));
        const QJsonObject item = orderedItem ? orderedItem->object() : QJsonObject();
        const QJsonValue type = item.value(QLatin1String("type"));
        // Without a string type there is no way to choose a branch, so the item is ignored.
        if (!orderedItem || item.isEmpty() || !type.isString())
            return {};
        const bool completed = method == u"item/completed";
        const QString itemType = type.toString();
        const Metadata metadata = itemMetadata(item, method);
        if (itemType == u"agentMessage") {
            if (!completed) {
                // A new message starts from nothing; otherwise its deltas would be appended to the
                // previous message's text.
                latestAgentMessageText.clear();
            } else if (const QJsonValue text = item.value(QLatin1String("text")); text.isString()) {
                // The completed text replaces what the deltas built up, but a blank one leaves the
                // accumulated text in place.
                if (!text.toString().trimmed().isEmpty())
                    latestAgentMessageText = text.toString();
                out.text(text.toString(), metadata);
            }
        } else if (itemType == u"fileChange") {
            // Reads the ordered item, since the plain QJsonObject does not keep the order in which
            // the server wrote the members. Entries that give no summary are skipped.
            for (const QCborMap& change : changeEntries(*orderedItem))
                if (const auto summary = codexFileChangeSummary(change))
                    out.fileChange(*summary, metadata);
            // The placeholder appears only at the start, when no change could be summarised yet; a
            // completed item without readable changes stays silent.
            if (!out.emittedAny() && !completed)
                out.text(QStringLiteral("Codex is preparing file changes."), metadata);
        } else if (itemType == u"commandExecution") {
            // Both phases share this call, and the flag picks the wording; no text means nothing
            // to report.
            if (const auto text = codexCommandProgressText(item, completed))
                out.text(*text, metadata);
        }
    } else if (method == u"thread/status/changed" || method == u"turn/started") {
        out.text(codexTurnStatusText(params), notificationMetadata(params, method));
    } else if (method == u"account/rateLimits/updated") {
        if (const auto text = codexUsageLimitText(*ordered))
            out.text(*text, notificationMetadata(params, method));
    } else if (method == u"turn/diff/updated" || method == u"turn.diff.updated") {
        const Metadata metadata = notificationMetadata(params, method);
        // The accumulator belongs to the adapter, so it can relate this diff to earlier ones of
        // the run. Each summary it returns becomes a separate observation.
        for (const BridgeFileChangeSummary& summary : turnDiffAccumulator.ingest(params))
            out.fileChange(summary, metadata);
    } else if (method == u"item/commandExecution/terminalInteraction") {
        out.text(QStringLiteral("Codex is interacting with the terminal."),
                 notificationMetadata(params, method));
    }
    return out.take();
}

QList<ProviderProgressUpdate> CodexMLProgressObserver::observe(const QString& method,
                                                               const std::optional<OrderedJsonObject>& params,
                                                               const QDateTime& now) {
    QList<ProviderProgressUpdate> updates;
    // An observation that makes no update is dropped here, though its sequence number is already
    // spent, so the numbers behind the resulting updates may have gaps.
    for (const ProviderMLProgressObservation& observation : m_adapter.observations(method, params, now))
        if (auto update = observation.progressUpdate())
            updates.append(std::move(*update));
    return updates;
}

CodexAppServerExecutor::ProgressObserverFactory codexMLProgressObserverFactory() {
    // Builds a fresh observer on every call, so message text, diffs and numbering never mix
    // between runs.
    return [](const QString& threadID) -> std::unique_ptr<CodexProgressObserver> {
        return std::make_unique<CodexMLProgressObserver>(threadID);
    };
}

} // namespace corvane
