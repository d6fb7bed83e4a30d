/*
 * Turns the lines a provider prints into progress updates, one line at a time.
 * `CustomProviderProgressRouter` learns the stream's form from a hint or from the first line it
 * recognises, and hands that line and the later ones to a Codex or a Claude state. Each state
 * prefers what its adapter makes of a line and falls back to its own reading when the adapter
 * gives no update. The states remember earlier lines, such as the reply so far and the file
 * changes already shown, so lines must arrive in the order they were printed. Until a form is
 * known, text gathers in a plain buffer.
 */
#include "CustomProviders/CustomProviderProgressRouter.h"

#include "AgentRun/UsageLimitDetection.h"
#include "Claude/ClaudeStreamState.h"
#include "Platform/OrderedJson.h"
#include "Progress/CodexProgressReaders.h"

#include <QCborArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <cmath>

namespace corvane {

namespace {

using Update = ProviderProgressUpdate;

// A line that is a JSON object with a text "type"; nothing for anything else.
std::optional<QJsonObject> parseEvent(const QString& line) {
    // The test for a brace spares ordinary text a conversion and a parse. A line that starts with
    // a brace but is not valid JSON is turned away by the check further down.
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8());
    if (!document.isObject() || !document.object().value(QLatin1String("type")).isString())
        return std::nullopt;
    return document.object();
}

// The same, read with its members in the line's order (see `orderedJsonFromText`).
std::optional<QCborMap> parseOrderedEvent(const QString& line) {
    // QJsonObject sorts its members by key, so the order in which the line gave them survives only
    // in this map.
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('{')))
        return std::nullopt;
    const auto value = orderedJsonFromText(trimmed.toUtf8());
    if (!value || !value->isMap() || !value->toMap().value(QLatin1String("type")).isString())
        return std::nullopt;
    return value->toMap();
}

// A random id made up for the adapter, not the thread or session id that the provider prints.
QString newSessionID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// An empty string counts as present; a missing member, null or a number does not. Callers that try
// several keys in turn rely on this difference.
std::optional<QString> textMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Kind of an item: its "type" without underscores, lower-cased, so "command_execution" and
// "commandExecution" read alike.
QString itemKind(const QJsonObject& item) {
    return item.value(QLatin1String("type")).toString().remove(QLatin1Char('_')).toLower();
}

bool isAgentDelta(const QString& type) {
    return type == QLatin1String("item/agentMessage/delta") ||
           type == QLatin1String("item.agentMessage.delta") ||
           type == QLatin1String("item.agent_message.delta");
}

// The first text member ends the search, even an empty one: `delta` before `text`, and the event's
// own members before those of its `item`. An event with an empty `delta` and the `text` "Hi"
// therefore gives the empty string.
std::optional<QString> deltaText(const QJsonObject& event) {
    if (auto text = textMember(event, "delta"))
        return text;
    if (auto text = textMember(event, "text"))
        return text;
    const QJsonValue item = event.value(QLatin1String("item"));
    if (!item.isObject())
        return std::nullopt;
    if (auto text = textMember(item.toObject(), "delta"))
        return text;
    return textMember(item.toObject(), "text");
}

// The app-server notification a Codex exec event stands for, when the Codex progress adapter reads one.
std::optional<std::pair<QString, QJsonObject>> appServerNotification(const QString& type,
                                                                     const QJsonObject& event) {
    if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        const QJsonValue itemValue = event.value(QLatin1String("item"));
        if (!itemValue.isObject())
            return std::nullopt;
        QJsonObject item = itemValue.toObject();
        const QString kind = itemKind(item);
        // File changes are read by this router alone: it shortens their paths and publishes each once.
        if (kind == QLatin1String("filechange"))
            return std::nullopt;
        // `agent_message` becomes `agentMessage` and `command_execution` becomes
        // `commandExecution`, to go with the slash-style method names below. An item of another
        // kind keeps its type as it came.
        if (kind == QLatin1String("agentmessage"))
            item.insert(QStringLiteral("type"), QStringLiteral("agentMessage"));
        else if (kind == QLatin1String("commandexecution"))
            item.insert(QStringLiteral("type"), QStringLiteral("commandExecution"));
        const QString method = type == QLatin1String("item.started") ? QStringLiteral("item/started")
                                                                     : QStringLiteral("item/completed");
        return std::pair{method, QJsonObject{{QStringLiteral("item"), item}}};
    }
    if (isAgentDelta(type)) {
        // An empty delta is still passed on as a notification; only an event without any text
        // member is refused.
        const auto text = deltaText(event);
        if (!text)
            return std::nullopt;
        return std::pair{QStringLiteral("item/agentMessage/delta"),
                         QJsonObject{{QStringLiteral("delta"), *text}}};
    }
    return std::nullopt;
}

