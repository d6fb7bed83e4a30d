/*
 * Turns the text a user types into a checked catalog entry, or into an error with a message to
 * show. Text is cut into trimmed lines, lines into key and value pairs, and the pairs are looked
 * up under several accepted spellings. parse needs both endpoint and model, while parsePreset
 * fills gaps from a preset and also takes a bare line as the model. Both end in checked(), which
 * refuses a key that would travel over plain http to another machine. Nothing is stored here; the
 * caller gets the entry.
 */
#include "Endpoints/LocalModelConfig.h"

#include "Endpoints/OpenAICompatibleExecutor.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUuid>

namespace corvane {

namespace LocalModelConfig {

namespace {

// Spellings are lower case because keyValue lowers the typed key before any lookup. Their order is
// the precedence in firstOf: "endpoint" beats "url" when both are typed.
const QStringList endpointKeys{QStringLiteral("endpoint"), QStringLiteral("endpointurl"),
                               QStringLiteral("url")};
const QStringList modelKeys{QStringLiteral("model"), QStringLiteral("modelid")};
const QStringList nameKeys{QStringLiteral("displayname"), QStringLiteral("name")};
const QStringList languageKeys{QStringLiteral("languages"), QStringLiteral("language")};
const QString keyKey = QStringLiteral("apikey");
const QString summaryKey = QStringLiteral("summary");

// Lets parsePreset tell a setting from a model name that holds a colon: "qwen2.5:32b" splits into
// the key "qwen2.5", which is not listed here, so the whole line is taken as the model.
bool isRecognised(const QString& key) {
    return endpointKeys.contains(key) || modelKeys.contains(key) || nameKeys.contains(key) ||
           languageKeys.contains(key) || key == keyKey || key == summaryKey;
}

struct KeyValue {
    QString key; // lower case
    QString value;
};

// A line splits at whichever of ":" and "=" comes first, so "endpoint = http://host:1/v1" keeps its
// address whole and "model: qwen2.5:32b" its tag. Text on one side only makes it a plain line.
std::optional<KeyValue> keyValue(const QString& line) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    const qsizetype at = colon < 0 ? equals : (equals < 0 ? colon : std::min(colon, equals));
    if (at < 0)
        return std::nullopt;
    const QString key = line.left(at).trimmed();
    const QString rawValue = line.mid(at + 1);
    // Lines arrive trimmed, so "summary: " with nothing after it ends at its colon and gives no
    // pair; parse then falls back to the default summary. It also means that a value in a pair is
    // not blank.
    if (key.isEmpty() || rawValue.isEmpty())
        return std::nullopt;
    return KeyValue{key.toLower(), rawValue.trimmed()};
}

QStringList meaningfulLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return that Windows line endings leave after the
        // split.
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    return lines;
}

// The order of `keys` decides which value is taken, not the order of the typed lines.
std::optional<QString> firstOf(const QHash<QString, QString>& values, const QStringList& keys) {
    for (const QString& key : keys)
        if (const auto found = values.constFind(key); found != values.cend())
            return *found;
    return std::nullopt;
}

// A missing or blank key becomes nullopt, so keyExposure can test for presence alone.
std::optional<QString> trimmedKey(const QHash<QString, QString>& values) {
    const QString key = values.value(keyKey).trimmed();
    return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

bool isHTTPURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A key is only registered where it will not cross the network in clear text.
std::optional<LocalModelConfigError> keyExposure(const LocalLLMModelCatalogEntry& entry) {
    const QUrl url(entry.endpointURL);
    // Three cases pass: no key, a scheme other than http (isHTTPURL has by then left only https),
    // and a loopback host. A key with an http endpoint on another machine is refused, though the
    // same endpoint without a key is accepted.
    if (!entry.apiKey || url.scheme().toLower() != QLatin1String("http") || isLoopbackHost(url))
        return std::nullopt;
    return LocalModelConfigError{
        LocalModelConfigError::Code::keyOverPlainHTTP,
        QStringLiteral("apiKey is only sent over https, or over http to this machine "
                       "(localhost, 127.0.0.1); use an https endpoint or leave the "
                       "key out.")};
}

// The last step of both parsers, so a rule that must hold for typed and preset registrations alike
// belongs here.
std::expected<LocalLLMModelCatalogEntry, LocalModelConfigError> checked(LocalLLMModelCatalogEntry entry) {
    if (auto exposure = keyExposure(entry))
        return std::unexpected(*exposure);
    return entry;
}

} // namespace

std::expected<LocalLLMModelCatalogEntry, LocalModelConfigError> parse(const QString& text) {
    QHash<QString, QString> values;
    // A key typed twice keeps its last value. Lines that give no pair, and pairs with unknown
    // keys, have no effect on the result.
    for (const QString& line : meaningfulLines(text))
        if (const auto pair = keyValue(line))
            values.insert(pair->key, pair->value);
    const QString endpoint = firstOf(values, endpointKeys).value_or(QString()).trimmed();
    // Checked before the model, so text lacking both reports the endpoint first.
    if (!isHTTPURL(endpoint))
        return std::unexpected(LocalModelConfigError{
            LocalModelConfigError::Code::endpoint,
            QStringLiteral("endpoint must be an http(s) URL (e.g. http://localhost:11434/v1).")});
    const QString model = firstOf(values, modelKeys).value_or(QString()).trimmed();
    if (model.isEmpty())
        return std::unexpected(
            LocalModelConfigError{LocalModelConfigError::Code::model,
                                  QStringLiteral("model is required (e.g. qwen2.5:32b for Ollama).")});
    // The id comes from the model alone: "qwen2.5:32b" gives "qwen2-5-32b". Typing the same model
    // again yields the same id, whatever the endpoint.
    return checked({entrySlug(model), firstOf(values, nameKeys).value_or(model), model,
                    values.value(summaryKey, QStringLiteral("User configured model")), endpoint,
                    trimmedKey(values), parseLanguages(firstOf(values, languageKeys))});
}

std::expected<LocalLLMModelCatalogEntry, LocalModelConfigError> parsePreset(const QString& text,
                                                                            const LocalLLMPreset& preset) {
    QHash<QString, QString> values;
    std::optional<QString> model;
    for (const QString& line : meaningfulLines(text)) {
        // A recognised pair is a setting, and a typed "model:" replaces a model found earlier. Any
        // other line, split or not, becomes the model if none is known yet and is ignored
        // otherwise. So "qwen2.5:32b" followed by "summary: fast" gives that model and that
        // summary.
        if (const auto pair = keyValue(line); pair && isRecognised(pair->key)) {
            if (modelKeys.contains(pair->key))
                model = pair->value;
            else
                values.insert(pair->key, pair->value);
        } else if (!model) {
            model = line;
        }
    }
    const QString modelName = model.value_or(QString()).trimmed();
    if (modelName.isEmpty())
        return std::unexpected(LocalModelConfigError{LocalModelConfigError::Code::model,
                                                     QStringLiteral("model is required (e.g. ") +
                                                         preset.modelHint + QStringLiteral(").")});
    // A typed endpoint overrides the preset's, and either one goes through the same URL check.
    const QString endpoint = firstOf(values, endpointKeys).value_or(preset.endpointURL).trimmed();
    if (!isHTTPURL(endpoint))
        return std::unexpected(LocalModelConfigError{LocalModelConfigError::Code::endpoint,
                                                     QStringLiteral("endpoint must be an http(s) URL.")});
    // The preset id in front keeps these ids apart from those of parse: "qwen2.5:32b" under
    // "ollama" becomes "ollama-qwen2-5-32b".
    return checked({entrySlug(preset.id + QLatin1Char('-') + modelName),
                    firstOf(values, nameKeys).value_or(preset.displayName + QStringLiteral(": ") + modelName),
                    modelName, values.value(summaryKey, preset.displayName + QStringLiteral(" endpoint")),
                    endpoint, trimmedKey(values), parseLanguages(firstOf(values, languageKeys))});
}

// The keys named here must stay among the spellings listed at the top, or parse would ignore what
// the user was told to type.
QString configInstructions() {
    return QStringList{
        QStringLiteral("Send local model config."),
        QString(),
        QStringLiteral("Corvane talks to local LLMs over an OpenAI-compatible HTTP endpoint"),
        QStringLiteral("(Ollama, LM Studio, llama-server, vLLM, LiteLLM router, ...)."),
        QStringLiteral("Bring the backend up separately, then point us at it."),
        QString(),
        QStringLiteral("Required:"),
        QStringLiteral("endpoint: http://localhost:11434/v1"),
        QStringLiteral("model: qwen2.5:32b"),
        QString(),
        QStringLiteral("Optional:"),
        QStringLiteral("displayName: My model"),
        QStringLiteral("apiKey: sk-... (leave blank for backends that don't need auth)"),
        QStringLiteral("summary: short note"),
        QStringLiteral("languages: English, Korean (comma-separated languages this model can reason in; "
                       "defaults to English)")}
        .join(QLatin1Char('\n'));
}

QString presetInstructions(const LocalLLMPreset& preset) {
    return QStringList{
        QStringLiteral("Register a ") + preset.displayName + QStringLiteral(" endpoint."),
        QStringLiteral("Endpoint will default to: ") + preset.endpointURL,
        QString(),
        QStringLiteral("Send the model name on the first line, e.g. `") + preset.modelHint +
            QStringLiteral("`."),
        preset.requiresAPIKey
            ? QStringLiteral("Add `apiKey: <token>` on the next line.")
            : QStringLiteral("Optional second line: `apiKey: <token>` if your backend needs auth."),
        QStringLiteral(
            "Optional extras (one per line): displayName, summary, languages, endpoint (override).")}
        .join(QLatin1Char('\n'));
}

QString entrySlug(const QString& text) {
    QString slug;
    // Walks whole code points, because a letter outside the basic plane is two UTF-16 units,
    // neither of which would count as a letter alone.
    for (const char32_t codePoint : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(codePoint))
            slug += QString::fromUcs4(&codePoint, 1);
        else if (!slug.endsWith(QLatin1Char('-')))
            slug += QLatin1Char('-');
    }
    // The loop above can leave a "-" at either end: "(Foo)" becomes "-foo-" and is cut here to
    // "foo".
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    // Text made up of symbols alone leaves nothing, and a fixed fallback would make such entries
    // share one id and replace each other.
    return slug.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() : slug;
}

QStringList parseLanguages(const std::optional<QString>& value) {
    const QString text = value.value_or(QString()).trimmed();
    QStringList languages;
    QSet<QString> seen;
    static const QRegularExpression separators(QStringLiteral("[,|/]"));
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        const QString language = piece.trimmed();
        // Compared in lower case but stored as typed: "English, korean / KOREAN" gives "English"
        // and "korean". Pieces of spaces alone are skipped here, since SkipEmptyParts drops only
        // pieces with no characters.
        if (language.isEmpty() || seen.contains(language.toLower()))
            continue;
        seen.insert(language.toLower());
        languages.append(language);
    }
    return languages.isEmpty() ? QStringList{QStringLiteral("English")} : languages;
}

QString joinSections(const QString& first, const QString& second) {
    const QString head = first.trimmed();
    const QString tail = second.trimmed();
    // With both texts empty this returns the empty head, so no stray blank lines appear.
    if (tail.isEmpty())
        return head;
    if (head.isEmpty())
        return tail;
    return head + QStringLiteral("\n\n") + tail;
}

} // namespace LocalModelConfig

} // namespace corvane
