#pragma once

#include "Commands/BridgeFeature.h"
#include "CustomProviders/CustomProviderProbeResult.h"

#include <optional>

namespace corvane {

// "/custom_provider", its dialogue (a name, then the command line) and the "provider:custom" buttons:
// lists, registers, selects and removes CLI providers. A new provider is probed at once and selected
// when the probe found how to hand it a prompt. All its state is the chat's pending input and the store.
class CustomProviderFeature : public BridgeFeature {
public:
    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;
};

// The registered providers under a header, each with its command and detected preset, and a button to
// use each.
BridgeSurfaceMessage customProvidersMessage(const QString& header, const CommandContext& context);

// Up to three "- <command line>: <summary>" lines of the failed attempts (else of the first ones), or the
// advice to probe again.
QString probeAttemptsSummary(const std::optional<CustomProviderProbeResult>& probe);

} // namespace corvane
