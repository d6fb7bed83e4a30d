#pragma once

#include "Commands/BridgeFeature.h"

#include <QUuid>

namespace corvane {

// "/provider", "/providers" and the provider buttons: which agent runs a request, where its model runs
// and which provider definition is in force. Every choice goes back as side effects.
class ProviderFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
};

// The registered providers, one button each, with Add and Remove.
BridgeCommandOutput providerListOutput(const CommandContext& context,
                                       BridgeCommandOutput::Presentation presentation);
// Chooses a provider definition when its program exists and it can be run.
QCoro::Task<BridgeCommandOutput>
customProviderSelectionOutput(QUuid id, const CommandContext& context,
                              BridgeCommandOutput::Presentation presentation);
// The setup advice when the agent's program cannot be found; none when it can. Suspends while the
// program is looked up.
QCoro::Task<std::optional<QString>> agentCLIUnavailableMessage(AgentProvider agent,
                                                               const CommandContext& context);

} // namespace corvane
