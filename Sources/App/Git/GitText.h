#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The small text rules git's output is read by.

// Without line breaks (LF, VT, FF, CR, NEL, LS, PS) at either end; blanks and tabs stay.
QString trimmedOfNewlines(const QString& text);

// The pieces between runs of white space, empty pieces dropped.
QStringList splitAtWhitespace(const QString& text);

// Splits at every line break character, empty pieces kept: "a\r\nb" gives "a", "", "b".
QStringList splitAtNewlineCharacters(const QString& text);

// Seconds since 1970 as git prints them ("1700000000", "1.5"); anything that is not wholly a finite
// decimal number gives nothing.
std::optional<QDateTime> parseGitTime(const QString& field);

// A decimal integer with an optional sign.
std::optional<qint64> parseGitInteger(const QString& field);

// The name a change is shown by: the last component of git's path, the "/" git ends an untracked
// folder with left out ("newfolder/" is "newfolder").
QString changeFileName(const QString& path);

// A path git printed in bytes that are not UTF-8: they were read as replacement characters, so the name
// no longer leads to the file, and git or the disk would be asked about another one.
bool isUnreadableGitPath(const QString& path);
// Whether the name that is not UTF-8 in such a path is a folder's: the path names a folder (git ends an
// untracked folder with "/"), or its last name reads well and a folder on the way to it does not.
bool isUnreadableFolderPath(const QString& path);

} // namespace corvane
