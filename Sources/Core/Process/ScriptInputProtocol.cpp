/*
 * Turns script output into questions, and the user's responses into bytes for the script. A marked
 * line is parsed as JSON, while an unfinished line is judged by its length, last character and
 * keywords and becomes a text request. Enrichment can then make a text request a select, from
 * choices found in its message or in recent lines. Replies are either a JSON line carrying the
 * request id or a plain line with just the answer. No function remembers earlier calls, so the
 * caller keeps the pending and recent lines.
 */
#include "Process/ScriptInputProtocol.h"

#include "Platform/EnumTexts.h"
#include "Platform/GraphemeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUuid>

namespace corvane {

namespace {

// One table serves both directions, so a kind written by toString parses back to itself.
constexpr EnumTexts<InteractiveScriptInputKind, 3> kKindTexts{{{
    {InteractiveScriptInputKind::confirm, "confirm"},
    {InteractiveScriptInputKind::select, "select"},
    {InteractiveScriptInputKind::text, "text"},
}}};

constexpr qsizetype kInlinePromptMaxCharacters = 180;
// Counted in UTF-16 units, not characters: one character may take several units, so this stands
// far above the 180 allowed.
constexpr qsizetype kInlinePromptScanUnits = 4096;
constexpr qsizetype kPromptTitleMaxCharacters = 48;

// A missing key and a value of another type both give nothing, so {"id": 5} has no id, while an
// empty string counts as present.
std::optional<QString> stringMember(const QJsonObject& object, const char* key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

QList<InteractiveScriptOption> optionsFrom(const QJsonValue& value) {
    QList<InteractiveScriptOption> options;
    if (!value.isArray())
        return options;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array)
        if (!element.isObject())
            return {}; // a list that is not wholly made of objects counts as none
    // An object without a string id or label is dropped alone: three entries with one bad one
    // leave two. Repeated ids are kept here, unlike in inlineOptions.
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const auto id = stringMember(object, "id");
        const auto label = stringMember(object, "label");
        if (!id || !label)
            continue;
        options.append({*id, *label, stringMember(object, "detail")});
    }
    return options;
}

// Takes whole code points, so letters outside the 16-bit range are judged as one character and not
// as two surrogates.
bool isKeyCharacter(char32_t c) {
    return c == U'_' || c == U'-' || QChar::isLetterOrNumber(c);
}

} // namespace

QString toString(InteractiveScriptInputKind kind) {
    return kKindTexts.text(kind);
}
std::optional<InteractiveScriptInputKind> parseInteractiveScriptInputKind(const QString& raw) {
    return kKindTexts.parse(raw);
}

const QList<InteractiveScriptOption>& defaultConfirmOptions() {
    static const QList<InteractiveScriptOption> options{
        {QStringLiteral("confirm"), QStringLiteral("Confirm"), {}},
        {QStringLiteral("cancel"), QStringLiteral("Cancel"), {}}};
    return options;
}

const QList<InteractiveScriptOption>& yesNoOptions() {
    static const QList<InteractiveScriptOption> options{{QStringLiteral("y"), QStringLiteral("Yes"), {}},
                                                        {QStringLiteral("n"), QStringLiteral("No"), {}}};
    return options;
}

std::optional<InteractiveScriptRequest> parseInputDirective(const QString& line, const QString& prefix) {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(prefix))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.mid(prefix.size()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto id = stringMember(object, "id");
    const auto kindText = stringMember(object, "kind");
    const auto title = stringMember(object, "title");
    const auto message = stringMember(object, "message");
    if (!id || !kindText || !title || !message)
        return std::nullopt;
    const auto kind = parseInteractiveScriptInputKind(*kindText);
    if (!kind)
        return std::nullopt;
    InteractiveScriptRequest request{*id,
                                     *kind,
                                     *title,
                                     *message,
                                     stringMember(object, "placeholder"),
                                     optionsFrom(object.value(QStringLiteral("options")))};
    // Only a confirm gets default choices; a select without usable options is returned with an
    // empty list.
    if (request.kind == InteractiveScriptInputKind::confirm && request.options.isEmpty())
        request.options = defaultConfirmOptions();
    return request;
}