// Codex's own error event, which names no kind: its words are the only report of a limit it has. A
// command's failure is never one, whatever its output says.
Update codexErrorUpdate(const QString& text) {
    return isUsageLimitMessage(text) ? Update{Update::UsageLimit{text}} : Update{Update::Error{text}};
}

QString commandText(const QJsonObject& item, bool completed) {
    // The label is sought in `title`, `name`, `command` and then `input.command`. The first that
    // is text ends the search even if it is blank, and a blank one leads to the general sentence:
    // a `title` of one space beside the `command` "ls" gives "Codex is running a command."
    std::optional<QString> label = textMember(item, "title");
    if (!label)
        label = textMember(item, "name");
    if (!label)
        label = textMember(item, "command");
    if (!label) {
        const QJsonValue input = item.value(QLatin1String("input"));
        if (input.isObject())
            label = textMember(input.toObject(), "command");
    }
    if (!label || label->trimmed().isEmpty())
        return completed ? QStringLiteral("Codex completed a command.")
                         : QStringLiteral("Codex is running a command.");
    // Like the general sentences above, these begin with "Codex ", the prefix that `nameTheAgent`
    // looks for.
    return (completed ? QStringLiteral("Codex completed: ") : QStringLiteral("Codex is running: ")) + *label;
}

// A whole-number exit code settles the matter before the status is read, so `exit_code` 0 with the
// status "failed" is no failure. A code that is null, text or fractional is passed over. Without a
// usable code the status word decides, and without a status the command counts as not failed.
bool commandFailed(const QJsonObject& item) {
    for (const char* key : {"exit_code", "exitCode"}) {
        const QJsonValue value = item.value(QLatin1String(key));
        if (value.isDouble() && value.toDouble() == std::trunc(value.toDouble()))
            return value.toDouble() != 0;
    }
    if (const auto status = textMember(item, "status")) {
        const QString lower = status->toLower();
        return lower == QLatin1String("failed") || lower == QLatin1String("error") ||
               lower == QLatin1String("errored");
    }
    return false;
}

// The Codex readers speak of "Codex": a registered CLI that writes Codex's form is told by its own name, in
// the bridge's own words about its work (not in what the agent wrote).
void nameTheAgent(QList<ProviderProgressUpdate>& updates, const QString& name) {
    // The space belongs to the prefix, so only the whole word at the start of a text matches. For
    // a provider named "mytool", "Codex is running: ls" becomes "mytool is running: ls".
    static const QString reader = QStringLiteral("Codex ");
    if (name.trimmed().isEmpty() || name == reader.trimmed())
        return;
    const auto renamed = [&](QString& text) {
        if (text.startsWith(reader))
            text = name + QLatin1Char(' ') + text.mid(reader.size());
    };
    // Replies, streamed text, file changes and usage limits are other kinds of update and pass
    // through untouched, so a reply that opens with "Codex " keeps its words.
    for (ProviderProgressUpdate& update : updates) {
        if (auto* work = std::get_if<Update::WorkInfo>(&update.value))
            renamed(work->text);
        else if (auto* status = std::get_if<Update::StatusUpdate>(&update.value))
            renamed(status->text);
        else if (auto* error = std::get_if<Update::Error>(&update.value))
            renamed(error->text);
    }
}

// The unit separator stands between the fields of one change, the record separator between the
// changes of one item. Without them, counts of 1 and 12 would join to the same text as 11 and 2.
const QChar unitSeparator(0x1F);
const QChar recordSeparator(0x1E);

