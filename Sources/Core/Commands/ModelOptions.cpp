/*
 * Produces the list of models a picker offers. For Codex it reads a cache file again on each call,
 * decodes it, keeps the listed entries in sorted order, and turns to the built-in presets if any
 * of that yields nothing; for Claude it uses the presets alone, and the remaining providers get an
 * empty list. The current model is then placed in front if absent, and defaultModelID takes the
 * head of the same list or a fixed id. Between calls only the constant preset lists are kept.
 */
#include "Commands/ModelOptions.h"

#include "Platform/JsonDecoding.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace corvane {

namespace {

// One decoded cache entry. Visibility and priority serve only to filter and order the entries and
// are dropped when the options are built.
struct CachedModel {
    QString slug;
    QString displayName;
    QString visibility;
    qint64 priority = 0;
};

// Every entry must carry all four members with their types: one bad entry makes the cache unusable,
// so the presets stand in rather than a partial list.
std::optional<QList<CachedModel>> decodeCache(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // A missing key gives an undefined value, which is not an array, so it is refused by the same
    // test.
    const QJsonValue models = document.object().value(QLatin1String("models"));
    if (!models.isArray())
        return std::nullopt;
    QList<CachedModel> decoded;
    for (const QJsonValue& value : models.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const auto slug = json::decodeString(object.value(QLatin1String("slug")));
        const auto name = json::decodeString(object.value(QLatin1String("display_name")));
        const auto visibility = json::decodeString(object.value(QLatin1String("visibility")));
        const auto priority = json::decodeInteger(object.value(QLatin1String("priority")));
        if (!slug || !name || !visibility || !priority)
            return std::nullopt;
        decoded.append(CachedModel{*slug, *name, *visibility, *priority});
    }
    // An empty array decodes to an empty list rather than to a failure; loadCodexModelsCache turns
    // it away later, once it finds nothing listed.
    return decoded;
}

// Order matters here: without a usable cache, the first entry is what defaultModelID returns for
// Codex.
const QList<ProviderModelSelectionOption>& codexPresets() {
    static const QList<ProviderModelSelectionOption> presets{
        {QStringLiteral("gpt-5.5"), QStringLiteral("GPT-5.5")},
        {QStringLiteral("gpt-5.4"), QStringLiteral("GPT-5.4")},
        {QStringLiteral("gpt-5.4-mini"), QStringLiteral("GPT-5.4 mini")},
        {QStringLiteral("gpt-5.4-nano"), QStringLiteral("GPT-5.4 nano")},
        {QStringLiteral("gpt-5.3-codex-spark"), QStringLiteral("GPT-5.3 Codex Spark")},
        {QStringLiteral("gpt-5.3-codex"), QStringLiteral("GPT-5.3 Codex")},
    };
    return presets;
}

const QList<ProviderModelSelectionOption>& claudePresets() {
    static const QList<ProviderModelSelectionOption> presets{
        {QStringLiteral("sonnet"), QStringLiteral("Claude Sonnet (latest)")},
        {QStringLiteral("opus"), QStringLiteral("Claude Opus (latest)")},
        {QStringLiteral("haiku"), QStringLiteral("Claude Haiku (latest)")},
        {QStringLiteral("sonnet[1m]"), QStringLiteral("Claude Sonnet 1M")},
        {QStringLiteral("opusplan"), QStringLiteral("Claude Opus Plan")},
    };
    return presets;
}

QString fallbackModelID(ModelProvider provider) {
    // There is no default label, so a compiler that warns about switches can point out an
    // enumerator added later. The return below covers a value no case names.
    switch (provider) {
    case ModelProvider::codex:
        return QStringLiteral("gpt-5.5");
    case ModelProvider::claude:
        return QStringLiteral("claude-sonnet-4-20250514");
    case ModelProvider::antigravity:
        return QStringLiteral("default");
    case ModelProvider::litellm:
        return QStringLiteral("anthropic/claude-sonnet-4-20250514");
    case ModelProvider::ollama:
    case ModelProvider::localLLM:
        return QStringLiteral("qwen2.5-coder");
    }
    return QStringLiteral("default");
}

} // namespace

std::optional<QList<ProviderModelSelectionOption>> loadCodexModelsCache(const QString& baseDirectory) {
    const QString base = baseDirectory.isEmpty() ? QDir::homePath() : baseDirectory;
    QFile file(QDir(base).filePath(QStringLiteral(".codex/models_cache.json")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    auto models = decodeCache(file.readAll());
    if (!models)
        return std::nullopt;
    QList<CachedModel> listed;
    std::copy_if(models->begin(), models->end(), std::back_inserter(listed),
                 [](const CachedModel& model) { return model.visibility == QLatin1String("list"); });
    // Lower priority numbers come first and the slug breaks ties: b with 2, z with 1 and a with 2
    // come out as z, a, b.
    std::stable_sort(listed.begin(), listed.end(), [](const CachedModel& a, const CachedModel& b) {
        if (a.priority != b.priority)
            return a.priority < b.priority;
        return a.slug < b.slug;
    });
    // Having nothing to list counts as having no cache, so the caller falls back to the presets
    // instead of showing an empty picker.
    if (listed.isEmpty())
        return std::nullopt;
    QList<ProviderModelSelectionOption> options;
    for (const CachedModel& model : listed)
        options.append({model.slug, model.displayName});
    return options;
}

QList<ProviderModelSelectionOption> modelSelectionOptions(ModelProvider provider, const QString& currentModel,
                                                          const QString& baseDirectory) {
    QList<ProviderModelSelectionOption> options;
    switch (provider) {
    case ModelProvider::claude:
        options = claudePresets();
        break;
    case ModelProvider::codex:
        options = loadCodexModelsCache(baseDirectory).value_or(codexPresets());
        break;
    // Leaves before the current model is looked at, so these providers get an empty list even when
    // a model is set.
    default:
        return {};
    }
    const QString current = currentModel.trimmed();
    if (current.isEmpty())
        return options;
    // Case is ignored, so a current "GPT-5.5" matches the listed "gpt-5.5" and is not offered
    // twice; the listed spelling stays.
    const bool listed = std::any_of(options.begin(), options.end(), [&](const auto& option) {
        return option.modelID.compare(current, Qt::CaseInsensitive) == 0;
    });
    if (!listed)
        options.prepend({current, current});
    return options;
}

QString defaultModelID(ModelProvider provider) {
    // An empty current model keeps the user's own choice from being prepended and returned as the
    // default. Claude gives "sonnet"; Ollama has no options and gives "qwen2.5-coder".
    const auto options = modelSelectionOptions(provider, QString());
    return options.isEmpty() ? fallbackModelID(provider) : options.first().modelID;
}

} // namespace corvane
