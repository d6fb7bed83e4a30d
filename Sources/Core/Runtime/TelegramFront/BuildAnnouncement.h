#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

// "yyyy-MM-dd HH:mm:ss Z" with a numeric zone offset ("2026-01-31 23:59:59 +0000"); nothing for any other
// form.
std::optional<QDateTime> parseBuildTimestamp(const QString& text);

// The line a freshly built program sends to the configured chat once, when the build is less than five
// minutes old at the bridge's start: a new build announces itself, a restart of an old one stays quiet.
std::optional<QString> freshBuildAnnouncement(const QDateTime& now);

} // namespace corvane
