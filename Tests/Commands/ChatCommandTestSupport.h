/*
 * Drives command features through a CommandRegistry as a chat would, by typed command, button tap
 * or answer to a pending question, and hands the test the resulting output. For a single feature,
 * use() has to come first, because it registers the feature and puts the services and chat id into
 * the context that the dispatches pass along. The services stay shared with the fixture, so
 * callbacks a test sets afterwards still reach the feature.
 */
#pragma once

#include "Commands/CommandRegistry.h"
#include "Support/AwaitTask.h"
#include "Support/TestEnvironment.h"

#include <QStringList>
#include <memory>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to sit in QString's own namespace,
// the global one.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::test {

// One feature in a registry of its own, over a context the test fills in.
class ChatCommandTest : public IsolatedTest {
protected:
    void use(std::shared_ptr<BridgeFeature> feature) {
        registry.registerFeature(std::move(feature));
        context.services = services;
        context.conversationID = QStringLiteral("chat-1");
    }

    std::optional<BridgeCommandOutput> send(const QString& text) {
        auto result = awaitTask(registry.dispatchCommand(TelegramBridgeCommand::parse(text), context));
        // Only a missing result or an error fails here. A dispatch that nobody answered is a
        // success holding an empty optional, so it comes back as nullopt without a failure.
        EXPECT_TRUE(result && result->has_value());
        return result && result->has_value() ? **result : std::optional<BridgeCommandOutput>();
    }

    std::optional<BridgeCommandOutput> tap(const QString& data) {
        const auto action = CallbackAction::fromData(data);
        EXPECT_TRUE(action) << data.toStdString();
        if (!action)
            return std::nullopt;
        auto result = awaitTask(registry.dispatchCallback(*action, context));
        EXPECT_TRUE(result && result->has_value());
        return result && result->has_value() ? **result : std::optional<BridgeCommandOutput>();
    }

    std::optional<BridgeCommandOutput> reply(const PendingInput& pending, const QString& text) {
        auto result = awaitTask(registry.dispatchPendingInput(pending, text, context));
        EXPECT_TRUE(result && result->has_value());
        return result && result->has_value() ? **result : std::optional<BridgeCommandOutput>();
    }

    // "title → action" per button, one text per row.
    static QStringList buttons(const BridgeSurfaceMessage& message) {
        QStringList rows;
        if (message.keyboard)
            for (const auto& row : message.keyboard->rows) {
                QStringList inRow;
                for (const auto& button : row)
                    inRow.append(button.title + QStringLiteral(" → ") + button.actionID);
                rows.append(inRow.join(QStringLiteral(" | ")));
            }
        return rows;
    }

    CommandRegistry registry;
    std::shared_ptr<CommandServices> services = std::make_shared<CommandServices>();
    CommandContext context;
};

} // namespace corvane::test
