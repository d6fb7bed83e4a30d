/*
 * Keeps what one Claude process has said and takes message JSON apart into text, tool calls and
 * tool results. The state depends on order: recordToolNames() has to see a call before its result
 * can be named, and applyResultEvent() draws on the assistant text and tool errors gathered before
 * it. finalizeResultText() belongs at the end, where it fills a reply that is still blank. JSON of
 * an unexpected shape is treated as absent, so readers return nothing or an empty text instead of
 * failing.
 */
#include "Claude/ClaudeStreamState.h"

#include "Claude/ClaudeToolActivity.h"
#include "Platform/JsonDecoding.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace corvane {

namespace {

// All or nothing: a single element that is not an object makes the whole content unreadable, and
// so does content given as a plain string. Callers may therefore use toObject() on each block
// without checking it again.
std::optional<QJsonArray> objectBlocks(const QJsonObject& message) {
    const QJsonValue content = message.value(QLatin1String("content"));
    if (!content.isArray())
        return std::nullopt;
    const QJsonArray blocks = content.toArray();
    for (const QJsonValue& block : blocks)
        if (!block.isObject())
            return std::nullopt;
    return blocks;
}

std::optional<qint64> wholeNumber(const QJsonValue& value) {
    return json::decodeInteger(value);
}

} // namespace

std::optional<ClaudeAssistantToolUse> ClaudeAssistantToolUse::fromBlock(const QJsonObject& block) {
    if (block.value(QLatin1String("type")) != QLatin1String("tool_use"))
        return std::nullopt;
    const QJsonValue id = block.value(QLatin1String("id"));
    const QJsonValue name = block.value(QLatin1String("name"));
    if (!id.isString() || !name.isString())
        return std::nullopt;
    // Only id and name are required. A missing input, or one that is not an object, becomes an
    // empty object and the call still counts.
    return ClaudeAssistantToolUse{id.toString(), name.toString(),
                                  block.value(QLatin1String("input")).toObject()};
}

// Dropping the mark detaches the last assistant text from latestProgressText, so later changes to
// the progress text no longer show in lastAssistantText().
void ClaudeStreamState::setLastAssistantText(const QString& text) {
    m_lastAssistant = text;
    m_assistantFollowsProgress = false;
}

void ClaudeStreamState::followStreamedText() {
    m_lastAssistant.clear();
    m_assistantFollowsProgress = true;
}

void ClaudeStreamState::recordToolNames(const QList<ClaudeAssistantToolUse>& uses) {
    // An id recorded twice keeps the newer name.
    for (const ClaudeAssistantToolUse& use : uses)
        toolNameByUseID.insert(use.id, use.name);
}

void ClaudeStreamState::appendToolErrors(const QStringList& errors) {
    toolErrors += errors;
    // Drops from the front, where the oldest errors are: 7 kept and 3 added make 10, so mid(2)
    // leaves the last 8.
    if (toolErrors.size() > 8)
        toolErrors = toolErrors.mid(toolErrors.size() - 8);
}

