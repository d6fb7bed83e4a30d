/*
 * Finds a text by walking a chain of language folders and stopping at the first whose table holds
 * the key. The chain comes from the locale's UI languages, each shortened part by part, with
 * English put last. Every step goes through one lookup that loads a JSON file when its table is
 * first asked for and keeps the result in a map shared by all callers. That map is touched under
 * the mutex, which is what makes the const lookups usable from several threads.
 */
#include "Localization/StringTables.h"

#include "Localization/LocalizationLogging.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace corvane {

namespace {

const QString english = QStringLiteral("en");

QHash<QString, StringTables::Entry> readTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {}; // a language may leave a table out
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        // The key then shows as itself (or in English): visible, but the window keeps working.
        qCWarning(lcLocalization).noquote()
            << "String table" << path << "is not a JSON object:" << error.errorString();
        return {};
    }
    QHash<QString, StringTables::Entry> entries;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            entries.insert(it.key(), {it.value().toString(), std::nullopt});
            continue;
        }
        // A value that is no object gives an empty one here, so a number or an array ends at the
        // warning below. The key is then absent from this table and the lookup moves on to the
        // next language.
        const QJsonObject forms = it.value().toObject();
        if (forms.value(QLatin1String("other")).isString() &&
            (!forms.contains(QLatin1String("one")) || forms.value(QLatin1String("one")).isString())) {
            StringTables::Entry entry{forms.value(QLatin1String("other")).toString(), std::nullopt};
            if (forms.contains(QLatin1String("one")))
                entry.one = forms.value(QLatin1String("one")).toString();
            entries.insert(it.key(), entry);
            continue;
        }
        qCWarning(lcLocalization).noquote() << "String table" << path << "holds no text for" << it.key();
    }
    return entries;
}

} // namespace

StringTables::StringTables(QString root) : m_root(std::move(root)) {}

QStringList StringTables::languageChain(const QLocale& locale) {
    QStringList chain;
    for (QString language : locale.uiLanguages()) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        // "zh_Hant_TW" → "zh_Hant" → "zh"
        while (!language.isEmpty()) {
            if (!chain.contains(language))
                chain.append(language);
            // Without an underscore left, lastIndexOf gives -1 and the language becomes empty,
            // which ends the loop.
            const qsizetype cut = language.lastIndexOf(QLatin1Char('_'));
            language = cut > 0 ? language.left(cut) : QString();
        }
    }
    // English moves to the end even when the locale names it earlier, while a regional form such
    // as "en_US" keeps its place.
    chain.removeAll(english);
    chain.append(english);
    return chain;
}

std::optional<QString> StringTables::text(const QString& key, const QString& table, const QLocale& locale,
                                          std::optional<qint64> count) const {
    for (const QString& language : languageChain(locale))
        if (auto found = lookUp(language, table, key))
            return count == 1 && found->one ? *found->one : found->other;
    return std::nullopt;
}

std::optional<StringTables::Entry> StringTables::lookUp(const QString& language, const QString& table,
                                                        const QString& key) const {
    // A table name from a caller never leaves the root folder.
    if (table.isEmpty() || table.contains(QLatin1Char('/')) || table.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const QString name = language + QLatin1Char('/') + table;
    // Held while the file is read too, so two threads cannot load the same table twice or change
    // the map under each other's iterators.
    QMutexLocker lock(&m_mutex);
    auto entries = m_tables.constFind(name);
    if (entries == m_tables.constEnd())
        entries =
            m_tables.insert(name, readTable(m_root + QLatin1Char('/') + name + QStringLiteral(".json")));
    const auto found = entries->constFind(key);
    if (found == entries->constEnd())
        return std::nullopt;
    // The entry is copied out before the lock is released; no reference into the map leaves this
    // method.
    return *found;
}

const StringTables& StringTables::shared() {
    static const StringTables tables(QStringLiteral(":/localization"));
    return tables;
}

} // namespace corvane
