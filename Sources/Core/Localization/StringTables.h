#pragma once

#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The window's string tables: per language a folder of JSON files, one per table, each an object of
// key → text (`<root>/<language>/<table>.json`, e.g. "en/App.json"). A text that counts something may
// instead be an object of its plural forms, {"one": "%d file", "other": "%d files"}. English holds every
// key; another language may hold only some, and each key it lacks is looked up in English. Files are read
// once, on first use, and never change afterwards, so lookups may come from any thread.
class StringTables {
public:
    explicit StringTables(QString root);

    // The text of `key` in the first language of `locale` whose table has it, else in English; none when
    // no table has it. With a `count`, a text with plural forms gives its "one" form for exactly one and
    // its "other" form for any other count (also without a count); a plain text serves every count.
    std::optional<QString> text(const QString& key, const QString& table, const QLocale& locale,
                                std::optional<qint64> count = std::nullopt) const;

    // The language folders tried for `locale`, most wanted first, English last: "de-AT" gives "de_AT",
    // "de", "en".
    static QStringList languageChain(const QLocale& locale);

    // The tables compiled into the desktop program.
    static const StringTables& shared();

    // A table's text: the plain text, or the "other" form with the "one" form beside it.
    struct Entry {
        QString other;
        std::optional<QString> one;
    };

private:
    std::optional<Entry> lookUp(const QString& language, const QString& table, const QString& key) const;

    QString m_root;
    mutable QMutex m_mutex;
    mutable QHash<QString, QHash<QString, Entry>> m_tables; // "<language>/<table>" → entries
};

} // namespace corvane
