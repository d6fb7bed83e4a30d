/*
 * Finds the JSON object in a CLI's answer and turns it into an adapter spec. parseAdapterSpec
 * drives the work: extractJSONObject cuts the object out of the surrounding text, Lookup reads its
 * members from two possible places, and the word tables map loose spellings to enum values. What
 * the description leaves out is then derived from what it does say, so the progress protocol is
 * settled after the output format and the prompt mode after the argument template.
 */
#include "CustomProviders/CustomProviderAdapterDescription.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>

namespace corvane {

namespace {

// One accepted spelling and the value it stands for. The text is a plain pointer to a literal,
// which lets the tables below be constexpr.
template <typename E> struct Word {
    const char* text;
    E value;
};

// Spellings are matched whole and without regard to case, so "printPositional" finds
// "printpositional", while a variant with other punctuation, such as "prompt-arg", needs an entry
// of its own. The array size has to equal the number of entries: a larger one would add entries
// whose text is null.
constexpr std::array<Word<CustomProviderPreset>, 16> promptModeWords{{
    {"positional", CustomProviderPreset::printPositional},
    {"argument", CustomProviderPreset::printPositional},
    {"arg", CustomProviderPreset::printPositional},
    {"printpositional", CustomProviderPreset::printPositional},
    {"positional_argument", CustomProviderPreset::printPositional},
    {"stdin", CustomProviderPreset::printStdin},
    {"standard_input", CustomProviderPreset::printStdin},
    {"standardinput", CustomProviderPreset::printStdin},
    {"printstdin", CustomProviderPreset::printStdin},
    {"pipe", CustomProviderPreset::printStdin},
    {"flag", CustomProviderPreset::printArg},
    {"option", CustomProviderPreset::printArg},
    {"prompt_arg", CustomProviderPreset::printArg},
    {"printarg", CustomProviderPreset::printArg},
    {"named", CustomProviderPreset::printArg},
    {"namedflag", CustomProviderPreset::printArg},
}};

constexpr std::array<Word<CustomProviderOutputFormat>, 11> outputFormatWords{{
    {"codexjsonl", CustomProviderOutputFormat::codexJSONL},
    {"codex-jsonl", CustomProviderOutputFormat::codexJSONL},
    {"codex", CustomProviderOutputFormat::codexJSONL},
    {"claudejsonl", CustomProviderOutputFormat::claudeJSONL},
    {"claude-jsonl", CustomProviderOutputFormat::claudeJSONL},
    {"claude", CustomProviderOutputFormat::claudeJSONL},
    {"stream-json", CustomProviderOutputFormat::claudeJSONL},
    {"streamjson", CustomProviderOutputFormat::claudeJSONL},
    {"plaintext", CustomProviderOutputFormat::plainText},
    {"plain", CustomProviderOutputFormat::plainText},
    {"text", CustomProviderOutputFormat::plainText},
}};

// The words for plain text mean no progress stream here, whereas the table above maps the same
// words to a format. This agrees with followingOutputFormat, so "plain" leads to none whether it
// is given as protocol or only as format.
constexpr std::array<Word<CustomProviderProgressProtocol>, 12> progressProtocolWords{{
    {"codexjsonl", CustomProviderProgressProtocol::codexJSONL},
    {"codex-jsonl", CustomProviderProgressProtocol::codexJSONL},
    {"codex", CustomProviderProgressProtocol::codexJSONL},
    {"claudejsonl", CustomProviderProgressProtocol::claudeJSONL},
    {"claude-jsonl", CustomProviderProgressProtocol::claudeJSONL},
    {"claude", CustomProviderProgressProtocol::claudeJSONL},
    {"stream-json", CustomProviderProgressProtocol::claudeJSONL},
    {"streamjson", CustomProviderProgressProtocol::claudeJSONL},
    {"none", CustomProviderProgressProtocol::none},
    {"plaintext", CustomProviderProgressProtocol::none},
    {"plain", CustomProviderProgressProtocol::none},
    {"text", CustomProviderProgressProtocol::none},
}};

// A missing text and an unknown word give the same empty result, so callers apply one fallback to
// both.
template <typename E, std::size_t N>
std::optional<E> wordValue(const std::array<Word<E>, N>& words, const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    for (const auto& word : words)
        if (text->compare(QLatin1String(word.text), Qt::CaseInsensitive) == 0)
            return word.value;
    return std::nullopt;
}

// A member of the description, looked up in "nonInteractive" first and then at the top level; a member
// of the wrong type counts as missing in that place.
class Lookup {
public:
    // A "nonInteractive" member that is not an object counts as absent, and hasNonInteractive then
    // reports false.
    explicit Lookup(const QJsonObject& root) : m_root(root) {
        const QJsonValue nested = root.value(QStringLiteral("nonInteractive"));
        if (nested.isObject())
            m_nonInteractive = nested.toObject();
    }

