#include "Localization/LocalizedText.h"

namespace corvane {

QString localizedText(const QString& key, const QString& table, const QStringList& arguments) {
    Q_UNUSED(table);
    // No table is loaded yet: every key shows as itself.
    QString text = key;
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(QStringLiteral("%@"));
        if (at < 0)
            break;
        text.replace(at, 2, argument);
    }
    return text;
}

} // namespace corvane
