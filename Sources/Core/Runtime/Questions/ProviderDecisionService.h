#pragma once

#include "AgentRun/CodexUserInputRequest.h"
#include "Platform/CancellationFlag.h"
#include "Vocabulary/BridgeConfig.h"

#include <QCoroTask>
#include <QString>

namespace corvane {

// The runtime side of an agent's mid-turn request (an approval or a question): the prompt run's decision
// handler hands the request here and waits. Given to the prompt run by the runtime; without one, a run
// answers every request with the cancel decision.
class ProviderDecisionService {
public:
    virtual ~ProviderDecisionService() = default;

    // The option the bridge answers by itself for this request, if any (`autoApprove` is the run's flag).
    virtual std::optional<CodexUserDecision> autoApprovedDecision(const CodexUserInputRequest& request,
                                                                  bool autoApprove) = 0;
    // Shows the request in the conversation it came from and resumes with exactly one answer: a button,
    // a typed reply, a terminal line, or the cancel decision after /cancel, a failed delivery or the end
    // of the run that asked (`runEnded`, raised however the run ends): then the question is shown closed
    // on every front. The question names `agentName`, the agent that asked, whichever agent is picked
    // meanwhile.
    virtual QCoro::Task<CodexUserDecision> requestDecision(CodexUserInputRequest request, BridgeConfig config,
                                                           QString chatID, QString agentName = {},
                                                           CancellationFlag runEnded = {}) = 0;
};

} // namespace corvane
