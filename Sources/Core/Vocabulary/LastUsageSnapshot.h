#pragma once

#include "Vocabulary/CodexTokenUsage.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLocale>
#include <QMap>
#include <QString>
#include <optional>

class QJsonValue;

namespace corvane {

class SettingsStore;

// What the last agent run of a chat reported.
struct LastUsageSnapshot {
    std::optional<CodexTokenUsage> usage{};
    std::optional<QString> threadID{};
    QString projectName{};
    QString projectPath{};
    QString model{}; // as shown to the user; may be empty
    QDateTime recordedAt{};

    bool operator==(const LastUsageSnapshot&) const = default;

    static std::optional<LastUsageSnapshot> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // A rough context window in tokens guessed from the model's name.
    static qint64 estimatedContextWindow(const QString& modelName);
};

// The chat's context-estimate line, numbers grouped as `locale` does.
QString contextEstimateText(const LastUsageSnapshot& snapshot, const QLocale& locale = QLocale());

// The per-chat map as its file holds it: one object from chat id to snapshot. One bad snapshot fails the
// whole map.
using LastUsageByChatID = QMap<QString, LastUsageSnapshot>;
std::optional<LastUsageByChatID> decodeLastUsageByChatID(const QJsonValue& json);
QJsonObject encodeLastUsageByChatID(const LastUsageByChatID& map);

inline constexpr auto lastUsageByChatFileName = "codex.lastUsageByChat.json";

// Moves the older settings value into the file first, then reads the file; empty when nothing decodes.
LastUsageByChatID loadLastUsageByChatID(SettingsStore& settings);
void saveLastUsageByChatID(const LastUsageByChatID& map);

} // namespace corvane