    bool hasNonInteractive() const { return m_nonInteractive.has_value(); }
    const std::optional<QJsonObject>& nonInteractive() const { return m_nonInteractive; }

    // The first value that `accept` approves wins. An absent key reads as an undefined value,
    // which the predicates used here reject, so the search moves on to the top level. Being empty
    // is no reason to move on: a nested "commandSuffix" of [] hides a filled one at the top level.
    template <typename Accept> std::optional<QJsonValue> find(const QString& key, Accept accept) const {
        if (m_nonInteractive) {
            const QJsonValue value = m_nonInteractive->value(key);
            if (accept(value))
                return value;
        }
        const QJsonValue value = m_root.value(key);
        if (accept(value))
            return value;
        return std::nullopt;
    }

    std::optional<QString> string(const QString& key) const {
        const auto value = find(key, [](const QJsonValue& candidate) { return candidate.isString(); });
        return value ? std::optional(value->toString()) : std::nullopt;
    }

    // An array keeps only its string elements; a missing list is empty.
    QStringList strings(const QString& key) const {
        const auto value = find(key, [](const QJsonValue& candidate) { return candidate.isArray(); });
        QStringList list;
        if (value)
            for (const QJsonValue& element : value->toArray())
                if (element.isString())
                    list.append(element.toString());
        return list;
    }

    // Two levels of strictness apply. One element that is not an object disqualifies the whole
    // array in that place, so a nested [{...}, 5] is passed over for the top-level list. Once an
    // array is accepted, its commands are judged singly, and an incomplete one is left out without
    // affecting the others.
    QList<AgentSettingsCommandSpec> settingsCommands() const {
        const auto value = find(QStringLiteral("settingsCommands"), [](const QJsonValue& candidate) {
            if (!candidate.isArray())
                return false;
            const QJsonArray array = candidate.toArray();
            return std::all_of(array.begin(), array.end(),
                               [](const QJsonValue& element) { return element.isObject(); });
        });
        QList<AgentSettingsCommandSpec> commands;
        if (!value)
            return commands;
        for (const QJsonValue& element : value->toArray()) {
            const QJsonObject object = element.toObject();
            // A member that is missing, not a string or only whitespace comes out empty, so the
            // single emptiness test below covers all three cases.
            const auto field = [&](const char* key) {
                const QJsonValue member = object.value(QLatin1String(key));
                return member.isString() ? member.toString().trimmed() : QString();
            };
            AgentSettingsCommandSpec command{field("id"), field("title"), field("prompt")};
            if (!command.id.isEmpty() && !command.title.isEmpty() && !command.prompt.isEmpty())
                commands.append(std::move(command));
        }
        return commands;
    }

