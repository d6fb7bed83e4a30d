/*
 * Looks a key up in the shared string tables and passes the text it finds to the placeholder
 * formatter, using one default QLocale for both steps so that the language and the number style
 * agree; a key without a text is returned before any formatting.
 */
#include "Localization/LocalizedText.h"

#include "Localization/LocalizedFormat.h"
#include "Localization/StringTables.h"

#include <QLocale>

namespace corvane {

QString localizedText(const QString& key, const QString& table, const QStringList& arguments) {
    const QLocale locale;
    const auto text = StringTables::shared().text(key, table, locale);
    if (!text)
        return key;
    if (arguments.isEmpty())
        return *text;
    return formatLocalized(*text, arguments, locale);
}

QString localizedCountText(const QString& key, qint64 count, const QStringList& arguments,
                           const QString& table) {
    const QLocale locale;
    const auto text = StringTables::shared().text(key, table, locale, count);
    if (!text)
        return key;
    return formatLocalized(*text, arguments.isEmpty() ? QStringList{QString::number(count)} : arguments,
                           locale);
}

} // namespace corvane
