#pragma once

#include "Commands/AgentSettingsHub.h"

namespace corvane {

// The Claude effort and permission-mode pickers of the agent settings hub. Their choices are what the
// installed Claude CLI advertises, and only those are ever stored.
enum class ClaudeSetting { effort, permissionMode };

QCoro::Task<BridgeCommandOutput> openClaudeSettingPicker(ClaudeSetting setting,
                                                         const CommandContext& context);
// `value` is a choice as a button carries it: the choice itself, or its short key when the choice is too
// long for a button's data.
QCoro::Task<BridgeCommandOutput> applyClaudeSetting(ClaudeSetting setting, QString value,
                                                    const CommandContext& context);
QCoro::Task<BridgeCommandOutput> clearClaudeSetting(ClaudeSetting setting, const CommandContext& context);

} // namespace corvane
