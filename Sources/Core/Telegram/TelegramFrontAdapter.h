#pragma once

#include "Telegram/TelegramChatState.h"
#include "Telegram/TelegramWireTypes.h"

#include <QMap>
#include <QString>
#include <map>
#include <optional>

namespace corvane {

class SettingsStore;
class TelegramBotAPI;
struct BridgeSurfaceKeyboard;

// The Telegram front: the runtime's one Bot API client and the state of each chat, keyed by chat id
// text. The runtime sends, edits and deletes through `botAPI` and keeps each chat's messages in its
// `TelegramChatState`, on the main thread.
class TelegramFrontAdapter {
public:
    TelegramFrontAdapter(TelegramBotAPI* botAPI, const QMap<QString, qint64>& statusPanelMessageIDs);

    TelegramBotAPI* const botAPI; // not owned; the runtime's one client

    // The chat's state, made empty on first use.
    TelegramChatState& chat(const QString& chatID) { return m_chats[chatID]; }
    // The chat's state when there is any.
    const TelegramChatState* findChat(const QString& chatID) const;
    // Every chat's status panel message, as the status panel file keeps them.
    QMap<QString, qint64> statusPanelMessageIDs() const;

private:
    std::map<QString, TelegramChatState> m_chats;
};

inline constexpr auto statusPanelMessageIDsFileName = "telegram.statusPanelMessageIDs.json";

// The saved status panel ids, after moving the value older versions kept in the settings into the file.
// Empty when there is nothing (or nothing readable); an undecodable file is logged and moved aside.
QMap<QString, qint64> loadStatusPanelMessageIDs(SettingsStore& settings);
// Writes the whole map back, atomically.
void saveStatusPanelMessageIDs(const QMap<QString, qint64>& ids);

// A surface keyboard as an inline keyboard: titles and action ids unchanged, rows and order kept; roles
// and localised titles are not shown in Telegram.
std::optional<TelegramInlineKeyboardMarkup>
telegramInlineKeyboard(const std::optional<BridgeSurfaceKeyboard>& keyboard);

} // namespace corvane
