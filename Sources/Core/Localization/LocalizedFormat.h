#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// Fills the placeholders of a table text with `arguments`, in a single pass so that an argument that
// itself holds "%" or "%@" is inserted as it is. The forms a text may use:
//   "%@"                 the next argument as text
//   "%d", "%ld", "%lld"  (also "%i") the next argument as a whole number written in `locale`; a zero
//                        and a width pad it ("%02d"); an argument that is no whole number goes in as text
//   "%2$@", "%1$lld"     the same with the argument named by its position, counted from 1
//   "%%"                 a percent sign
// A placeholder without an argument, and a "%" that starts none of these forms, stay as written; extra
// arguments are left out.
QString formatLocalized(const QString& format, const QStringList& arguments, const QLocale& locale);

// How many arguments `format` asks for (the sequential placeholders, or the highest position named,
// whichever is more); none when it holds a "%" that starts none of the forms above.
std::optional<int> formatArgumentCount(const QString& format);

} // namespace corvane
