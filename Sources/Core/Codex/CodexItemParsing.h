#pragma once

#include "Codex/CodexAppServerExecutorError.h"
#include "Codex/CodexAppServerRunState.h"

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane {

// The exit code under the first present key of "exitCode", "exit_code", "exitStatus", "statusCode".
std::optional<qint64> commandExitCode(const QJsonObject& item);
bool isFailedCommandItem(const QJsonObject& item);
// Refused by the user: the command never ran, whatever else the item says.
bool isDeclinedCommandItem(const QJsonObject& item);
QString declinedCommandText(const QString& command);
std::optional<QString> commandCompletionText(const QJsonObject& item);
QString commandStartText(const QJsonObject& item, const QString& homeDirectory);
QString commandStartText(const QJsonObject& item);
// "Codex is working..." unless the status says the thread rests.
QString threadStatusText(const QJsonObject& params);
// The agent's own reply after a turn that failed only in its final housekeeping.
std::optional<QString> turnFailureFallbackMessage(const CodexAppServerRunState& state,
                                                  const CodexAppServerExecutorError& error);
// The streamed text when the completed message is only its beginning.
QString preferredAgentMessage(const CodexAppServerRunState& state, const QString& candidate);

} // namespace corvane
