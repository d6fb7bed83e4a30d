#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Commands/ClaudeCapabilities.h"
#include "Commands/CommandContext.h"

#include <QCoroTask>
#include <optional>

namespace corvane {

// What one drawing of the agent settings hub shows. A picker's apply step changes its copy before the
// runtime has applied the matching side effect, so the redrawn hub already shows the new value.
struct HubValues {
    AgentProvider provider = AgentProvider::codex;
    QString model;
    QString codexReasoningEffort;
    CodexSandboxMode sandbox = CodexSandboxMode::workspaceWrite;
    QString claudeEffort;
    QString claudePermissionMode;

    static HubValues from(const CommandContext& context);
};

// The hub: one line and one button per setting of the agent, the provider's settings commands when a
// provider definition is selected, and Close.
QCoro::Task<BridgeCommandOutput> renderHub(const CommandContext& context, HubValues values,
                                           ClaudeCapabilities capabilities,
                                           BridgeCommandOutput::Presentation presentation,
                                           std::optional<QString> toast, QList<BridgeSideEffect> sideEffects);

// Renders the hub after fetching the Claude capabilities, for the apply steps.
QCoro::Task<BridgeCommandOutput> redrawHub(const CommandContext& context, HubValues values, QString toast,
                                           QList<BridgeSideEffect> sideEffects);

// The back row and the closing row every picker of the hub ends with.
BridgeSurfaceButtonRows withBackAndCloseRows(BridgeSurfaceButtonRows rows);

} // namespace corvane
