#pragma once

#include "Projects/RemoteProject.h"
#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceEvent.h"
#include "Vocabulary/WorkProfile.h"

#include <QString>
#include <optional>

namespace corvane {

// One request for an agent run, from a chat, the window, the terminal or the bridge itself.
struct PromptRunRequest {
    QString prompt;      // as the user wrote it
    BridgeConfig config; // loaded by the caller for this run
    QString chatID;      // a Telegram chat id or one of the two surface ids
    std::optional<QString> replyContext{};
    bool bypassApprovalsAndSandbox = false;
    // The surface the request came from; only a given origin echoes the prompt to the surfaces.
    std::optional<BridgeSurfaceEvent::Origin> origin{};
    std::optional<AgentProvider> providerOverride{};
    std::optional<RemoteProject> projectOverride{};
    std::optional<WorkProfile> workProfileOverride{};
    bool autoApproveRequests = false;
    // False for a provider control prompt: its text goes to the agent unchanged, with no attachments,
    // memory, work profile or file delivery.
    bool usePromptContext = true;
    // The command a limit's recovery offer runs again in place of the prompt (a task plan's resume).
    std::optional<QString> limitRetryCommand{};
};

} // namespace corvane
