/*
 * Supplies a feature's defaults: each claim test says no, and each handler finishes with a
 * successful result that holds no output. That is different from an error, which would end the
 * dispatch instead of letting the next feature be asked.
 */
#include "Commands/BridgeFeature.h"

namespace corvane {

namespace {

QCoro::Task<CommandResult> noAnswer() {
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace

BridgeFeature::~BridgeFeature() = default;

bool BridgeFeature::canHandle(const TelegramBridgeCommand&) const {
    return false;
}

QCoro::Task<CommandResult> BridgeFeature::handle(TelegramBridgeCommand, const CommandContext&) {
    return noAnswer();
}

bool BridgeFeature::canHandle(const CallbackAction&) const {
    return false;
}

QCoro::Task<CommandResult> BridgeFeature::handle(CallbackAction, const CommandContext&) {
    return noAnswer();
}

QCoro::Task<CommandResult> BridgeFeature::handlePendingInput(PendingInput, QString, const CommandContext&) {
    return noAnswer();
}

} // namespace corvane
