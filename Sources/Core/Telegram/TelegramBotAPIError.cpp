/*
 * Turns each failure into its user-facing text and sorts failures into those that are final and
 * those worth asking again.
 */
#include "Telegram/TelegramBotAPIError.h"

namespace corvane {

QString TelegramBotAPIError::description() const {
    switch (m_kind) {
    case Kind::requestFailed:
        return QStringLiteral("Telegram request failed: ") + m_message;
    case Kind::badStatusCode:
        return QStringLiteral("Telegram API returned HTTP %1.").arg(m_statusCode);
    case Kind::invalidToken:
        return QStringLiteral("Telegram bot token is missing.");
    case Kind::invalidURL:
        return QStringLiteral("Invalid Telegram API URL.");
    case Kind::decodeFailed:
        return QStringLiteral("Failed to decode Telegram response.");
    }
    return {};
}

bool TelegramBotAPIError::isPermanent() const {
    if (m_kind == Kind::invalidToken || m_kind == Kind::invalidURL)
        return true;
    // Goes by status, not kind, so a 401 or 404 counts with or without Telegram's own message.
    return isTokenRefused();
}

bool TelegramBotAPIError::isPassing() const {
    // Must come before the status test: a failed exchange carries status 0, which would otherwise
    // read as not passing.
    if (m_network)
        return true;
    if (m_kind != Kind::requestFailed && m_kind != Kind::badStatusCode)
        return false;
    // So 429 and 503 pass, while 400 and 403 do not.
    return m_statusCode == 429 || m_statusCode >= 500;
}

QString TelegramLocalFileError::description() const {
    return QStringLiteral("Could not read %1: %2").arg(path, reason);
}

QString TelegramSendDocumentError::description() const {
    return std::visit([](const auto& error) { return error.description(); }, reason);
}

} // namespace corvane
