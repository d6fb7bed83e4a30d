#pragma once

#include "Vocabulary/CodexTokenUsage.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The tool call Claude handed to the bridge for a decision (the pre-tool hook said "defer").
struct ClaudeDeferredToolUse {
    QString id;
    QString name;
    QJsonObject input;

    bool operator==(const ClaudeDeferredToolUse&) const = default;
};

// A "tool_use" block of an assistant message.
struct ClaudeAssistantToolUse {
    QString id;
    QString name;
    QJsonObject input;

    // Nothing unless the block is a "tool_use" with a text id and name.
    static std::optional<ClaudeAssistantToolUse> fromBlock(const QJsonObject& block);
};

// What a "tool_result" block tells the user.
struct ClaudeToolResultSummary {
    QString text;
    bool isError = false;

    bool operator==(const ClaudeToolResultSummary&) const = default;
};

// What one Claude process has said so far: filled line by line, read when it has ended.
struct ClaudeStreamState {
    QString stdoutText;
    QString stderrText;
    std::optional<QString> sessionID;
    QString resultText;
    // The result event marked itself an error: its text tells the failure, not an answer.
    bool resultIsError = false;
    // Of the last result: a process may print several (a turn, then one for each task notification).
    std::optional<QString> stopReason;
    std::optional<ClaudeDeferredToolUse> deferredToolUse;
    // Calls a result deferred that a later result of the same process went past: Claude answered them
    // itself, and they never ran.
    QList<ClaudeDeferredToolUse> lostDeferrals;
    std::optional<CodexTokenUsage> usage;
    QString latestProgressText;
    QHash<QString, QString> toolNameByUseID;
    QStringList toolErrors;

    // The latest assistant text, streamed or whole.
    QString lastAssistantText() const {
        return m_assistantFollowsProgress ? latestProgressText : m_lastAssistant;
    }
    void setLastAssistantText(const QString& text);
    // While text deltas stream, the last assistant text is the streamed text itself. Kept as a mark rather
    // than a second reference, so appending a delta never copies the whole text.
    void followStreamedText();

    void recordToolNames(const QList<ClaudeAssistantToolUse>& uses);
    // Keeps the eight newest.
    void appendToolErrors(const QStringList& errors);
    void applyResultEvent(const QJsonObject& event);
    // The process stopped at a call for the user to decide.
    bool endedDeferred() const { return stopReason == QLatin1String("tool_deferred") && deferredToolUse; }
    // A turn that ended without a text reply gets one that says so.
    void finalizeResultText(const std::optional<QString>& reason);

private:
    QString m_lastAssistant;
    bool m_assistantFollowsProgress = false;
};

// The "text" blocks of a message's content, joined without a separator.
QString claudeMessageText(const QJsonObject& message);
// The progress of the message Claude Code makes up when its model service fails it ("API Error: ..."):
// the usage limit when Claude names the failure so, an error otherwise, whatever the message's words say.
// Nothing for any other event.
std::optional<ProviderProgressUpdate> claudeServiceFailure(const QJsonObject& event);
QList<ClaudeAssistantToolUse> assistantToolUses(const QJsonObject& message);
QList<ClaudeToolResultSummary> toolResultSummaries(const QJsonObject& message,
                                                   const QHash<QString, QString>& toolNameByUseID);
// The summary of one "tool_result" block; nothing for other blocks and for quiet successes.
std::optional<ClaudeToolResultSummary> toolResultSummary(const QJsonObject& block,
                                                         const QHash<QString, QString>& toolNameByUseID);
// The streamed text wins when the result repeats only its beginning.
QString preferredResultText(const QString& result, const QString& lastAssistantText);
QString noTextReplyMessage(const QString& lastAssistantText, const QStringList& toolErrors,
                           const std::optional<QString>& reason);

} // namespace corvane
