#pragma once

#include "Vocabulary/AgentProvider.h"

#include <QString>

namespace corvane {

// Why an agent run failed, as far as the advice to the user differs.
enum class ProviderExecutionFailureKind { approvalBlocked, contextTooLarge, staleConversation, generic };

struct ProviderExecutionFailure {
    ProviderExecutionFailureKind kind = ProviderExecutionFailureKind::generic;
    QString errorText;
    AgentProvider agent = AgentProvider::codex;

    bool operator==(const ProviderExecutionFailure&) const = default;
};

// Sorts a failure's description by the phrases agents use for each kind.
ProviderExecutionFailure classifyProviderExecutionFailure(const QString& description, AgentProvider agent);

// The reply for a failed run of the agent named `agentName`: the error and the advice its kind calls for.
QString providerExecutionFailureMessage(ProviderExecutionFailureKind kind, const QString& description,
                                        const QString& agentName);

// The reply for a request the user cancelled, whether its agent had started or not.
QString providerRunCancelledMessage(const QString& agentName);

} // namespace corvane
