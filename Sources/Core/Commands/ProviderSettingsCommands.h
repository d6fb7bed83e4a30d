#pragma once

#include "Commands/BridgeCommandOutput.h"
#include "Commands/CommandContext.h"
#include "CustomProviders/CustomProviderDefinition.h"

#include <QCoroTask>

namespace corvane {

// The settings commands that apply to the provider in force: a definition's recorded ones, two defaults
// for a definition that recorded none, or fixed lists when no definition is in force.
struct SettingsCommandSet {
    QString name;
    QString providerLabel;
    QList<AgentSettingsCommandSpec> commands;
    bool isCustom = false;
};

enum class SettingsCommandProbePolicy { never, whenEmpty, always };

const QList<AgentSettingsCommandSpec>& builtInSettingsCommands(AgentProvider provider);
std::optional<CustomProviderDefinition> effectiveProviderDefinition(const CommandContext& context);
QCoro::Task<SettingsCommandSet> providerSettingsCommands(const CommandContext& context,
                                                         SettingsCommandProbePolicy policy);

// The set's buttons below `rows`: one a command ("agent:run:<n>"), and for a definition's own commands the
// one that registers them again.
void appendSettingsCommandRows(BridgeSurfaceButtonRows& rows, const SettingsCommandSet& set);

// "agent:run:<n>" and "agent:refresh-commands".
QCoro::Task<BridgeCommandOutput> runSettingsCommand(qint64 index, const CommandContext& context);
QCoro::Task<BridgeCommandOutput> refreshSettingsCommands(const CommandContext& context);

} // namespace corvane
