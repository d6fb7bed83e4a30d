#pragma once

#include "Commands/BridgeFeature.h"
#include "Vocabulary/BridgeConfig.h"
#include "Vocabulary/BridgeSurfaceMessage.h"
#include "Vocabulary/PendingInput.h"

#include <QString>
#include <optional>

namespace corvane {

// "/telegram": the window's Telegram setup panel. A field's button asks for its value; the next text
// typed in the window is checked and handed to the runtime as a side effect, and the panel comes back
// with a line saying what changed. The panel lives in the window alone: the bot's own chat and the
// terminal are refused, so that a token is never typed where it would travel through Telegram.
class TelegramSettingsFeature : public BridgeFeature {
public:
    using Field = PendingInput::TelegramSettingsField;

    enum class Outcome {
        botTokenCleared,
        botTokenUpdated,
        chatIDCleared,
        chatIDUpdated,
        botUsernameCleared,
        botUsernameUpdated,
        allowedUserIDCleared,
        allowedUserIDUpdated,
        allowedUserIDInvalid,
        pollingInvalid,
        pollingUpdated,
    };
    struct Report {
        Outcome outcome;
        qint64 seconds = 0; // pollingUpdated only
    };

    enum class TokenState { notSet, configured, masked };
    struct TokenDisplay {
        TokenState state;
        QString maskedText; // empty unless masked
    };

    bool canHandle(const TelegramBridgeCommand& command) const override;
    QCoro::Task<CommandResult> handle(TelegramBridgeCommand command, const CommandContext& context) override;
    bool canHandle(const CallbackAction& action) const override;
    QCoro::Task<CommandResult> handle(CallbackAction action, const CommandContext& context) override;
    QCoro::Task<CommandResult> handlePendingInput(PendingInput pending, QString text,
                                                  const CommandContext& context) override;

    static BridgeSurfaceMessage rootMessage(const BridgeConfig& config, const std::optional<Report>& report);
    static BridgeSurfaceMessage inputPromptMessage(Field field, const std::optional<Report>& report);
    static QString outcomeText(const Report& report);
    static TokenDisplay tokenDisplay(const QString& token);
    static QString usernameDisplay(const QString& username);

    static constexpr auto refusalText = "/telegram is available only in the app.";
};

} // namespace corvane
