/*
 * Prepares the run of a custom script: finds the file, splits the typed arguments and builds the
 * environment variables. The three functions do not call each other and share no state; the first
 * two return an error value instead of a partial result. The argument text leaves here in two
 * forms, as a split list from the parser and as unsplit text in the environment.
 */
#include "Scripts/ScriptInvocation.h"

#include "Platform/GraphemeText.h"
#include "Projects/RemoteProject.h"
#include "Scripts/CommandNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace corvane {

namespace {

using Code = CustomCommandStoreError::Code;

bool isBlank(const QString& character) {
    // A grapheme can hold several code points and each must be a space: CR LF counts as blank, a
    // space carrying a combining accent does not.
    for (const char32_t c : character.toUcs4())
        if (!QChar::isSpace(c))
            return false;
    return !character.isEmpty();
}

} // namespace

std::expected<QString, CustomCommandStoreError> resolveScriptPath(const CustomScriptCommand& command,
                                                                  const RemoteProject& project) {
    const auto error = [&](Code code) {
        return std::unexpected(CustomCommandStoreError{code, command.scriptPath});
    };
    const auto normalized = normalizeScriptPath(command.scriptPath);
    if (!normalized)
        return error(Code::invalidScriptPath);
    // With the project path /p/app/ a normalized run.sh becomes /p/app/run.sh, as cleanPath drops
    // the doubled slash.
    const QString path = normalized->startsWith(QLatin1Char('/'))
                             ? *normalized
                             : QDir::cleanPath(project.path + QLatin1Char('/') + *normalized);
    // The canonical path is empty when nothing exists there, which includes a link whose target is
    // gone.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        return error(Code::scriptNotFound);
    const QFileInfo target(resolved);
    // Tested before the execute permission, because a directory usually has that bit too and would
    // pass as a script.
    if (target.isDir())
        return error(Code::scriptIsDirectory);
    // Asks the system about the user running this process, so a script that only another user may
    // execute is refused.
    if (::access(QFile::encodeName(resolved).constData(), X_OK) != 0)
        return error(Code::scriptNotExecutable);
    return resolved;
}

std::expected<QStringList, CustomCommandStoreError> parseScriptArguments(const std::optional<QString>& text) {
    QStringList arguments;
    const QString trimmed = text.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return arguments;

    QString current;
    // Tells an empty argument from none, as a pair of quotes sets it without adding text: a "b c"d
    // '' gives three arguments, namely a, b cd and an empty one.
    bool started = false;
    // The quote that opened the current quoted part; null outside quotes.
    QChar quote;
    bool escaped = false;
    const QList<qsizetype> boundaries = graphemeBoundaries(trimmed);
    for (qsizetype index = 0; index + 1 < boundaries.size(); ++index) {
        const QString character = trimmed.mid(boundaries[index], boundaries[index + 1] - boundaries[index]);
        const bool single = character.size() == 1;
        // Must come before the quote and blank tests, so that an escaped quote, blank or backslash
        // is taken as plain text.
        if (escaped) {
            current += character;
            started = true;
            escaped = false;
        } else if (single && character[0] == QLatin1Char('\\')) {
            escaped = true;
        } else if (!quote.isNull()) {
            // Only the mark that opened the part closes it, so the apostrophe in "it's" is
            // ordinary text.
            if (single && character[0] == quote)
                quote = QChar();
            else
                current += character;
        } else if (single && (character[0] == QLatin1Char('"') || character[0] == QLatin1Char('\''))) {
            quote = character[0];
            started = true;
        } else if (isBlank(character)) {
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
        } else {
            current += character;
            started = true;
        }
    }
    if (escaped)
        return std::unexpected(
            CustomCommandStoreError{Code::invalidArguments, QStringLiteral("trailing escape")});
    if (!quote.isNull())
        return std::unexpected(
            CustomCommandStoreError{Code::invalidArguments, QStringLiteral("unterminated quote")});
    // Blanks append the argument before them, but the trimmed text has none after the last one, so
    // that one is added here.
    if (started)
        arguments.append(current);
    return arguments;
}

EnvironmentMap customScriptEnvironment(const CustomScriptCommand& command, const RemoteProject& project,
                                       const std::optional<QString>& rawArguments,
                                       const std::optional<QString>& helperPath, EnvironmentMap environment) {
    // Quotes and backslashes stay in this text, unlike in the parsed list.
    const QString arguments = rawArguments.value_or(QString()).trimmed();
    const std::pair<const char*, QString> variables[] = {
        {"projdir", project.path},
        {"PROJDIR", project.path},
        {"project_dir", project.path},
        {"PROJECT_DIR", project.path},
        {"projname", project.name},
        {"PROJNAME", project.name},
        {"project_name", project.name},
        {"PROJECT_NAME", project.name},
        {"project_id", canonicalUuidString(project.id)},
        {"PROJECT_ID", canonicalUuidString(project.id)},
        {"script_name", command.name},
        {"SCRIPT_NAME", command.name},
        {"args", arguments},
        {"SCRIPT_ARGS", arguments},
    };
    for (const auto& [name, value] : variables)
        environment.insert(QString::fromLatin1(name), value);
    // Bash reads the file named by BASH_ENV before it runs a script non-interactively, which is
    // how the helper gets loaded.
    if (helperPath) {
        environment.insert(QStringLiteral("BASH_ENV"), *helperPath);
        environment.insert(QStringLiteral("CORVANE_BRIDGE"), QStringLiteral("1"));
    }
    return environment;
}

} // namespace corvane
