#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// The text under `keyPath` in a property list of either form (XML or binary): the top level and every
// step but the last must be dictionaries, the last value a string. None when the bytes do not parse or
// anything on the way is missing or of another type.
std::optional<QString> propertyListText(const QByteArray& bytes, const QStringList& keyPath);

// The same for a property list file; a file that is no regular file, is a link or is larger than a
// property list has reason to be reads as nothing.
std::optional<QString> propertyListFileText(const QString& path, const QStringList& keyPath);

} // namespace corvane
