#include "Git/GitRefNameCheck.h"

#include <QStringList>

namespace corvane {

bool looksLikeOption(const QString& name) {
    return name.startsWith(QLatin1Char('-'));
}

bool isAcceptableRefName(const QString& name) {
    if (name.isEmpty() || looksLikeOption(name) || name == QLatin1String("@") ||
        name == QLatin1String("HEAD"))
        return false;
    if (name.contains(QLatin1String("..")) || name.contains(QLatin1String("@{")) ||
        name.contains(QLatin1String("//")))
        return false;
    if (name.startsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('/')) ||
        name.endsWith(QLatin1Char('.')))
        return false;
    for (const QChar character : name) {
        const char16_t code = character.unicode();
        if (code < 0x20 || code == 0x7f || QStringLiteral(" ~^:?*[\\").contains(character))
            return false;
    }
    for (const QString& component : name.split(QLatin1Char('/')))
        if (component.startsWith(QLatin1Char('.')) || component.endsWith(QLatin1String(".lock")))
            return false;
    return true;
}

} // namespace corvane
