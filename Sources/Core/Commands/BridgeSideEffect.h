/*
 * Describes changes to the runtime as plain values, so that a feature can return them in its
 * output and they can be compared and searched. Each kind of change is a small struct with its
 * payload, and one variant holds whichever was chosen. A feature builds the struct and lets it
 * convert to BridgeSideEffect inside a list; the reader asks is() or looks into the variant.
 * Position in that list matters, because the effects are applied in order.
 */
#pragma once

#include "Vocabulary/AgentProvider.h"
#include "Vocabulary/CodexSandboxMode.h"
#include "Vocabulary/ModelProvider.h"
#include "Vocabulary/PendingInput.h"

#include <QString>
#include <QUuid>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

// A change a feature asks the runtime to make once its handler has returned. Features never change the
// runtime's selections or settings themselves: the runtime applies these in list order before the answer
// is delivered, so a failed handler changes nothing.
struct BridgeSideEffect {
    struct SetSandbox {
        CodexSandboxMode mode;
        bool operator==(const SetSandbox&) const = default;
    };
    // Absorbs a directly following SetModelProvider as the requested model provider.
    struct SetProvider {
        AgentProvider provider;
        bool operator==(const SetProvider&) const = default;
    };
    // Belongs to the provider change only when it comes directly after SetProvider; another effect
    // placed between the two separates them.
    struct SetModelProvider {
        ModelProvider provider;
        bool operator==(const SetModelProvider&) const = default;
    };
    struct SetCustomProviderID {
        std::optional<QUuid> id;
        bool operator==(const SetCustomProviderID&) const = default;
    };
    struct SetModel {
        QString model;
        bool operator==(const SetModel&) const = default;
    };
    struct SetTelegramBotToken {
        QString token;
        bool operator==(const SetTelegramBotToken&) const = default;
    };
    struct SetTelegramChatID {
        QString chatID;
        bool operator==(const SetTelegramChatID&) const = default;
    };
    struct SetTelegramBotUsername {
        QString username;
        bool operator==(const SetTelegramBotUsername&) const = default;
    };
    struct SetTelegramAllowedUserID {
        QString userID;
        bool operator==(const SetTelegramAllowedUserID&) const = default;
    };
    struct SetTelegramPollingInterval {
        double seconds;
        bool operator==(const SetTelegramPollingInterval&) const = default;
    };
    struct SetCodexReasoningEffort {
        QString effort;
        bool operator==(const SetCodexReasoningEffort&) const = default;
    };
    struct SetClaudeEffort {
        QString effort;
        bool operator==(const SetClaudeEffort&) const = default;
    };
    struct SetClaudePermissionMode {
        QString mode;
        bool operator==(const SetClaudePermissionMode&) const = default;
    };
    struct SetWorkProfile {
        QString profileID;
        bool operator==(const SetWorkProfile&) const = default;
    };
    // Carries the chat along with the message because Telegram message ids are unique only within
    // one chat.
    struct RecordStatusPanelMessage {
        QString chatID;
        qint64 messageID;
        bool operator==(const RecordStatusPanelMessage&) const = default;
    };
    // The one effect that BridgeCommandOutput::setsPendingInput() looks for; ClearPendingInput
    // does not count there.
    struct SetPendingInput {
        PendingInput input;
        bool operator==(const SetPendingInput&) const = default;
    };
    struct ClearPendingInput {
        bool operator==(const ClearPendingInput&) const = default;
    };
    struct CancelPendingApprovals {
        bool operator==(const CancelPendingApprovals&) const = default;
    };
    struct CancelExecutors {
        bool operator==(const CancelExecutors&) const = default;
    };

    using Value =
        std::variant<SetSandbox, SetProvider, SetModelProvider, SetCustomProviderID, SetModel,
                     SetTelegramBotToken, SetTelegramChatID, SetTelegramBotUsername, SetTelegramAllowedUserID,
                     SetTelegramPollingInterval, SetCodexReasoningEffort, SetClaudeEffort,
                     SetClaudePermissionMode, SetWorkProfile, RecordStatusPanelMessage, SetPendingInput,
                     ClearPendingInput, CancelPendingApprovals, CancelExecutors>;
    Value value;

    // Implicit on purpose of use: a list such as {ClearPendingInput{}, CancelExecutors{}} converts
    // element by element. The constraint limits this to what the variant accepts, so copying a
    // non-const BridgeSideEffect still picks the copy constructor and not this template.
    template <typename T>
    requires std::is_constructible_v<Value, T&&> BridgeSideEffect(T&& alternative)
        : value(std::forward<T>(alternative)) {}

    template <typename T> bool is() const { return std::holds_alternative<T>(value); }

    // The variant compares the kind first and then the payload: SetClaudeEffort{"high"} differs
    // from SetCodexReasoningEffort{"high"}. A new alternative needs its own operator== or this
    // comparison becomes unusable.
    bool operator==(const BridgeSideEffect&) const = default;
};

// Adding or removing an alternative stops the build until this count is changed as well.
static_assert(std::variant_size_v<BridgeSideEffect::Value> == 19);

} // namespace corvane
