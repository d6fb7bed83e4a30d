#include "Vocabulary/LastUsageSnapshot.h"

#include "Vocabulary/VocabularySettings.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"

#include <QJsonValue>
#include <algorithm>
#include <cmath>

namespace corvane {

std::optional<LastUsageSnapshot> LastUsageSnapshot::fromJson(const QJsonObject& object) {
    LastUsageSnapshot snapshot;
    const QJsonValue usage = object.value(QLatin1String("usage"));
    if (!json::isAbsent(usage)) {
        if (!usage.isObject())
            return std::nullopt;
        snapshot.usage = CodexTokenUsage::fromJson(usage.toObject());
        if (!snapshot.usage)
            return std::nullopt;
    }
    const QJsonValue recordedAt = object.value(QLatin1String("recordedAt"));
    const auto recordedDate =
        recordedAt.isDouble() ? dateFromSecondsSinceReferenceDate(recordedAt.toDouble()) : std::nullopt;
    if (!recordedDate)
        return std::nullopt;
    snapshot.recordedAt = *recordedDate;
    if (!json::readOptionalText(object, QLatin1String("threadID"), snapshot.threadID) ||
        !json::readText(object, QLatin1String("projectName"), snapshot.projectName) ||
        !json::readText(object, QLatin1String("projectPath"), snapshot.projectPath) ||
        !json::readText(object, QLatin1String("model"), snapshot.model))
        return std::nullopt;
    return snapshot;
}

QJsonObject LastUsageSnapshot::toJson() const {
    QJsonObject object;
    if (usage)
        object.insert(QStringLiteral("usage"), usage->toJson());
    if (threadID)
        object.insert(QStringLiteral("threadID"), *threadID);
    object.insert(QStringLiteral("projectName"), projectName);
    object.insert(QStringLiteral("projectPath"), projectPath);
    object.insert(QStringLiteral("model"), model);
    object.insert(QStringLiteral("recordedAt"), secondsSinceReferenceDate(recordedAt));
    return object;
}

qint64 LastUsageSnapshot::estimatedContextWindow(const QString& modelName) {
    const QString name = modelName.toLower();
    auto containsAny = [&](std::initializer_list<const char*> needles) {
        return std::any_of(needles.begin(), needles.end(),
                           [&](const char* needle) { return name.contains(QLatin1String(needle)); });
    };
    // Order matters: a one-million-token suffix overrides the family, and "o3"/"o4" win over "gpt-4".
    if (name.isEmpty())
        return 200000;
    if (containsAny({"1m"}))
        return 1000000;
    if (containsAny({"opus", "sonnet", "haiku"}))
        return 200000;
    if (containsAny({"gpt-5", "o3", "o4"}))
        return 400000;
    if (containsAny({"gpt-4"}))
        return 128000;
    return 200000;
}

QString contextEstimateText(const LastUsageSnapshot& snapshot, const QLocale& locale) {
    const qint64 window = LastUsageSnapshot::estimatedContextWindow(snapshot.model);
    if (!snapshot.usage)
        return QStringLiteral("Context estimate: token usage not reported · window ~") +
               locale.toString(window);
    const qint64 used = snapshot.usage->inputTokens.value_or(0) + snapshot.usage->outputTokens.value_or(0);
    const qint64 left = std::max<qint64>(window - used, 0);
    return QStringLiteral("Context estimate: ") + locale.toString(used) + QStringLiteral(" used · ~") +
           locale.toString(left) + QStringLiteral(" left of ~") + locale.toString(window) +
           QStringLiteral(" window");
}

std::optional<LastUsageByChatID> decodeLastUsageByChatID(const QJsonValue& json) {
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject object = json.toObject();
    LastUsageByChatID map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        auto snapshot = LastUsageSnapshot::fromJson(it.value().toObject());
        if (!snapshot)
            return std::nullopt;
        map.insert(it.key(), *snapshot);
    }
    return map;
}

QJsonObject encodeLastUsageByChatID(const LastUsageByChatID& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

LastUsageByChatID loadLastUsageByChatID(SettingsStore& settings) {
    const QString fileName = QString::fromLatin1(lastUsageByChatFileName);
    migrateDefaultsDataToAppDataFile(VocabularySettings::legacyLastUsageByChat.name(), fileName, settings);
    return readAppDataJSON<LastUsageByChatID>(fileName, decodeLastUsageByChatID)
        .value_or(LastUsageByChatID());
}

void saveLastUsageByChatID(const LastUsageByChatID& map) {
    writeAppDataJSON(encodeLastUsageByChatID(map), QString::fromLatin1(lastUsageByChatFileName));
}

} // namespace corvane
