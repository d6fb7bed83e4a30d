/*
 * Keeps a single id and name pair in one setting, so storing a name for another id replaces the
 * earlier pair, and the reader answers only for the id that lies beside the name.
 */
#include "Runtime/Base/ChosenCustomProviderName.h"

#include "Platform/SettingsStore.h"
#include "Vocabulary/VocabularySettings.h"

#include <QJsonObject>

namespace corvane {

std::optional<QString> rememberedCustomProviderName(const SettingsStore& settings, const QUuid& id) {
    const QJsonObject stored = VocabularySettings::selectedCustomProviderName.read(settings).toObject();
    const QString name = stored.value(QLatin1String("name")).toString();
    // A null id is refused outright: a missing or malformed stored id also parses to a null QUuid
    // and would otherwise match it.
    if (id.isNull() || QUuid(stored.value(QLatin1String("id")).toString()) != id || name.isEmpty())
        return std::nullopt;
    return name;
}

void rememberCustomProviderName(SettingsStore& settings, const QUuid& id, const QString& name) {
    if (name.isEmpty() || rememberedCustomProviderName(settings, id) == name)
        return;
    (void)VocabularySettings::selectedCustomProviderName.write(
        settings, QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
                              {QStringLiteral("name"), name}});
}

} // namespace corvane
