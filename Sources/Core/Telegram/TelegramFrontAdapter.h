#pragma once

#include "Platform/CancellationFlag.h"
#include "Telegram/TelegramWireTypes.h"
#include "Vocabulary/BridgeFileChangeSummary.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <map>
#include <optional>

namespace corvane {

class SettingsStore;
class TelegramBotAPI;
struct BridgeSurfaceKeyboard;

// The handle of a running update of a live message. It owns the update's cancellation: dropping the
// handle (erasing it from its map, or replacing it) cancels the update, so the two never come apart.
class TelegramLiveUpdateTask {
public:
    TelegramLiveUpdateTask() = default;
    explicit TelegramLiveUpdateTask(CancellationFlag flag) : m_flag(std::move(flag)) {}
    TelegramLiveUpdateTask(TelegramLiveUpdateTask&& other) noexcept
        : m_flag(std::exchange(other.m_flag, {})) {}
    TelegramLiveUpdateTask& operator=(TelegramLiveUpdateTask&& other) noexcept {
        if (this != &other) {
            cancel();
            m_flag = std::exchange(other.m_flag, {});
        }
        return *this;
    }
    TelegramLiveUpdateTask(const TelegramLiveUpdateTask&) = delete;
    TelegramLiveUpdateTask& operator=(const TelegramLiveUpdateTask&) = delete;
    ~TelegramLiveUpdateTask() { cancel(); }

    // The flag the update's coroutine watches.
    const std::optional<CancellationFlag>& flag() const { return m_flag; }

private:
    void cancel() {
        if (m_flag)
            m_flag->cancel();
    }
    std::optional<CancellationFlag> m_flag;
};

// The Telegram front's per-chat state, keyed by chat id text: the status panel message each chat keeps
// (saved across restarts) and the live messages that show a running agent's reply and status. The runtime
// reads and changes these maps on the main thread; the adapter has no logic of its own.
class TelegramFrontAdapter {
public:
    TelegramFrontAdapter(TelegramBotAPI* botAPI, QMap<QString, qint64> statusPanelMessageIDs);

    TelegramBotAPI* const botAPI; // not owned; the runtime's one client
    QMap<QString, qint64> statusPanelMessageIDsByChatID;
    QHash<QString, qint64> liveResponseMessageIDsByChatID;
    QHash<QString, qint64> liveStatusMessageIDsByChatID;
    QHash<QString, QString> liveResponseTextByChatID;
    QHash<QString, QString> pendingLiveResponseTextByChatID;
    QHash<QString, QString> pendingLiveStatusTextByChatID;
    std::map<QString, TelegramLiveUpdateTask> liveResponseUpdateTasksByChatID;
    std::map<QString, TelegramLiveUpdateTask> liveStatusUpdateTasksByChatID;
    // The newest summary per file path of the chat's current run.
    QHash<QString, QHash<QString, BridgeFileChangeSummary>> pendingFileChangesByChatID;
};

inline constexpr auto statusPanelMessageIDsFileName = "telegram.statusPanelMessageIDs.json";
inline constexpr auto statusPanelMessageIDsDefaultsKey = "telegram.statusPanelMessageIDsJSON";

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