InteractiveScriptRequest enrichScriptRequest(InteractiveScriptRequest request,
                                             const QStringList& recentLines) {
    if (request.kind != InteractiveScriptInputKind::text || !request.options.isEmpty())
        return request;
    // The message is tested before the recent lines, so a yes/no question wins over a numbered
    // list printed just above it.
    if (auto yesNo = detectConfirmPrompt(request.message)) {
        request.kind = InteractiveScriptInputKind::select;
        request.options = *yesNo;
        return request;
    }
    const QList<InteractiveScriptOption> inferred = inlineOptions(recentLines);
    // One match is weak evidence, as ordinary output can parse as an option: "Done. Bye" gives the
    // key "Done" and the label "Bye". The request then stays a text question.
    if (inferred.size() >= 2) {
        request.kind = InteractiveScriptInputKind::select;
        request.options = inferred;
    }
    return request;
}

// Letter case matters: "[Y/N]" does not match. Which letter is the capital is not passed on, so
// "[y/N]" and "[Y/n]" give the same options.
std::optional<QList<InteractiveScriptOption>> detectConfirmPrompt(const QString& text) {
    static const QRegularExpression suffix(QStringLiteral("\\[(?:y/N|Y/n|y/n)\\]\\s*$"));
    if (!suffix.match(text.trimmed()).hasMatch())
        return std::nullopt;
    return yesNoOptions();
}

// The limits on the key keep prose from passing as a choice: "Continue) now" is refused because
// its key has eight characters, and "a b) now" because of the blank.
std::optional<InteractiveScriptOption> makeInlineOption(const QString& key, const QString& label) {
    if (label.isEmpty())
        return std::nullopt;
    const qsizetype characters = graphemeCountUpTo(key, 4);
    if (characters < 1 || characters > 4)
        return std::nullopt;
    for (const char32_t c : key.toUcs4())
        if (!isKeyCharacter(c))
            return std::nullopt;
    return InteractiveScriptOption{key, label, std::nullopt};
}

std::optional<InteractiveScriptOption> parseInlineOptionLine(const QString& line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (trimmed.startsWith(QLatin1Char('['))) {
        const qsizetype close = trimmed.indexOf(QLatin1Char(']'));
        // A closed bracket decides the line, even when it yields nothing: "[warning] 1. Disk" is
        // refused for its long key and never retried as option "1".
        if (close >= 0)
            return makeInlineOption(trimmed.mid(1, close - 1).trimmed(), trimmed.mid(close + 1).trimmed());
    }
    // A failed ")" still leaves "." to try: in "1. Use (a) now" the text before ")" is no valid
    // key, then the first "." gives key "1" and label "Use (a) now".
    for (const QChar separator : {QLatin1Char(')'), QLatin1Char('.')}) {
        const qsizetype at = trimmed.indexOf(separator);
        if (at < 0)
            continue;
        if (auto option = makeInlineOption(trimmed.left(at).trimmed(), trimmed.mid(at + 1).trimmed()))
            return option;
    }
    return std::nullopt;
}

QList<InteractiveScriptOption> inlineOptions(const QStringList& lines) {
    QList<InteractiveScriptOption> options;
    for (const QString& line : lines) {
        const auto option = parseInlineOptionLine(line);
        if (!option)
            continue;
        // The first line with a key wins, so a menu printed twice does not double its choices; a
        // later label for the same key is ignored.
        const bool seen =
            std::any_of(options.cbegin(), options.cend(),
                        [&](const InteractiveScriptOption& kept) { return kept.id == option->id; });
        if (!seen)
            options.append(*option);
    }
    return options;
}

// Expects trimmed text, since a trailing blank would hide the final ":", "?" or ">".
bool looksLikePrompt(const QString& trimmed) {
    if (trimmed.isEmpty())
        return false;
    const QChar last = trimmed.back();
    if (last == QLatin1Char(':') || last == QLatin1Char('?') || last == QLatin1Char('>'))
        return true;
    // Whole words only: "number" matches but "numbers" does not. The Unicode option makes accented
    // letters part of a word, so they do not create a boundary.
    static const QRegularExpression keywords(QStringLiteral("\\b(enter|select|choose|input|number|value)\\b"),
                                             QRegularExpression::CaseInsensitiveOption |
                                                 QRegularExpression::UseUnicodePropertiesOption);
    return keywords.match(trimmed).hasMatch();
}