// The path is not part of this text: `turnDiff` uses it as the map key, and `fileChanges` puts it
// in front itself.
QString diffSignature(const BridgeFileChangeSummary& summary) {
    return QString::number(summary.additions) + unitSeparator + QString::number(summary.deletions) +
           unitSeparator + summary.diff;
}

} // namespace

QString customProviderDisplayPath(const QString& path) {
    // Empty pieces are dropped, so a leading slash does not count. `/a/b/c` has three pieces and
    // comes back whole, slash included; `/home/me/src/main.cpp` has four and becomes
    // `me/src/main.cpp`.
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() < 4)
        return path;
    return pieces.mid(pieces.size() - 3).join(QLatin1Char('/'));
}

// --- Codex exec JSON lines ---

CustomCodexJSONLProgressState::CustomCodexJSONLProgressState(const std::optional<QString>& workingDirectory)
    : m_adapter(newSessionID()) {
    // A blank directory counts as none, and spaces around a given one are dropped.
    if (workingDirectory && !workingDirectory->trimmed().isEmpty())
        m_workingDirectory = workingDirectory->trimmed();
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::process(const QString& line) {
    const auto ordered = parseOrderedEvent(line);
    if (!ordered)
        return {};
    // Both views come from one parse. This one serves the lookups by key; the ordered map is
    // passed along for the file changes, whose summaries are built from it.
    const QJsonObject event = ordered->toJsonObject();
    const QString type = event.value(QLatin1String("type")).toString();
    if (const auto notification = appServerNotification(type, event)) {
        QList<Update> updates;
        const auto observations = m_adapter.observations(notification->first, notification->second,
                                                         QDateTime::currentDateTimeUtc());
        for (const ProviderMLProgressObservation& observation : observations)
            if (auto update = observation.progressUpdate())
                updates.append(std::move(*update));
        // An adapter that knows the event may still have nothing to tell. The line then gets its
        // second reading in `fallback`; otherwise that is skipped, so one line is not told twice.
        if (!updates.isEmpty())
            return updates;
    }
    return fallback(type, event, *ordered);
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::fallback(const QString& type,
                                                                      const QJsonObject& event,
                                                                      const QCborMap& ordered) {
    if (type == QLatin1String("turn.completed"))
        return {Update{Update::StatusUpdate{}}};
    if (type == QLatin1String("turn.diff.updated") || type == QLatin1String("turn/diff/updated"))
        return turnDiff(event);
    // File changes arrive here because `appServerNotification` refuses them. Commands and agent
    // messages arrive only when the adapter gave no update for them.
    if (type == QLatin1String("item.started") || type == QLatin1String("item.completed")) {
        const QJsonValue item = event.value(QLatin1String("item"));
        if (!item.isObject())
            return {};
        const QCborMap orderedItem = ordered.value(QLatin1String("item")).toMap();
        return type == QLatin1String("item.started") ? itemStarted(item.toObject(), orderedItem)
                                                     : itemCompleted(item.toObject(), orderedItem);
    }
    if (isAgentDelta(type))
        return agentDelta(event);
    if (type == QLatin1String("error")) {
        // `message` is preferred to `error`, and either must be text. An event where neither is
        // gets the stock sentence.
        const QString text = textMember(event, "message")
                                 .or_else([&] { return textMember(event, "error"); })
                                 .value_or(QStringLiteral("Codex reported an error."));
        return {codexErrorUpdate(text)};
    }
    return {};
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::agentDelta(const QJsonObject& event) {
    const auto text = deltaText(event);
    if (!text || text->isEmpty())
        return {};
    // Pieces add up, and the whole reply so far is published. White space alone changes the sum
    // but not its trimmed form: after "Hi", a " " publishes nothing, and the "you" that follows
    // publishes "Hi you".
    m_agentMessage += *text;
    const QString preview = m_agentMessage.trimmed();
    if (preview.isEmpty() || preview == m_lastPublishedAgentPreview)
        return {};
    m_lastPublishedAgentPreview = preview;
    return {Update{Update::StreamingResponse{preview}}};
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::itemStarted(const QJsonObject& item,
                                                                         const QCborMap& ordered) {
    const QString kind = itemKind(item);
    if (kind == QLatin1String("commandexecution"))
        return {Update{Update::StatusUpdate{commandText(item, false)}}};
    if (kind == QLatin1String("filechange")) {
        bool published = false;
        // There are three outcomes: new changes are returned, changes already shown give nothing,
        // and a list without a readable change gives the notice below. A repeat comes back as a
        // filled list with `published` false, which is how it differs from an unreadable one.
        QList<Update> updates = fileChanges(item, ordered, &published);
        if (published)
            return updates;
        if (updates.isEmpty())
            return {Update{Update::WorkInfo{QStringLiteral("Codex is preparing file changes.")}}};
    }
    return {};
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::itemCompleted(const QJsonObject& item,
                                                                           const QCborMap& ordered) {
    const QString kind = itemKind(item);
    if (kind == QLatin1String("agentmessage")) {
        const auto text = textMember(item, "text");
        if (!text)
            return {};
        // The completed item carries the full text, so it replaces what `agentDelta` has added up.
        m_agentMessage = text->trimmed();
        // The final answer is the run's reply, shown once the run ends.
        const bool publish = !m_agentMessage.isEmpty() && m_agentMessage != m_lastPublishedAgentPreview &&
                             item.value(QLatin1String("phase")).toString() != QLatin1String("final_answer");
        // Set only after the comparison above, which needs the earlier value, and also when
        // nothing is published. A final answer held back here is thus remembered as the latest
        // preview.
        m_lastPublishedAgentPreview = m_agentMessage;
        if (publish)
            return {Update{Update::AssistantMessage{m_agentMessage}}};
        return {};
    }
    if (kind == QLatin1String("commandexecution")) {
        // A failure changes the kind of the update, not its wording: the text of a failed command
        // also says that it completed.
        const QString text = commandText(item, true);
        return {commandFailed(item) ? Update{Update::Error{text}} : Update{Update::WorkInfo{text}}};
    }
    if (kind == QLatin1String("filechange")) {
        bool published = false;
        // Repeated and unreadable changes both give nothing at this point; the notice about
        // preparing changes belongs to the start of an item.
        QList<Update> updates = fileChanges(item, ordered, &published);
        return published ? updates : QList<Update>{};
    }
    return {};
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::fileChanges(const QJsonObject& item,
                                                                         const QCborMap& ordered,
                                                                         bool* published) {
    *published = false;
    const QJsonValue changes = item.value(QLatin1String("changes"));
    if (!changes.isArray())
        return {};
    const QJsonArray list = changes.toArray();
    // One entry that is not an object discards the whole list. An object that yields no summary is
    // merely skipped in the loop below.
    for (const QJsonValue& change : list)
        if (!change.isObject())
            return {};
    // The checks above ran on the sorted copy. The summaries are built from this one, which still
    // has each change's members in the order of the line.
    const QCborArray orderedList = ordered.value(QLatin1String("changes")).toArray();
    QList<Update> updates;
    QStringList signatures;
    for (const QCborValue& change : orderedList) {
        auto summary = codexFileChangeSummary(change);
        if (!summary)
            continue;
        summary->displayPath = customProviderDisplayPath(summary->path);
        // The signature has to be taken before the next statement moves the summary away. It uses
        // the full path, since two files can share a shortened one.
        signatures.append(summary->path + unitSeparator + diffSignature(*summary));
        updates.append(Update{Update::FileChange{std::move(*summary)}});
    }
    if (updates.isEmpty())
        return updates;
    // The same item reported again with the same changes is published once.
    const QString signature = signatures.join(recordSeparator);
    // Without an id the signature serves as its own key, so an identical list is still recognised.
    // With an id, the same item is published again once its changes differ: item "f1" reported
    // with diff A, A and then B is published the first and third time.
    QString key = signature;
    for (const char* idKey : {"id", "itemID", "item_id"})
        if (const auto id = textMember(item, idKey); id && !id->trimmed().isEmpty()) {
            key = *id;
            break;
        }
    // `value` gives an empty string for an unknown key, so `contains` confirms that the match
    // comes from a stored entry.
    if (m_publishedFileChangeSignatureByItemID.value(key) == signature &&
        m_publishedFileChangeSignatureByItemID.contains(key))
        return updates;
    m_publishedFileChangeSignatureByItemID.insert(key, signature);
    *published = true;
    return updates;
}

QList<ProviderProgressUpdate> CustomCodexJSONLProgressState::turnDiff(const QJsonObject& event) {
    QList<Update> updates;
    // Each file is compared with what was last published under its path, so an update that touches
    // one of three files publishes only that one. A file is told again when its counts or its diff
    // change.
    for (BridgeFileChangeSummary& summary : m_turnDiffAccumulator.ingest(event)) {
        const QString signature = diffSignature(summary);
        const auto published = m_publishedTurnDiffSignatureByPath.constFind(summary.path);
        if (published != m_publishedTurnDiffSignatureByPath.cend() && *published == signature)
            continue;
        // The path is stored before the summary is moved into the update, because the move may
        // leave it empty.
        m_publishedTurnDiffSignatureByPath.insert(summary.path, signature);
        updates.append(Update{Update::FileChange{std::move(summary)}});
    }
    return updates;
}

// --- Claude stream-json ---

CustomClaudeJSONLProgressState::CustomClaudeJSONLProgressState(ClaudeProgressClassifier classifier)
    : m_adapter(newSessionID(), std::move(classifier)) {}

QList<ProviderProgressUpdate> CustomClaudeJSONLProgressState::process(const QString& line) {
    const auto event = parseEvent(line);
    if (!event)
        return {};
    // The message Claude Code makes up when its model service refuses it ("API Error: ...") is its report
    // of the failure, not something the model said: told as an error, or as the limit Claude names, so that
    // the run's end tells it once.
    if (auto failure = claudeServiceFailure(*event))
        return {std::move(*failure)};
    // The adapter is given the tool names from earlier lines. Those of this line are added
    // afterwards, by the loop below.
    const auto observations =
        m_adapter.observations(*event, m_toolNameByUseID, QDateTime::currentDateTimeUtc());
    QList<Update> updates = m_adapter.progressUpdates(observations);

    const QJsonObject message = event->value(QLatin1String("message")).toObject();
    // This runs before the early return, so a tool's name is kept even when the adapter already
    // had updates for the line. A later line that carries only the id of the use can then be
    // matched to its tool.
    for (const QJsonValue& block : message.value(QLatin1String("content")).toArray()) {
        const QJsonObject use = block.toObject();
        const auto id = textMember(use, "id");
        const auto name = textMember(use, "name");
        if (use.value(QLatin1String("type")).toString() == QLatin1String("tool_use") && id && name)
            m_toolNameByUseID.insert(*id, *name);
    }
    // From here on come only lines the adapter gave no update for, so `m_latestProgressText` is
    // changed by those lines alone.
    if (!updates.isEmpty())
        return updates;

    const QString type = event->value(QLatin1String("type")).toString();
    if (type == QLatin1String("stream_event")) {
        const QJsonObject inner = event->value(QLatin1String("event")).toObject();
        const QString innerType = inner.value(QLatin1String("type")).toString();
        if (innerType == QLatin1String("message_start")) {
            // Without this, the text of a new message would be appended to that of the message
            // before it.
            m_latestProgressText.clear();
        } else if (innerType == QLatin1String("content_block_delta")) {
            const QJsonObject delta = inner.value(QLatin1String("delta")).toObject();
            const auto text = textMember(delta, "text");
            // Only `text_delta` pieces belong to the reply. Other deltas, such as pieces of a
            // tool's JSON input, end in the empty return below.
            if (delta.value(QLatin1String("type")).toString() == QLatin1String("text_delta") && text) {
                // The running total is published, not the piece: "Hel" and then "lo" give "Hel"
                // and then "Hello". It is not trimmed, unlike the Codex preview.
                m_latestProgressText += *text;
                return {Update{Update::StreamingResponse{m_latestProgressText}}};
            }
        }
        return {};
    }
    if (type == QLatin1String("assistant")) {
        const QString text = claudeMessageText(message);
        if (!text.isEmpty())
            return {Update{Update::AssistantMessage{text}}};
        return {};
    }
    if (type == QLatin1String("result"))
        return {Update{Update::StatusUpdate{}}};
    return {};
}

// --- Router ---

CustomProviderProgressRouter::CustomProviderProgressRouter(std::optional<CustomProviderProgressProtocol> hint,
                                                           std::optional<QString> workingDirectory,
                                                           QString providerName,
                                                           ClaudeProgressClassifier classifier)
    : m_workingDirectory(std::move(workingDirectory)), m_providerName(std::move(providerName)),
      m_classifier(std::move(classifier)) {
    // A hint for one of the JSON forms creates the state before the first line, and `process` then
    // detects nothing. With another hint, or none, the form is still looked for line by line.
    if (hint == CustomProviderProgressProtocol::codexJSONL)
        adopt(CustomProviderOutputFormat::codexJSONL);
    else if (hint == CustomProviderProgressProtocol::claudeJSONL)
        adopt(CustomProviderOutputFormat::claudeJSONL);
}

// Only the two JSON forms have a state object. Any other value returns before `m_detectedFormat`
// is set, so detection stays open. The classifier is copied, and the router keeps its own.
void CustomProviderProgressRouter::adopt(CustomProviderOutputFormat format) {
    if (format == CustomProviderOutputFormat::codexJSONL)
        m_codexState = std::make_unique<CustomCodexJSONLProgressState>(m_workingDirectory);
    else if (format == CustomProviderOutputFormat::claudeJSONL)
        m_claudeState = std::make_unique<CustomClaudeJSONLProgressState>(m_classifier);
    else
        return;
    m_detectedFormat = format;
}

std::optional<CustomProviderOutputFormat>
CustomProviderProgressRouter::detectOutputFormat(const QString& line) {
    const auto event = parseEvent(line);
    if (!event)
        return std::nullopt;
    const QString type = event->value(QLatin1String("type")).toString();
    // Claude's types are compared whole, Codex's below by their prefix: `result` means Claude,
    // `thread.started` means Codex. A JSON object with some other type decides nothing, and
    // `process` treats its line as plain text.
    static const QStringList claudeTypes{QStringLiteral("system"), QStringLiteral("assistant"),
                                         QStringLiteral("user"),   QStringLiteral("stream_event"),
                                         QStringLiteral("result"), QStringLiteral("rate_limit_event")};
    if (claudeTypes.contains(type))
        return CustomProviderOutputFormat::claudeJSONL;
    for (const char* prefix : {"turn.", "turn/", "item.", "item/", "thread."})
        if (type.startsWith(QLatin1String(prefix)))
            return CustomProviderOutputFormat::codexJSONL;
    // A bare `error` has no prefix to go by and is taken as Codex, whose state reads such an event
    // in `fallback`.
    if (type == QLatin1String("error"))
        return CustomProviderOutputFormat::codexJSONL;
    return std::nullopt;
}

QList<ProviderProgressUpdate> CustomProviderProgressRouter::process(const QString& line) {
    // The line that reveals the form also goes to the new state below, so its event is not lost.
    // From then on the form is fixed and later lines are not examined again.
    if (!hasStructuredState())
        if (const auto format = detectOutputFormat(line))
            adopt(*format);
    if (m_codexState) {
        QList<ProviderProgressUpdate> updates = m_codexState->process(line);
        nameTheAgent(updates, m_providerName);
        return updates;
    }
    if (m_claudeState)
        return m_claudeState->process(line);
    const QString text = line.trimmed();
    if (text.isEmpty())
        return {};
    // Blank lines are skipped and the others are trimmed, so "a", "" and " b " leave "a" and "b"
    // on two lines. Each update carries the whole buffer, not just the new line.
    if (!m_plainTextBuffer.isEmpty())
        m_plainTextBuffer += QLatin1Char('\n');
    m_plainTextBuffer += text;
    return {Update{Update::StreamingResponse{m_plainTextBuffer}}};
}

} // namespace corvane
