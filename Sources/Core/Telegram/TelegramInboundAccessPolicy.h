#pragma once

#include <QString>
#include <optional>
#include <variant>

namespace corvane {

struct BridgeConfig;
struct TelegramBridgeCommand;
struct TelegramMessage;

// What the runtime does with an inbound message: answer it and stop, drop it and log the reason, or go on.
struct TelegramInboundAccessDecision {
    struct Reply {
        QString text;
        bool operator==(const Reply&) const = default;
    };
    struct Ignored {
        QString reason; // for the bridge log
        bool operator==(const Ignored&) const = default;
    };
    struct Allowed {
        // The message passed only because it asks for the chat info, which any chat may read. The runtime
        // then answers the chat info and nothing else: it neither downloads, mirrors nor imports what the
        // message carries.
        bool chatInfoOnly = false;
        bool operator==(const Allowed&) const = default;
    };

    std::variant<Reply, Ignored, Allowed> value;

    bool operator==(const TelegramInboundAccessDecision&) const = default;
};

// Guards the one chat (and optionally the one user) the bridge serves. Pure: no state, no failure.
struct TelegramInboundAccessPolicy {
    // In groups and channels, drops a leading "@<bot>" mention so that "@bot /status" works like "/status";
    // a message holding only the mention becomes "/help".
    QString normalizedText(const QString& text, const TelegramMessage& message,
                           const BridgeConfig& config) const;

    // `command` is the parsed normalised text (none when it was empty); `chatID` the message's chat id as
    // decimal text; `senderID` the id of its sender, none for channel posts.
    TelegramInboundAccessDecision decide(const std::optional<TelegramBridgeCommand>& command,
                                         const QString& chatID, std::optional<qint64> senderID,
                                         const BridgeConfig& config) const;
};

} // namespace corvane
