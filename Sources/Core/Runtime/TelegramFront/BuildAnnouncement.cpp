#include "Runtime/TelegramFront/BuildAnnouncement.h"

#include "Commands/BuildStamp.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace corvane {

std::optional<QDateTime> parseBuildTimestamp(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) ([+-])(\\d{2})(\\d{2})$"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QDateTime local = QDateTime::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!local.isValid())
        return std::nullopt;
    const int sign = match.captured(2) == QLatin1String("-") ? -1 : 1;
    const int offset = sign * (match.captured(3).toInt() * 3600 + match.captured(4).toInt() * 60);
    local.setTimeZone(QTimeZone(offset));
    if (!local.isValid())
        return std::nullopt;
    return local.toUTC();
}

std::optional<QString> freshBuildAnnouncement(const QDateTime& now) {
    const auto built = parseBuildTimestamp(buildTimestamp());
    if (!built)
        return std::nullopt;
    const qint64 age = built->secsTo(now);
    if (age >= 300)
        return std::nullopt;
    return QStringLiteral("Corvane build ") + buildLabel() + QStringLiteral(" is now online.");
}

} // namespace corvane
