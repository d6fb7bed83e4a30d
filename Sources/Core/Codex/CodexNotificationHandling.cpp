/*
 * Turns one app-server notification into progress updates and keeps the run's state current on the
 * way. handleAppServerNotification drops a notification without params, ends a wait for the model
 * service once the turn moves on, then picks a handler by method name. The handlers share
 * CodexAppServerRunState: message text grows there from started through delta to completed, and
 * the previews and signatures kept there hold back repeats. File changes are also stored there by
 * item id, for the approval request that names the same item. modelServiceFailure works without
 * that state and sorts a failed turn's error into limit, refusal or unreachable service.
 */
#include "Codex/CodexNotificationHandling.h"

#include "Codex/CodexItemParsing.h"
#include "Codex/CodexJsonReaders.h"

#include <QCborMap>
#include <QJsonArray>
#include <QRegularExpression>
#include <optional>
#include <utility>

namespace corvane {

namespace {

using Update = ProviderProgressUpdate;

// Control characters rather than printable ones, since paths and diffs are full of commas, colons
// and line breaks that would blur where one part ends.
constexpr QChar kUnitSeparator(0x1F);
constexpr QChar kRecordSeparator(0x1E);

// Leaves the path out: turnDiffProgressUpdates already keys its signatures by path, and
// fileChangeSignature puts the path in front itself. The whole diff is part of it, so an edit that
// keeps the counts at 2 and 1 but changes a line still gives a new signature.
QString summarySignature(const BridgeFileChangeSummary& summary) {
    return QString::number(summary.additions) + kUnitSeparator + QString::number(summary.deletions) +
           kUnitSeparator + summary.diff;
}

// One signature for a whole batch, in the order of the updates: path, additions, deletions and
// diff for each file, so the same files in another order count as different. Updates of other
// kinds are passed over, and a batch without a file change has no signature at all.
std::optional<QString> fileChangeSignature(const QList<Update>& updates) {
    QStringList parts;
    for (const Update& update : updates)
        if (const auto* change = std::get_if<Update::FileChange>(&update.value))
            parts << change->summary.path + kUnitSeparator + summarySignature(change->summary);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(kRecordSeparator);
}

// The notification's item, as received and as an object, and its type.
struct TypedItem {
    // The handlers unpack this struct by position as orderedItem, type, item, so the order of
    // these members matters: a swap of the two object forms must be made there and in typedItem
    // too.
    OrderedJsonObject ordered;
    QString type;
    QJsonObject object;
};

// The notification's item, when it is there with its type.
std::optional<TypedItem> typedItem(const OrderedJsonObject& params) {
    const auto item = params.objectMember(QStringLiteral("item"));
    if (!item)
        return std::nullopt;
    // A missing type and one that is not a string are treated alike, so the handlers can compare
    // the type without checking it again.
    const QJsonValue typeValue = item->object().value(QStringLiteral("type"));
    if (!typeValue.isString())
        return std::nullopt;
    return TypedItem{*item, typeValue.toString(), item->object()};
}

QList<Update> itemCompleted(const OrderedJsonObject& params, CodexAppServerRunState& state) {
    const auto typed = typedItem(params);
    if (!typed)
        return {};
    const auto& [orderedItem, type, item] = *typed;
    if (type == u"agentMessage") {
        const QJsonValue textValue = item.value(QStringLiteral("text"));
        if (!textValue.isString())
            return {};
        // Set before the phase is looked at, because the final answer below is copied from the
        // message chosen here and not from the raw text of the item.
        state.lastAgentMessage = preferredAgentMessage(state, textValue.toString());
        state.agentMessageStreaming = false;
        // The final answer is recorded but not published as progress. Once it is non-empty,
        // agentMessageDelta ignores further pieces and itemStarted stops clearing the last
        // message.
        if (item.value(QStringLiteral("phase")) == QJsonValue(QStringLiteral("final_answer"))) {
            state.finalAgentMessage = state.lastAgentMessage;
            return {};
        }
        const QString preview = state.lastAgentMessage.trimmed();
        // The pieces streamed by agentMessageDelta record the same preview, so a message that was
        // already shown in full is not shown again on completion.
        if (preview.isEmpty() || preview == state.lastPublishedAgentPreview)
            return {};
        state.lastPublishedAgentPreview = preview;
        return {Update{Update::AssistantMessage{preview}}};
    }
    if (type == u"fileChange") {
        const QJsonValue id = item.value(QStringLiteral("id"));
        if (!id.isString())
            return {};
        // Stored even when nothing gets published below: fileChangeApprovalMessage looks the
        // changes up by this id. A later insert for the same id replaces the earlier entries.
        state.fileChangesByItemID.insert(id.toString(), changeEntries(orderedItem));
        auto updates = fileChangeProgressUpdates(orderedItem);
        return shouldPublishFileChanges(id.toString(), updates, state) ? updates : QList<Update>{};
    }
    if (type == u"commandExecution") {
        const auto text = commandCompletionText(item);
        if (!text)
            return {};
        // A command's output is the command's, whatever it says of limits: Codex tells its own limit in
        // its error's kind and in its rate-limit notice.
        if (isFailedCommandItem(item))
            return {Update{Update::Error{*text}}};
        return {Update{Update::WorkInfo{*text}}};
    }
    return {};
}

// The counterpart of itemCompleted: it prepares the state a message or file change will need, and
// reports the start of a command as a status, while the command's end becomes work info or an
// error.
QList<Update> itemStarted(const OrderedJsonObject& params, CodexAppServerRunState& state) {
    const auto typed = typedItem(params);
    if (!typed)
        return {};
    const auto& [orderedItem, type, item] = *typed;
    // A new message's pieces are its own: continuing the one before would double an answer that says
    // again what the agent said before its work.
    if (type == u"agentMessage") {
        // Once a final answer is held, the last message is left as it is, since the deltas that
        // would refill it are ignored from then on.
        if (state.finalAgentMessage.isEmpty())
            state.lastAgentMessage.clear();
        return {};
    }
    if (type == u"fileChange") {
        const QJsonValue id = item.value(QStringLiteral("id"));
        if (!id.isString())
            return {};
        const QString text = fileChangeRequestText(orderedItem);
        state.fileChangesByItemID.insert(id.toString(), changeEntries(orderedItem));
        auto updates = fileChangeProgressUpdates(orderedItem);
        if (shouldPublishFileChanges(id.toString(), updates, state))
            return updates;
        // shouldPublishFileChanges says no for two reasons, and they need different answers. With
        // no updates there was nothing to summarise, so the request text stands in; with updates
        // that match the last published ones, the user has seen them and nothing is sent.
        if (updates.isEmpty())
            return {Update{Update::WorkInfo{QStringLiteral("Codex is preparing file changes.\n") + text}}};
        return {};
    }
    if (type == u"commandExecution")
        return {Update{Update::StatusUpdate{commandStartText(item)}}};
    return {};
}

// Each update carries the whole message so far and not just the new piece: after "Hel" and "lo"
// the previews are "Hel" and "Hello". The comparison is made on trimmed text, so a piece that adds
// only a line break at the end joins the message but publishes nothing.
QList<Update> agentMessageDelta(const QJsonObject& params, CodexAppServerRunState& state) {
    if (!state.finalAgentMessage.isEmpty())
        return {};
    const QJsonValue delta = params.value(QStringLiteral("delta"));
    if (!delta.isString())
        return {};
    state.lastAgentMessage += delta.toString();
    state.agentMessageStreaming = true;
    const QString preview = state.lastAgentMessage.trimmed();
    if (preview.isEmpty() || preview == state.lastPublishedAgentPreview)
        return {};
    state.lastPublishedAgentPreview = preview;
    return {Update{Update::StreamingResponse{preview}}};
}

// The "codexErrorInfo" of an error: its kind ("responseStreamDisconnected", ...) and the HTTP status it
// names, when any. Codex sends either a bare kind or an object with the kind as its one key.
std::pair<QString, std::optional<int>> errorInfo(const QJsonObject& error) {
    const QJsonValue info = error.value(QStringLiteral("codexErrorInfo"));
    if (info.isString())
        return {info.toString(), std::nullopt};
    if (!info.isObject() || info.toObject().isEmpty())
        return {};
    const QJsonObject object = info.toObject();
    // Reading the first entry is valid because an empty object was turned away above. For
    // {"httpConnectionFailed": {"httpStatusCode": 503}} the kind is "httpConnectionFailed" and the
    // status 503; when the inner value is not an object, the lookup finds nothing and the status
    // stays unset.
    const QString kind = object.constBegin().key();
    const QJsonValue status = object.constBegin().value().toObject().value(QStringLiteral("httpStatusCode"));
    return {kind, status.isDouble() ? std::optional<int>(status.toInt()) : std::nullopt};
}

// Codex's own reason for an error: its details where it gives them ("Connection failed: ..."), else
// its message.
QString errorReason(const QJsonObject& error) {
    const QString details = error.value(QStringLiteral("additionalDetails")).toString().trimmed();
    return details.isEmpty() ? error.value(QStringLiteral("message")).toString().trimmed() : details;
}

// An "error" notification. While Codex retries, the user hears why at once rather than after the
// minutes its retries take; a final error is told by the failed turn that follows it.
QList<Update> errorNotification(const QJsonObject& params, CodexAppServerRunState& state) {
    // A missing or non-boolean "willRetry" reads as false and is handled like a final error.
    if (!params.value(QStringLiteral("willRetry")).toBool())
        return {};
    const QJsonObject error = params.value(QStringLiteral("error")).toObject();
    const QString reason = errorReason(error);
    if (reason.isEmpty())
        return {};
    // The reason and the count are updated before the check for a repeated notice, so they follow
    // every retry that gives a reason, including those the user is not told about again.
    state.modelServiceRetryReason = reason;
    ++state.modelServiceRetries;
    QString notice =
        QStringLiteral("Codex cannot reach its model service: ") + reason + QStringLiteral("; retrying");
    // "Reconnecting... 2/5" when Codex counts its attempts; a network failure it retries without end.
    static const QRegularExpression attempt(QStringLiteral("(\\d+)/(\\d+)"));
    // The counter becomes part of the notice, so "2/5" followed by "3/5" is published as news,
    // while the same reason without a counter is published once until progress clears the stored
    // notice.
    if (const auto match = attempt.match(error.value(QStringLiteral("message")).toString()); match.hasMatch())
        notice += QStringLiteral(" (") + match.captured(0) + QLatin1Char(')');
    // The same notice again says nothing new; the run's working state shows that it still waits.
    if (notice == state.lastModelServiceNotice)
        return {};
    state.lastModelServiceNotice = notice;
    // A status, not an error: the run goes on, and every front shows it where it shows the run's state.
    return {Update{Update::StatusUpdate{notice}}};
}

// Whether a notification shows the turn moving on, which ends a wait for the model service.
bool isTurnProgress(const QString& method) {
    return method.startsWith(u"item/") || method.startsWith(u"turn/") ||
           method == u"thread/tokenUsage/updated";
}

// Prefers the "last" figures and falls back to "total". When neither is an object, the usage read
// earlier stays in place.
void tokenUsageUpdated(const QJsonObject& params, CodexAppServerRunState& state) {
    const QJsonValue usage = params.value(QStringLiteral("tokenUsage"));
    if (!usage.isObject())
        return;
    const QJsonObject tu = usage.toObject();
    if (const QJsonValue last = tu.value(QStringLiteral("last")); last.isObject())
        state.usage = parseTokenUsage(last.toObject());
    else if (const QJsonValue total = tu.value(QStringLiteral("total")); total.isObject())
        state.usage = parseTokenUsage(total.toObject());
}

} // namespace

QList<ProviderProgressUpdate> handleAppServerNotification(const QString& method,
                                                          const std::optional<OrderedJsonObject>& ordered,
                                                          CodexAppServerRunState& state) {
    if (!ordered)
        return {};
    // Read by name; the searches below take `ordered`.
    const QJsonObject& params = ordered->object();
    if (method == u"error")
        return errorNotification(params, state);
    // Runs before the dispatch, so an item or turn method without a branch of its own also ends
    // the wait. Clearing the stored notice lets the same trouble be reported afresh if it returns
    // later in the run.
    if (isTurnProgress(method)) {
        state.modelServiceRetryReason.reset();
        state.lastModelServiceNotice.clear();
        state.modelServiceRetries = 0;
    }
    if (method == u"item/completed")
        return itemCompleted(*ordered, state);
    if (method == u"item/started")
        return itemStarted(*ordered, state);
    if (method == u"item/agentMessage/delta")
        return agentMessageDelta(params, state);
    if (method == u"thread/tokenUsage/updated") {
        tokenUsageUpdated(params, state);
        return {};
    }
    if (method == u"thread/status/changed" || method == u"turn/started")
        return {Update{Update::StatusUpdate{threadStatusText(params)}}};
    if (method == u"turn/completed")
        return {Update{Update::StatusUpdate{QString()}}};
    // The accumulator may hand back files that were reported before; turnDiffProgressUpdates keeps
    // those whose counts or diff have changed.
    if (method == u"turn/diff/updated")
        return turnDiffProgressUpdates(state.turnDiffAccumulator.ingest(params), state);
    // Here the id is the params' own "itemId" and the changes are read from the params, not from a
    // nested "item". The signatures are shared with the started and completed item, so whichever
    // of the three comes first with a given change publishes it.
    if (method == u"item/fileChange/patchUpdated") {
        const QJsonValue id = params.value(QStringLiteral("itemId"));
        if (!id.isString())
            return {};
        auto updates = fileChangeProgressUpdates(*ordered);
        return shouldPublishFileChanges(id.toString(), updates, state) ? updates : QList<Update>{};
    }
    if (method == u"account/rateLimits/updated") {
        if (const auto text = usageLimitText(*ordered))
            return {Update{Update::UsageLimit{*text}}};
        return {};
    }
    if (method == u"item/commandExecution/terminalInteraction")
        return {Update{Update::StatusUpdate{QStringLiteral("Codex is interacting with the terminal.")}}};
    return {};
}

// Either sign is enough: a true flag without a type gives the bare sentence, and a non-empty type
// gives the sentence with the type added, even where no flag is set. With neither there is no
// limit to report.
std::optional<QString> usageLimitText(const OrderedJsonObject& params) {
    const QCborMap ordered = params.ordered();
    const auto message = findStringValue(
        ordered, {QStringLiteral("rateLimitReachedType"), QStringLiteral("limitReachedType")});
    const auto flag = findBoolValue(ordered, {QStringLiteral("isRateLimited"), QStringLiteral("rateLimited"),
                                              QStringLiteral("limitReached")});
    const bool hasMessage = message && !message->isEmpty();
    if (flag.value_or(false))
        return hasMessage ? QStringLiteral("Codex usage limit reached: ") + *message
                          : QStringLiteral("Codex usage limit reached.");
    if (!hasMessage)
        return std::nullopt;
    return QStringLiteral("Codex usage limit reached: ") + *message;
}

std::optional<CodexAppServerExecutorError> modelServiceFailure(const QJsonObject& turnError) {
    // The order of the checks decides: a 429 counts as a limit even when the kind is a connection
    // failure. An unset status equals none of the numbers, so an error that names no status is
    // sorted by its kind alone.
    const auto [kind, status] = errorInfo(turnError);
    // The account's limit, as Codex names it or as the service's status says; its message carries the
    // moment the limit ends, when the service named one.
    if (kind == u"usageLimitExceeded" || kind == u"rateLimitExceeded" || status == 429) {
        const QString message = turnError.value(QStringLiteral("message")).toString().trimmed();
        return CodexAppServerExecutorError::usageLimitReached(message.isEmpty() ? errorReason(turnError)
                                                                                : message);
    }
    const QString reason = errorReason(turnError);
    if (status == 401 || status == 403 || kind == u"unauthorized")
        return CodexAppServerExecutorError::modelServiceRefused(reason);
    static const QStringList connectionKinds{QStringLiteral("httpConnectionFailed"),
                                             QStringLiteral("responseStreamConnectionFailed"),
                                             QStringLiteral("responseStreamDisconnected")};
    // A status the service answered with (429, 400) is its own matter, told in Codex's words.
    if (connectionKinds.contains(kind) && (!status || *status >= 500))
        return CodexAppServerExecutorError::modelServiceUnreachable(reason);
    return std::nullopt;
}

// An entry that yields no summary is left out, so the list can be shorter than the changes, or
// empty although changes exist.
QList<ProviderProgressUpdate> fileChangeProgressUpdates(const OrderedJsonObject& object) {
    QList<Update> updates;
    for (const QCborMap& change : changeEntries(object))
        if (auto summary = fileChangeSummary(change))
            updates << Update{Update::FileChange{*summary}};
    return updates;
}

// Answering yes also records the batch as published, so a caller has to send the updates when it
// gets true; asking twice gives false the second time. Only the last signature is kept per item,
// so a change that goes from A to B and back to A is published three times.
bool shouldPublishFileChanges(const QString& itemID, const QList<ProviderProgressUpdate>& updates,
                              CodexAppServerRunState& state) {
    const auto signature = fileChangeSignature(updates);
    if (!signature)
        return false;
    const auto stored = state.publishedFileChangeSignatureByItemID.constFind(itemID);
    if (stored != state.publishedFileChangeSignatureByItemID.constEnd() && *stored == *signature)
        return false;
    state.publishedFileChangeSignatureByItemID.insert(itemID, *signature);
    return true;
}

// Compares file by file, unlike the per-item check: when one of five files in the turn's diff
// changes, just that one is sent.
QList<ProviderProgressUpdate> turnDiffProgressUpdates(const QList<BridgeFileChangeSummary>& summaries,
                                                      CodexAppServerRunState& state) {
    QList<Update> updates;
    for (const BridgeFileChangeSummary& summary : summaries) {
        const QString signature = summarySignature(summary);
        const auto stored = state.publishedTurnDiffSignatureByPath.constFind(summary.path);
        if (stored != state.publishedTurnDiffSignatureByPath.constEnd() && *stored == signature)
            continue;
        state.publishedTurnDiffSignatureByPath.insert(summary.path, signature);
        updates << Update{Update::FileChange{summary}};
    }
    return updates;
}

QString fileChangeRequestText(const OrderedJsonObject& object) {
    const QList<QCborMap> changes = changeEntries(object);
    if (changes.isEmpty())
        return QStringLiteral("Codex wants to apply file changes.");
    QStringList lines{QStringLiteral("Codex wants to apply file changes:")};
    // At most eight files are written out. The limit appears again in the closing line, where ten
    // changes give "...and 2 more file(s)", so the numbers must be changed together.
    const qsizetype shown = std::min<qsizetype>(changes.size(), 8);
    for (qsizetype i = 0; i < shown; ++i) {
        const QCborMap& change = changes[i];
        const QCborValue pathValue = change.value(QStringLiteral("path"));
        const QString path = pathValue.isString() ? pathValue.toString() : QStringLiteral("(unknown path)");
        lines << QStringLiteral("- ") + changeKindLabel(change.value(QStringLiteral("kind")).toJsonValue()) +
                     QStringLiteral(": ") + abbreviatedDisplayPath(path);
        if (const auto counts = changeCountsText(change))
            lines << QStringLiteral("  ") + *counts;
        // A ready diff is preferred; the text built from the before and after values is the
        // fallback. With neither, the file is listed without a preview.
        auto preview = changeDiffText(change);
        if (!preview)
            preview = findBeforeAfterText(change);
        if (preview) {
            lines << QStringLiteral("preview:") << QStringLiteral("```diff");
            lines << preview->split(u'\n');
            lines << QStringLiteral("```");
        }
    }
    if (changes.size() >= 9)
        lines << QStringLiteral("...and ") + QString::number(changes.size() - 8) +
                     QStringLiteral(" more file(s)");
    return lines.join(u'\n');
}

} // namespace corvane