void ClaudeStreamState::applyResultEvent(const QJsonObject& event) {
    if (const QJsonValue session = event.value(QLatin1String("session_id")); session.isString())
        sessionID = session.toString();
    // Has to run before stopReason and deferredToolUse change, because endedDeferred() reads both
    // and here they still describe the previous result. A second result after a deferral thus
    // moves that call to lostDeferrals.
    if (endedDeferred())
        lostDeferrals << *deferredToolUse;
    // Without this, a result that defers nothing would still carry the call of the one before.
    deferredToolUse.reset();
    const QJsonValue stop = event.value(QLatin1String("stop_reason"));
    stopReason = stop.isString() ? std::optional<QString>(stop.toString()) : std::nullopt;
    resultIsError = event.value(QLatin1String("is_error")).toBool(false);
    const QString result = event.value(QLatin1String("result")).toString().trimmed();
    // A result with text replaces the earlier text. An empty one keeps what an earlier result said
    // and makes up a message only when there is nothing to keep. Either way the text is no longer
    // blank, so a later finalizeResultText() leaves it alone.
    if (!result.isEmpty())
        resultText = preferredResultText(result, lastAssistantText());
    else if (resultText.trimmed().isEmpty())
        resultText = noTextReplyMessage(lastAssistantText(), toolErrors, std::nullopt);
    // The counts replace those of the previous result and are not added to them; an event without
    // a usage object leaves the old ones in place.
    if (const QJsonValue value = event.value(QLatin1String("usage")); value.isObject()) {
        const QJsonObject object = value.toObject();
        usage = CodexTokenUsage{wholeNumber(object.value(QLatin1String("input_tokens"))),
                                wholeNumber(object.value(QLatin1String("cache_read_input_tokens"))),
                                wholeNumber(object.value(QLatin1String("output_tokens")))};
    }
    if (const QJsonValue value = event.value(QLatin1String("deferred_tool_use")); value.isObject()) {
        const QJsonObject deferred = value.toObject();
        const QJsonValue id = deferred.value(QLatin1String("id"));
        const QJsonValue name = deferred.value(QLatin1String("name"));
        const QJsonValue input = deferred.value(QLatin1String("input"));
        // A deferral is taken whole or not at all. If one of the three parts has the wrong type,
        // deferredToolUse stays empty and endedDeferred() is false even when the stop reason is
        // "tool_deferred".
        if (id.isString() && name.isString() && input.isObject())
            deferredToolUse = ClaudeDeferredToolUse{id.toString(), name.toString(), input.toObject()};
    }
}

void ClaudeStreamState::finalizeResultText(const std::optional<QString>& reason) {
    // The reason is used only if there is neither assistant text nor a tool error to show, since
    // noTextReplyMessage() prefers those.
    if (resultText.trimmed().isEmpty())
        resultText = noTextReplyMessage(lastAssistantText(), toolErrors, reason);
}

std::optional<ProviderProgressUpdate> claudeServiceFailure(const QJsonObject& event) {
    // Either mark is enough: the flag set to true, or an "error" that is a string.
    if (event.value(QLatin1String("type")) != QLatin1String("assistant") ||
        !(event.value(QLatin1String("is_api_error_message")).toBool() ||
          event.value(QLatin1String("error")).isString()))
        return std::nullopt;
    const QString text = claudeMessageText(event.value(QLatin1String("message")).toObject()).trimmed();
    // A marked message without readable text yields no update, as there would be nothing to show.
    if (text.isEmpty())
        return std::nullopt;
    // Claude Code names the failure's kind ("rate_limit", "server_error", ...) beside the text it makes up.
    if (event.value(QLatin1String("error")) == QLatin1String("rate_limit"))
        return ProviderProgressUpdate{ProviderProgressUpdate::UsageLimit{text}};
    return ProviderProgressUpdate{ProviderProgressUpdate::Error{text}};
}

QString claudeMessageText(const QJsonObject& message) {
    const auto blocks = objectBlocks(message);
    // Unreadable content gives the same empty text as a message without text blocks, so callers
    // can't tell the two apart.
    if (!blocks)
        return {};
    QString text;
    for (const QJsonValue& value : *blocks) {
        const QJsonObject block = value.toObject();
        if (block.value(QLatin1String("type")) == QLatin1String("text") &&
            block.value(QLatin1String("text")).isString())
            text += block.value(QLatin1String("text")).toString();
    }
    return text;
}

QList<ClaudeAssistantToolUse> assistantToolUses(const QJsonObject& message) {
    QList<ClaudeAssistantToolUse> uses;
    if (const auto blocks = objectBlocks(message))
        for (const QJsonValue& block : *blocks)
            if (auto use = ClaudeAssistantToolUse::fromBlock(block.toObject()))
                uses << *use;
    return uses;
}

