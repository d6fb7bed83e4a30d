#pragma once

#include "Vocabulary/BridgeCommandSurface.h"
#include "Vocabulary/BridgeSurfaceEvent.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace corvane {

// "app", "cli" or "telegram": a front's name in audit sources and context files.
QString frontName(BridgeCommandSurface front);

// One conversation of the bridge: the front it lives on and, for Telegram, the chat. Stored files,
// callback data and the pending-input tables have always keyed conversations by one text (the chat id,
// "__app_surface__" or "__cli_surface__"); `id()` and `fromID()` are the only translation between that
// text and the front, so nothing else compares a conversation's text with those names.
class Conversation {
public:
    // A Telegram chat by default, with no chat id: what an empty id has always meant.
    Conversation() = default;

    static Conversation telegram(const QString& chatID) {
        return Conversation(BridgeCommandSurface::telegram, chatID);
    }
    static Conversation window() { return Conversation(BridgeCommandSurface::app, {}); }
    static Conversation terminal() { return Conversation(BridgeCommandSurface::cli, {}); }
    // The conversation a stored or transmitted id names; any other text is a Telegram chat id.
    static Conversation fromID(const QString& id);

    BridgeCommandSurface front() const { return m_front; }
    bool isTelegram() const { return m_front == BridgeCommandSurface::telegram; }
    bool isWindow() const { return m_front == BridgeCommandSurface::app; }
    bool isTerminal() const { return m_front == BridgeCommandSurface::cli; }
    // The window and the terminal: conversations of this machine, mirrored to the configured chat.
    bool isLocal() const { return !isTelegram(); }

    // The text written to files and callback data for this conversation.
    QString id() const;
    // The Telegram chat id; empty for the two local fronts.
    const QString& chatID() const { return m_chatID; }
    QString frontName() const { return corvane::frontName(m_front); }
    // The origin of the events this conversation's own input raises; the terminal has none of its own.
    std::optional<BridgeSurfaceEvent::Origin> origin() const;

    bool operator==(const Conversation&) const = default;

private:
    Conversation(BridgeCommandSurface front, QString chatID) : m_front(front), m_chatID(std::move(chatID)) {}

    BridgeCommandSurface m_front = BridgeCommandSurface::telegram;
    QString m_chatID;
};

inline size_t qHash(const Conversation& conversation, size_t seed = 0) {
    return qHash(conversation.id(), seed);
}

} // namespace corvane