    // Returns the raw word, not yet mapped to a preset. A "promptMode" string in either place
    // wins, even when promptModeWords does not know it; only without one is "mode" inside a
    // top-level "prompt" object consulted.
    std::optional<QString> promptModeWord() const {
        if (auto word = string(QStringLiteral("promptMode")))
            return word;
        const QJsonValue prompt = m_root.value(QStringLiteral("prompt"));
        if (prompt.isObject()) {
            const QJsonValue mode = prompt.toObject().value(QStringLiteral("mode"));
            if (mode.isString())
                return mode.toString();
        }
        return std::nullopt;
    }

private:
    QJsonObject m_root;
    std::optional<QJsonObject> m_nonInteractive;
};

// Gives the progress protocol that an output format implies; no format implies no protocol, which
// differs from the explicit value none.
std::optional<CustomProviderProgressProtocol>
followingOutputFormat(std::optional<CustomProviderOutputFormat> format) {
    if (!format)
        return std::nullopt;
    switch (*format) {
    case CustomProviderOutputFormat::plainText:
        return CustomProviderProgressProtocol::none;
    case CustomProviderOutputFormat::codexJSONL:
        return CustomProviderProgressProtocol::codexJSONL;
    case CustomProviderOutputFormat::claudeJSONL:
        return CustomProviderProgressProtocol::claudeJSONL;
    }
    return std::nullopt;
}

} // namespace

// Scans from the first opening brace and counts nesting depth until it returns to zero, then
// leaves the real syntax check to the JSON parser.
std::optional<QJsonObject> extractJSONObject(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1Char('{'));
    if (start < 0)
        return std::nullopt;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (qsizetype index = start; index < text.size(); ++index) {
        const QChar character = text[index];
        // Braces inside a string must not change the depth. A backslash shields just the character
        // after it, so \" stays within the string, while in \\" the second backslash is the
        // shielded one and the quote ends the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == QLatin1Char('\\'))
                escaped = true;
            else if (character == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (character == QLatin1Char('"')) {
            inString = true;
        } else if (character == QLatin1Char('{')) {
            // The scan starts on an opening brace, so the depth is 1 after the first step and
            // cannot fall below zero before the function returns.
            ++depth;
        } else if (character == QLatin1Char('}') && --depth == 0) {
            // The slice takes in both outer braces. In ok {"a":"}"} done the start is 3 and the
            // matching brace is at 11, which gives 9 characters; the brace at 9 was skipped as
            // string content.
            QJsonParseError error;
            const QJsonDocument document =
                QJsonDocument::fromJson(text.mid(start, index - start + 1).toUtf8(), &error);
            if (error.error != QJsonParseError::NoError || !document.isObject())
                return std::nullopt;
            return document.object();
        }
    }
    // Reached when the text ends before the braces balance, as with an answer that was cut off.
    return std::nullopt;
}

std::optional<CustomProviderAdapterSpec> parseAdapterSpec(const QString& text) {
    const auto object = extractJSONObject(text);
    if (!object)
        return std::nullopt;
    const Lookup lookup(*object);
    if (lookup.hasNonInteractive()) {
        // Only an explicit false rejects the description. A missing "supported" or one that is not
        // a boolean lets parsing go on.
        const QJsonValue supported = lookup.nonInteractive()->value(QStringLiteral("supported"));
        if (supported.isBool() && !supported.toBool())
            return std::nullopt;
    }

    CustomProviderAdapterSpec spec;
    spec.commandSuffix = lookup.strings(QStringLiteral("commandSuffix"));
    spec.argumentTemplate = lookup.strings(QStringLiteral("argumentTemplate"));
    spec.outputFormat = wordValue(outputFormatWords, lookup.string(QStringLiteral("outputFormat")));
    spec.progressProtocol =
        wordValue(progressProtocolWords, lookup.string(QStringLiteral("progressProtocol")));
    // Also covers a protocol word the table does not know. An explicit "none" has a value and is
    // kept, so a codex output format with progress "none" stays without a progress stream.
    if (!spec.progressProtocol)
        spec.progressProtocol = followingOutputFormat(spec.outputFormat);
    spec.settingsCommands = lookup.settingsCommands();
    // Kept as the raw word because its mere presence marks the object as a description: an unknown
    // mode word passes the check below and is then replaced by the fallback.
    const auto modeWord = lookup.promptModeWord();

    // An object that says nothing of how to run the CLI is some other JSON the CLI happened to print.
    if (!lookup.hasNonInteractive() && !modeWord && spec.commandSuffix.isEmpty() &&
        spec.argumentTemplate.isEmpty() && !spec.outputFormat && !spec.progressProtocol &&
        spec.settingsCommands.isEmpty())
        return std::nullopt;

    // The fallback looks for the placeholder as a whole list element. ["-p", "{{prompt}}"] gives
    // printArg, whereas ["-p"] or an empty template gives printPositional.
    if (const auto mode = wordValue(promptModeWords, modeWord))
        spec.promptMode = *mode;
    else
        spec.promptMode = spec.argumentTemplate.contains(QStringLiteral("{{prompt}}"))
                              ? CustomProviderPreset::printArg
                              : CustomProviderPreset::printPositional;
    return spec;
}

} // namespace corvane
