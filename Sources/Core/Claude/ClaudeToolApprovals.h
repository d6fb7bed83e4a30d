#pragma once

#include "AgentRun/CodexUserInputRequest.h"
#include "Claude/ClaudeHookBridge.h"
#include "Platform/LifeToken.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <functional>

namespace corvane {

// Asks the user (or decides by its own rules) and answers; never fails.
using ClaudeDecisionHandler = std::function<QCoro::Task<CodexUserDecision>(CodexUserInputRequest)>;

// Turns a tool call Claude deferred into a decision: an approval for an ordinary tool, one question after
// another for AskUserQuestion. "Approve always" holds for the rest of the session's turn.
class ClaudeToolApprovals {
public:
    QCoro::Task<ClaudeToolDecision> decide(QString toolName, QJsonObject input, QString sessionID,
                                           ClaudeDecisionHandler handler);
    static QCoro::Task<ClaudeToolDecision> askUserQuestion(QJsonObject input, ClaudeDecisionHandler handler);
    // The turn is over: its session's standing approvals end.
    void endSession(const QString& sessionID) { m_sessionApprovedTools.remove(sessionID); }
    bool isApprovedForSession(const QString& sessionID, const QString& toolName) const {
        return m_sessionApprovedTools.value(sessionID).contains(toolName);
    }

private:
    QHash<QString, QSet<QString>> m_sessionApprovedTools;
    // The user may answer after the executor that holds these approvals is gone.
    LifeToken m_life;
};

// The readable summary of a tool input in an approval request.
QString toolInputSummary(const QJsonObject& input);
QString questionAnswerKey(const QJsonObject& question);

} // namespace corvane
