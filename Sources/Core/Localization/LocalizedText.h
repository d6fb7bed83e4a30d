#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The window's text for `key` from the string table `table` ("App" for window texts, "BridgeCommands" for
// command texts), in the user's language, falling back to English key by key. With arguments the text's
// placeholders are filled in the user's locale (see LocalizedFormat.h); without, the text comes back as
// written, so a "%" in it stays literal. A key no table has comes back as the key itself. Only the desktop
// program carries the tables: the command-line program never looks a text up.
QString localizedText(const QString& key, const QString& table = QStringLiteral("App"),
                      const QStringList& arguments = {});

// The window's text for `count` of something: the plural form of `key` that fits the count (see
// StringTables::text), filled with `arguments`, or with the count alone, written in the user's locale,
// when none are given.
QString localizedCountText(const QString& key, qint64 count, const QStringList& arguments = {},
                           const QString& table = QStringLiteral("App"));

} // namespace corvane
