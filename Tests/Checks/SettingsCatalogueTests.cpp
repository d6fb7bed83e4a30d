#include "Claude/ClaudeSettings.h"
#include "Codex/CodexSettings.h"
#include "Endpoints/EndpointsSettings.h"
#include "Projects/ProjectsSettings.h"
#include "Scripts/ScriptsSettings.h"
#include "Telegram/TelegramSettings.h"
#include "Vocabulary/VocabularySettings.h"

#include <QMap>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct Catalogue {
    const char* area;
    QStringList keys;
};

// Every area's settings, one line per `<Area>Settings` header.
std::vector<Catalogue> catalogues() {
    using namespace corvane;
    return {
        {"Vocabulary", VocabularySettings::keys()}, {"Codex", CodexSettings::keys()},
        {"Projects", ProjectsSettings::keys()},     {"Telegram", TelegramSettings::keys()},
        {"Scripts", ScriptsSettings::keys()},       {"Claude", ClaudeSettings::keys()},
        {"Endpoints", EndpointsSettings::keys()},
    };
}

// A catalogue entry ending in "." is a prefix that keys are built from ("antigravity.defaultModel.").
bool isPrefix(const QString& key) {
    return key.endsWith(QLatin1Char('.'));
}

TEST(SettingsCatalogue, EveryKeyIsNamedOnceAndNoBuiltKeyCanCollide) {
    QMap<QString, QStringList> owners; // key → the areas that list it
    for (const Catalogue& catalogue : catalogues()) {
        for (const QString& key : catalogue.keys) {
            EXPECT_FALSE(key.trimmed().isEmpty()) << catalogue.area << " lists an empty key";
            EXPECT_EQ(key, key.trimmed()) << catalogue.area;
            owners[key] << QString::fromLatin1(catalogue.area);
        }
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        EXPECT_EQ(it.value().size(), 1)
            << it.key().toStdString() << " is listed by " << it.value().join(", ").toStdString();
        if (!isPrefix(it.key()))
            continue;
        // A plain key under a prefix would be overwritten by the first built key that spells it.
        for (const QString& other : owners.keys()) {
            EXPECT_FALSE(other != it.key() && other.startsWith(it.key()))
                << other.toStdString() << " lies under the prefix " << it.key().toStdString();
        }
    }
}

} // namespace
