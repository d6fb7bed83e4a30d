/*
 * Keeps a state per chat and carries the status panel ids across restarts. Loaded ids seed the
 * chats through the constructor; statusPanelMessageIDs() collects them again for
 * saveStatusPanelMessageIDs. The collecting step writes nothing itself, so a changed id lasts only
 * once a caller passes the collected map on to be saved. The file also converts surface keyboards
 * into Telegram's inline markup.
 */
#include "Telegram/TelegramFrontAdapter.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/JsonDecoding.h"
#include "Telegram/TelegramSettings.h"
#include "Vocabulary/BridgeSurfaceKeyboard.h"

#include <QJsonObject>

namespace corvane {

TelegramFrontAdapter::TelegramFrontAdapter(TelegramBotAPI* botAPI,
                                           const QMap<QString, qint64>& statusPanelMessageIDs)
    : botAPI(botAPI) {
    for (auto it = statusPanelMessageIDs.begin(); it != statusPanelMessageIDs.end(); ++it)
        m_chats[it.key()].setStatusPanelMessageID(it.value());
}

// Looks up without creating an entry, unlike operator[]; an unknown chat gives null.
const TelegramChatState* TelegramFrontAdapter::findChat(const QString& chatID) const {
    const auto it = m_chats.find(chatID);
    return it == m_chats.end() ? nullptr : &it->second;
}

QMap<QString, qint64> TelegramFrontAdapter::statusPanelMessageIDs() const {
    QMap<QString, qint64> ids;
    // Chats without a panel are left out, so a forgotten panel is absent from the next map saved.
    for (const auto& [chatID, chat] : m_chats)
        if (const auto id = chat.statusPanelMessageID())
            ids.insert(chatID, *id);
    return ids;
}

namespace {

std::optional<QMap<QString, qint64>> decodeStatusPanelMessageIDs(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    QMap<QString, qint64> ids;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const auto id = json::decodeInteger(it.value());
        // One unusable value rejects the whole object, including the ids already read.
        if (!id)
            return std::nullopt;
        ids.insert(it.key(), *id);
    }
    return ids;
}

} // namespace

QMap<QString, qint64> loadStatusPanelMessageIDs(SettingsStore& settings) {
    const QString fileName = QString::fromLatin1(statusPanelMessageIDsFileName);
    // Runs before the read below, so that ids brought over from the old setting are found in this
    // same call.
    migrateDefaultsDataToAppDataFile(TelegramSettings::legacyStatusPanelMessageIDs.name(), fileName,
                                     settings);
    const auto json = readAppDataJSONValue(fileName);
    // Having no value to read is not reported here; only a value of the wrong shape is, and both
    // give an empty map.
    if (!json)
        return {};
    auto ids = decodeStatusPanelMessageIDs(*json);
    if (!ids) {
        reportUndecodableAppDataFile(
            fileName, QStringLiteral("expected an object of chat ids and integer message ids"));
        return {};
    }
    return *ids;
}

void saveStatusPanelMessageIDs(const QMap<QString, qint64>& ids) {
    QJsonObject object;
    for (auto it = ids.begin(); it != ids.end(); ++it)
        object.insert(it.key(), it.value());
    writeAppDataJSON(object, QString::fromLatin1(statusPanelMessageIDsFileName));
}

std::optional<TelegramInlineKeyboardMarkup>
telegramInlineKeyboard(const std::optional<BridgeSurfaceKeyboard>& keyboard) {
    // No keyboard gives no markup at all, whereas a keyboard without rows still gives a markup,
    // with an empty list.
    if (!keyboard)
        return std::nullopt;
    TelegramInlineKeyboardMarkup markup;
    for (const auto& row : keyboard->rows) {
        QList<TelegramInlineKeyboardButton> buttons;
        for (const auto& button : row)
            buttons.append({button.title, button.actionID});
        markup.inlineKeyboard.append(buttons);
    }
    return markup;
}

} // namespace corvane
