/*
 * Splits the words after a command into options and positional text, and turns failures into
 * CLIError values for the caller to print. The option readers shrink the caller's list as they go,
 * and the positional readers then join whatever words are left, so an option not yet taken out
 * would end up inside the text. Where the words give no text, the positional readers turn to
 * standard input, decoded as UTF-8.
 */
#include "MemoryArguments.h"

#include "Console.h"
#include "Projects/ProjectMemoryStore.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace corvane::MemoryArguments {

namespace {

CLIError usageError(const QString& usage) {
    return CLIError{QStringLiteral("Usage: ") + usage};
}

// Undecodable input counts as no text at all.
QString decodeInput(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the input an error; otherwise the decoder
    // would hold it back for a next call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens in this conversion to QString, so hasError means something only after
    // it.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return {};
    return text;
}

// Rejoins with single spaces the words the shell split; a lone key gives an empty text.
QString joinedAfterFirst(const QStringList& arguments) {
    return arguments.mid(1).join(QLatin1Char(' '));
}

} // namespace

QString globalProjectPath() {
    return ProjectMemoryStore::globalMemoryProjectPath;
}

QString resolveProjectPath(QStringList& arguments, const QString& currentDirectory) {
    if (removeFlag(arguments, QStringLiteral("--global")))
        return globalProjectPath();
    QString project = currentDirectory;
    const QString name = QStringLiteral("--project");
    // The index stays put after a removal because the following word has moved into its place:
    // "--project a x --project b" leaves "x" and gives b.
    for (qsizetype i = 0; i < arguments.size();) {
        if (arguments[i] != name) {
            ++i;
        } else if (i + 1 < arguments.size()) {
            project = arguments[i + 1];
            arguments.remove(i, 2);
        } else {
            arguments.removeAt(i);
        }
    }
    return project;
}

bool removeFlag(QStringList& arguments, const QString& name) {
    return arguments.removeAll(name) > 0;
}

// Takes the first pair only: from "--expires a --expires b" it returns a and leaves "--expires b"
// among the words.
std::optional<QString> takeValue(QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    if (at < 0)
        return std::nullopt;
    if (at + 1 >= arguments.size()) {
        arguments.removeAt(at);
        return std::nullopt;
    }
    QString value = arguments[at + 1];
    arguments.remove(at, 2);
    return value;
}

TagValues takeTagValues(QStringList& arguments) {
    TagValues values;
    for (qsizetype i = 0; i < arguments.size();) {
        if (arguments[i] != QLatin1String("--tag") && arguments[i] != QLatin1String("--tags")) {
            ++i;
            continue;
        }
        if (i + 1 >= arguments.size())
            break;
        values.given = true;
        // Pieces are split but not trimmed: "a,, b" adds "a" and " b". A value of "," adds
        // nothing, yet `given` is already set, which tells an empty tag list from an absent one.
        values.tags += arguments[i + 1].split(QLatin1Char(','), Qt::SkipEmptyParts);
        arguments.remove(i, 2);
    }
    return values;
}

std::optional<QDateTime> parseInternetDateTime(const QString& text) {
    // The shape is checked first because Qt::ISODate also accepts looser forms, such as a date
    // without a time or a time without an offset, which would be read as local time.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(Z|[+-]\\d{2}:\\d{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // Digits of the right shape can still name no date, as in 2026-02-30T00:00:00Z.
    if (!date.isValid())
        return std::nullopt;
    // Offsets are folded into UTC: 2026-09-30T02:00:00+02:00 becomes 2026-09-30T00:00:00Z.
    return date.toUTC();
}

std::expected<std::optional<QDateTime>, CLIError> takeExpiry(QStringList& arguments) {
    const auto value = takeValue(arguments, QStringLiteral("--expires"));
    if (!value)
        return std::optional<QDateTime>();
    if (auto date = parseInternetDateTime(*value))
        return date;
    return std::unexpected(
        CLIError{QStringLiteral("--expires must be an ISO-8601 date, for example 2026-09-30T00:00:00Z")});
}

std::expected<KeyAndText, CLIError> keyAndText(const QStringList& arguments, const QString& usage,
                                               Console& console) {
    if (arguments.isEmpty())
        return std::unexpected(usageError(usage));
    // Trimming serves only the blank test; the text is handed back with its outer whitespace.
    const QString text = joinedAfterFirst(arguments);
    if (!text.trimmed().isEmpty())
        return KeyAndText{arguments.first(), text};
    // Piped input is returned as read, so the text can be blank here, unlike in textArgument.
    if (!console.inputIsTerminal())
        return KeyAndText{arguments.first(), decodeInput(console.readAllInput())};
    return std::unexpected(usageError(usage));
}

std::expected<KeyAndOptionalText, CLIError> keyAndOptionalText(const QStringList& arguments,
                                                               const QString& usage, Console& console) {
    if (arguments.isEmpty())
        return std::unexpected(usageError(usage));
    QString text = joinedAfterFirst(arguments).trimmed();
    // Reading runs to the end of the input, so it is tried only without a text argument and never
    // on a terminal, where it would wait for the user.
    if (text.isEmpty() && !console.inputIsTerminal())
        text = decodeInput(console.readAllInput()).trimmed();
    return KeyAndOptionalText{arguments.first(),
                              text.isEmpty() ? std::nullopt : std::optional<QString>(text)};
}

std::expected<QString, CLIError> textArgument(const QStringList& arguments, const QString& usage,
                                              Console& console) {
    QString text = arguments.join(QLatin1Char(' ')).trimmed();
    if (!text.isEmpty())
        return text;
    if (console.inputIsTerminal())
        return std::unexpected(usageError(usage));
    text = decodeInput(console.readAllInput()).trimmed();
    if (text.isEmpty())
        return std::unexpected(usageError(usage));
    return text;
}

} // namespace corvane::MemoryArguments
