#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The window's text for `key` from the string table `table`, filled with `arguments` in the user's locale.
// A key the table lacks comes back as the key itself; without arguments a "%" in the text stays literal.
QString localizedText(const QString& key, const QString& table = QStringLiteral("App"),
                      const QStringList& arguments = {});

} // namespace corvane
