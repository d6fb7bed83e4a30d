/*
 * Translates a conversation to its stored text and back, and to its front's name and event origin.
 * The two reserved texts are each spelled once and used by both id() and fromID(), which keeps the
 * round trip intact for the local fronts.
 */
#include "Vocabulary/Conversation.h"

namespace corvane {

namespace {

// Functions, not namespace-scope texts: a conversation may be made while other files' statics initialise.
QString windowID() {
    return QStringLiteral("__app_surface__");
}

QString terminalID() {
    return QStringLiteral("__cli_surface__");
}

} // namespace

Conversation Conversation::fromID(const QString& id) {
    if (id == windowID())
        return window();
    if (id == terminalID())
        return terminal();
    return telegram(id);
}

QString Conversation::id() const {
    switch (m_front) {
    case BridgeCommandSurface::app:
        return windowID();
    case BridgeCommandSurface::cli:
        return terminalID();
    case BridgeCommandSurface::telegram:
        break;
    }
    // Telegram conversations use the bare chat id, so "42" is stored as "42" and a default-made
    // conversation as empty text, which fromID() turns back into an equal one.
    return m_chatID;
}

QString frontName(BridgeCommandSurface front) {
    switch (front) {
    case BridgeCommandSurface::app:
        return QStringLiteral("app");
    case BridgeCommandSurface::cli:
        return QStringLiteral("cli");
    case BridgeCommandSurface::telegram:
        break;
    }
    return QStringLiteral("telegram");
}

std::optional<BridgeSurfaceEvent::Origin> Conversation::origin() const {
    switch (m_front) {
    case BridgeCommandSurface::app:
        return BridgeSurfaceEvent::Origin::app;
    case BridgeCommandSurface::cli:
        return std::nullopt;
    case BridgeCommandSurface::telegram:
        break;
    }
    return BridgeSurfaceEvent::Origin::telegram;
}

} // namespace corvane
