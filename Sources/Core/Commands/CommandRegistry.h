#pragma once

#include "Commands/BridgeFeature.h"

#include <QCoroTask>
#include <memory>
#include <vector>

namespace corvane {

// The features in their registration order and the three dispatches over them. A dispatch asks the
// features in order and returns the first output; a claiming feature that answers none passes the
// question on, and an error ends the dispatch unchanged (the registry neither catches nor logs it).
// Each dispatch works on the list as it was when the dispatch began. Main thread only.
class CommandRegistry {
public:
    using FeatureList = std::vector<std::shared_ptr<BridgeFeature>>;

    // A front's own features go first so that they are asked before the built-in ones.
    enum class Order { last, first };
    void registerFeature(std::shared_ptr<BridgeFeature> feature, Order order = Order::last);
    const FeatureList& features() const { return *m_features; }

    QCoro::Task<CommandResult> dispatchCommand(TelegramBridgeCommand command, CommandContext context) const;
    QCoro::Task<CommandResult> dispatchCallback(CallbackAction action, CommandContext context) const;
    // No claim test: every feature's pending-input handler is asked in order.
    QCoro::Task<CommandResult> dispatchPendingInput(PendingInput pending, QString text,
                                                    CommandContext context) const;

private:
    // Shared so that a dispatch in progress keeps the list it started with.
    std::shared_ptr<FeatureList> m_features = std::make_shared<FeatureList>();
};

} // namespace corvane
