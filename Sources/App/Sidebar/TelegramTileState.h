#pragma once

#include <QString>

namespace corvane {

// What the Telegram tile says about the bot token and chat id stored in the settings. The token itself
// never leaves here: the detail carries at most its first six and last four characters.
struct TelegramTileState {
    bool isConfigured = false;
    QString value;  // localised
    QString detail; // localised

    // A bridge with an error (Telegram out of reach, the token refused) is not connected, running or not.
    static TelegramTileState from(const QString& botToken, const QString& chatID, bool isRunning,
                                  bool hasError = false);
    // The token as the tile may show it: the "configured" text for ten characters or fewer.
    static QString maskedToken(const QString& trimmedToken);
};

} // namespace corvane
