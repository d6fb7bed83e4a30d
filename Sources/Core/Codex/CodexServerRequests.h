#pragma once

#include "AgentRun/CodexUserInputRequest.h"
#include "Codex/CodexAppServerRunState.h"

#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace corvane {

// A server request of the app-server as the question put to the user; never fails.
CodexUserInputRequest handleAppServerRequest(const QString& method, const QJsonObject& params,
                                             const CodexAppServerRunState& state);
// The "result" the request's method expects for the user's decision.
QJsonObject answerServerRequest(const QString& method, const QJsonObject& params,
                                const CodexUserDecision& decision);

CodexUserInputRequest toolUserInputRequest(const QJsonObject& params);
std::optional<CodexUserInputRequest> mcpToolApprovalRequest(const QJsonObject& params);
std::optional<CodexUserInputRequest> mcpInputRequest(const QJsonObject& params);
QList<CodexMCPApprovalPersistence> mcpApprovalPersistenceOptions(const QJsonValue& value);
bool isEmptyObjectSchema(const QJsonValue& value);
QJsonObject elicitationResult(const QJsonObject& params, const CodexUserDecision& decision);
QJsonValue elicitationAcceptContent(const QJsonObject& params);

} // namespace corvane