namespace {

// Claude tells a call our hook refused for the user as a failure of the hook ("PreToolUse:Bash hook
// error: ... User cancelled Bash."): it is the user's answer, and the call never ran.
std::optional<QString> declinedCallText(const QString& body) {
    // The \1 demands that the closing sentence name the same tool as the opening, and the end
    // anchor that nothing but white space follow it. The option lets ".*" run across line breaks.
    // "PreToolUse:Edit hook error: x User denied Edit." captures "Edit" and becomes "Declined:
    // Edit did not run."
    static const QRegularExpression refused(
        QStringLiteral("PreToolUse:(\\S+) hook error: .*User (?:cancelled|denied) \\1\\.\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = refused.match(body);
    if (!match.hasMatch())
        return std::nullopt;
    const QString tool = match.captured(1);
    if (tool == QLatin1String("Bash"))
        return QStringLiteral("Declined: the command did not run.");
    return QStringLiteral("Declined: ") + tool + QStringLiteral(" did not run.");
}

} // namespace

// An error gets a summary whatever the tool, even when its name was not recorded. A success is
// left to formatToolResult(), which needs a name and knows only some tools.
std::optional<ClaudeToolResultSummary> toolResultSummary(const QJsonObject& block,
                                                         const QHash<QString, QString>& toolNameByUseID) {
    if (block.value(QLatin1String("type")) != QLatin1String("tool_result"))
        return std::nullopt;
    const bool isError = block.value(QLatin1String("is_error")).toBool(false);
    const QString useID = block.value(QLatin1String("tool_use_id")).toString();
    const auto name =
        toolNameByUseID.contains(useID) ? std::optional<QString>(toolNameByUseID.value(useID)) : std::nullopt;
    const QJsonValue content = block.value(QLatin1String("content"));
    if (isError) {
        const QString body = toolResultText(content);
        // Comes before the general error texts, which would otherwise show the hook's wording as a
        // tool failure. The summary is still marked as an error.
        if (const auto declined = declinedCallText(body))
            return ClaudeToolResultSummary{*declined, true};
        if (body.isEmpty())
            return ClaudeToolResultSummary{QStringLiteral("Tool returned an error."), true};
        if (name)
            return ClaudeToolResultSummary{*name + QStringLiteral(" error:\n") + body, true};
        return ClaudeToolResultSummary{QStringLiteral("Tool error:\n") + body, true};
    }
    // transform() passes an absent text on as an absent summary, which keeps quiet successes
    // quiet.
    return formatToolResult(name, content).transform([](QString text) {
        return ClaudeToolResultSummary{std::move(text), false};
    });
}

QList<ClaudeToolResultSummary> toolResultSummaries(const QJsonObject& message,
                                                   const QHash<QString, QString>& toolNameByUseID) {
    QList<ClaudeToolResultSummary> summaries;
    if (const auto blocks = objectBlocks(message))
        for (const QJsonValue& block : *blocks)
            if (auto summary = toolResultSummary(block.toObject(), toolNameByUseID))
                summaries << *summary;
    return summaries;
}

QString preferredResultText(const QString& result, const QString& lastAssistantText) {
    const QString streamed = lastAssistantText.trimmed();
    // With the result "Done." and the streamed text "Done. Two files changed." the streamed text
    // is returned. Equal texts, or a streamed text that starts otherwise, give the result. The
    // result should come trimmed, as applyResultEvent() passes it, because it is compared with
    // trimmed text.
    if (!streamed.isEmpty() && streamed.startsWith(result) && streamed.size() > result.size())
        return streamed;
    return result;
}

// Tries the last assistant text, then the errors that are not blank, then the reason, and ends
// with a fixed sentence. The returned text is therefore never empty, which applyResultEvent() and
// finalizeResultText() rely on.
QString noTextReplyMessage(const QString& lastAssistantText, const QStringList& toolErrors,
                           const std::optional<QString>& reason) {
    if (const QString text = lastAssistantText.trimmed(); !text.isEmpty())
        return text;
    QStringList errors;
    for (const QString& error : toolErrors)
        if (!error.trimmed().isEmpty())
            errors << error;
    if (!errors.isEmpty())
        return (QStringList{
                    QStringLiteral("Claude ended the turn without a text reply. The last tool call(s) "
                                   "reported errors:"),
                    QString()} +
                errors)
            .join(QLatin1Char('\n'));
    const QString why = reason.value_or(QString()).trimmed();
    if (why.isEmpty())
        return QStringLiteral("Claude ended the turn without a text reply.");
    return QStringLiteral("Claude ended the turn before sending a text reply.\n\n") + why;
}

} // namespace corvane
