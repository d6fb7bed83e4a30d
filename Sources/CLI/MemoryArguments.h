#pragma once

#include "CLIError.h"

#include <QDateTime>
#include <QStringList>
#include <expected>
#include <optional>

namespace corvane {

struct Console;

// Option extraction for `memory` runs. Every function works on the remaining argument list in place:
// options are taken out before positional arguments are read, so they may stand anywhere.
namespace MemoryArguments {

// The fixed pseudo project of the global memory. It is absolute, so it names the same database from
// every working directory.
QString globalProjectPath();

// Removes every "--global"; when there was one, the global project is used and "--project" pairs stay
// ordinary words. Otherwise every complete "--project <path>" pair is removed and the last one wins; a
// trailing "--project" alone is dropped. Without either, `currentDirectory` is the project.
QString resolveProjectPath(QStringList& arguments, const QString& currentDirectory);

// Removes every argument equal to `name`; true when at least one was there.
bool removeFlag(QStringList& arguments, const QString& name);

// The argument after the first `name`, both removed. A trailing `name` is removed and gives nothing.
std::optional<QString> takeValue(QStringList& arguments, const QString& name);

struct TagValues {
    QStringList tags;   // the comma-separated pieces of every value, empty pieces dropped
    bool given = false; // at least one value was collected, even one holding no tag
};
// Collects every "--tag <v>" / "--tags <v>" pair; a name that is the last argument stays as a word.
TagValues takeTagValues(QStringList& arguments);

// Strict internet date and time: 2026-09-30T00:00:00Z or with a ±hh:mm offset.
std::optional<QDateTime> parseInternetDateTime(const QString& text);

// "--expires <date>": nothing when absent (or when it is the last argument), else the parsed date.
std::expected<std::optional<QDateTime>, CLIError> takeExpiry(QStringList& arguments);

// The positional readers. When the arguments give no text and standard input is not a terminal, the
// text is read from standard input instead.
struct KeyAndText {
    QString key;
    QString text;
};
std::expected<KeyAndText, CLIError> keyAndText(const QStringList& arguments, const QString& usage,
                                               Console& console);

struct KeyAndOptionalText {
    QString key;
    std::optional<QString> text; // trimmed, never blank
};
std::expected<KeyAndOptionalText, CLIError> keyAndOptionalText(const QStringList& arguments,
                                                               const QString& usage, Console& console);

// All arguments as one trimmed text; never blank.
std::expected<QString, CLIError> textArgument(const QStringList& arguments, const QString& usage,
                                              Console& console);

} // namespace MemoryArguments

} // namespace corvane