QString promptTitle(const QString& trimmed) {
    static const QRegularExpression separators(QStringLiteral("[:?>]"));
    // Keeps what precedes the first separator: "Name: first?" becomes "Name", while "> pick one"
    // has nothing before it and takes the fallback title.
    const QString first = trimmed.split(separators).value(0).trimmed();
    if (first.isEmpty())
        return QStringLiteral("Script input");
    return firstGraphemes(first, kPromptTitleMaxCharacters);
}

std::optional<InteractiveScriptRequest> detectInlineScriptPrompt(const QString& pendingLine) {
    // The pending line is checked after every chunk and can grow without bound (a progress bar, a long
    // blob), while counting graphemes scans all of it. Its start alone already shows most long lines to be
    // too long: a prefix never holds more graphemes than the whole.
    const QStringView view = QStringView(pendingLine).trimmed();
    const QString head = view.left(kInlinePromptScanUnits).toString();
    if (head.isEmpty() || graphemeCountUpTo(head, kInlinePromptMaxCharacters) > kInlinePromptMaxCharacters)
        return std::nullopt;
    const QString trimmed = view.size() == head.size() ? head : view.toString();
    // The second count is needed when many combining marks share a character: more than 4096 units
    // may still start with 180 characters or fewer. It runs before looksLikePrompt, so the pattern
    // search sees only short text.
    if ((trimmed.size() != head.size() &&
         graphemeCountUpTo(trimmed, kInlinePromptMaxCharacters) > kInlinePromptMaxCharacters) ||
        !looksLikePrompt(trimmed))
        return std::nullopt;
    InteractiveScriptRequest request;
    // The id is new on each call, so checking the same pending line twice gives two requests with
    // different ids.
    request.id = QStringLiteral("cv-inline-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.kind = InteractiveScriptInputKind::text;
    request.title = promptTitle(trimmed);
    request.message = trimmed;
    return request;
}

QJsonObject scriptInputResponseJSON(const QString& requestID, const InteractiveScriptResponse& response) {
    QJsonObject object{{QStringLiteral("type"), QStringLiteral("corvane_input_response")},
                       {QStringLiteral("id"), requestID}};
    if (const auto* choice = std::get_if<InteractiveScriptChoice>(&response)) {
        // The option id is repeated as "text", so a script reading that member alone gets an
        // answer for a choice as well as for typed input.
        object.insert(QStringLiteral("text"), choice->id);
        object.insert(QStringLiteral("choice"), QJsonObject{{QStringLiteral("id"), choice->id},
                                                            {QStringLiteral("label"), choice->label}});
    } else if (const auto* text = std::get_if<InteractiveScriptText>(&response)) {
        object.insert(QStringLiteral("text"), text->text);
    } else {
        object.insert(QStringLiteral("cancelled"), true);
    }
    return object;
}

QByteArray scriptInputResponseLine(const QString& requestID, const InteractiveScriptResponse& response) {
    // JSON escapes line breaks inside strings, so typed text with several lines still makes one
    // reply line.
    return QJsonDocument(scriptInputResponseJSON(requestID, response)).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray plainAnswerLine(const InteractiveScriptResponse& response) {
    QString answer;
    if (const auto* choice = std::get_if<InteractiveScriptChoice>(&response))
        answer = choice->id;
    else if (const auto* text = std::get_if<InteractiveScriptText>(&response))
        answer = text->text;
    // Text already ending in a newline gets no second one. A cancel leaves the answer empty, so
    // the script receives a bare "\n"; line breaks inside the text are sent as they are.
    QByteArray bytes = answer.toUtf8();
    if (!bytes.endsWith('\n'))
        bytes.append('\n');
    return bytes;
}

} // namespace corvane
