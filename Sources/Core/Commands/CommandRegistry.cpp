/*
 * Keeps the feature list and offers commands, callbacks and pending input to the features,
 * awaiting one before asking the next. Registering swaps in a new list. The dispatches take their
 * arguments by value, so these live in the coroutine across its suspensions.
 */
#include "Commands/CommandRegistry.h"

namespace corvane {

void CommandRegistry::registerFeature(std::shared_ptr<BridgeFeature> feature, Order order) {
    // Copy on write: dispatches in progress keep iterating over their own list.
    auto next = std::make_shared<FeatureList>(*m_features);
    // Registering A and then B, both with `Order::first`, leaves B ahead of A.
    next->insert(order == Order::first ? next->begin() : next->end(), std::move(feature));
    m_features = std::move(next);
}

QCoro::Task<CommandResult> CommandRegistry::dispatchCommand(TelegramBridgeCommand command,
                                                            CommandContext context) const {
    // This copy of the pointer keeps the list and its features alive while a handler is suspended.
    const auto features = m_features;
    for (const auto& feature : *features) {
        if (!feature->canHandle(command))
            continue;
        auto result = co_await feature->handle(command, context);
        // An error or an output ends the search; a result that holds an empty optional lets the
        // loop go on.
        if (!result || result->has_value())
            co_return result;
    }
    co_return std::optional<BridgeCommandOutput>();
}

QCoro::Task<CommandResult> CommandRegistry::dispatchCallback(CallbackAction action,
                                                             CommandContext context) const {
    const auto features = m_features;
    for (const auto& feature : *features) {
        if (!feature->canHandle(action))
            continue;
        auto result = co_await feature->handle(action, context);
        if (!result || result->has_value())
            co_return result;
    }
    co_return std::optional<BridgeCommandOutput>();
}

QCoro::Task<CommandResult> CommandRegistry::dispatchPendingInput(PendingInput pending, QString text,
                                                                 CommandContext context) const {
    const auto features = m_features;
    for (const auto& feature : *features) {
        // The input is passed without being moved, since the next feature may need it too.
        auto result = co_await feature->handlePendingInput(pending, text, context);
        if (!result || result->has_value())
            co_return result;
    }
    co_return std::optional<BridgeCommandOutput>();
}

} // namespace corvane
