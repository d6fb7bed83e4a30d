/*
 * Holds the rules of a registered provider: the name shown for it, whether it runs through the
 * custom executor, which progress stream to expect, and its JSON form. The progress hint combines
 * the adapter spec of the last probe with the command text, in that order of preference. Records
 * are read and written singly by fromJson and toJson, and the list functions apply the same format
 * to whole arrays.
 */
#include "CustomProviders/CustomProviderDefinition.h"

#include "CustomProviders/CustomProviderCommandLine.h"
#include "CustomProviders/CustomProviderJson.h"

namespace corvane {

namespace {

// A value that is not a string is refused before parsing, since toString would turn it into an
// empty text.
std::optional<AgentProvider> decodeAgent(const QJsonValue& value) {
    return value.isString() ? parseAgentProvider(value.toString()) : std::nullopt;
}

} // namespace

// QUuid prints lower-case hex digits; upper-casing gives the ID one fixed spelling, which matters
// wherever it is compared as text.
QString customProviderIDText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A built-in agent's display name takes precedence over the name stored in the definition. A blank
// stored name falls back to the selected agent, so whitespace is never shown as a name.
QString runningAgentName(AgentProvider selectedAgent,
                         const std::optional<CustomProviderDefinition>& selected) {
    if (!selected)
        return displayName(selectedAgent);
    if (selected->builtInAgent)
        return displayName(*selected->builtInAgent);
    const QString name = selected->name.trimmed();
    return name.isEmpty() ? displayName(selectedAgent) : name;
}

// An unset builtInAgent differs from both values, so a provider without a built-in agent uses the
// custom executor, as does one tied to an agent other than these two.
bool CustomProviderDefinition::usesCustomExecutor() const {
    return builtInAgent != AgentProvider::codex && builtInAgent != AgentProvider::claude;
}

std::optional<CustomProviderProgressProtocol> CustomProviderDefinition::progressProtocolHint() const {
    using Protocol = CustomProviderProgressProtocol;
    if (lastProbe && lastProbe->adapterSpec) {
        const CustomProviderAdapterSpec& spec = *lastProbe->adapterSpec;
        // A provider that declared no progress stream is taken at its word, whatever its command says.
        if (spec.progressProtocol)
            return *spec.progressProtocol == Protocol::none ? std::nullopt : spec.progressProtocol;
        // Comparing an unset format with a value is simply false. A spec with no protocol and a
        // plain text format therefore passes both tests, and the command's name decides below.
        if (spec.outputFormat == CustomProviderOutputFormat::codexJSONL)
            return Protocol::codexJSONL;
        if (spec.outputFormat == CustomProviderOutputFormat::claudeJSONL)
            return Protocol::claudeJSONL;
    }
    // Codex is tested first, so a command that names both programs is read as Codex.
    if (commandNamesProgram(command, QLatin1String("codex")))
        return Protocol::codexJSONL;
    if (commandNamesProgram(command, QLatin1String("claude")))
        return Protocol::claudeJSONL;
    return std::nullopt;
}

std::optional<CustomProviderDefinition> CustomProviderDefinition::fromJson(const QJsonObject& object) {
    using namespace customProviderJson;
    CustomProviderDefinition definition;
    // Any failing member rejects the whole definition; reading stops there and nothing partly
    // filled gets out.
    if (!json::readRequired(object, QLatin1String("id"), json::decodeUuid, definition.id) ||
        !json::readText(object, QLatin1String("name"), definition.name) ||
        !json::readText(object, QLatin1String("command"), definition.command) ||
        !json::readOptional(object, QLatin1String("builtInAgent"), decodeAgent, definition.builtInAgent) ||
        !json::readOptional(object, QLatin1String("detectedPreset"), decodePreset,
                            definition.detectedPreset) ||
        !json::readRequired(object, QLatin1String("argumentTemplate"), decodeStringList,
                            definition.argumentTemplate) ||
        !json::readOptional(object, QLatin1String("lastProbe"), json::decodeObject<CustomProviderProbeResult>,
                            definition.lastProbe) ||
        !json::readRequired(object, QLatin1String("createdAt"), decodeDate, definition.createdAt) ||
        !json::readRequired(object, QLatin1String("updatedAt"), decodeDate, definition.updatedAt))
        return std::nullopt;
    return definition;
}

QJsonObject CustomProviderDefinition::toJson() const {
    using namespace customProviderJson;
    QJsonObject object{{QStringLiteral("id"), customProviderIDText(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("command"), command},
                       {QStringLiteral("argumentTemplate"), QJsonArray::fromStringList(argumentTemplate)},
                       {QStringLiteral("createdAt"), encodeDate(createdAt)},
                       {QStringLiteral("updatedAt"), encodeDate(updatedAt)}};
    // Unset optionals are left out of the object, matching the members that fromJson reads as
    // optional.
    if (builtInAgent)
        object.insert(QStringLiteral("builtInAgent"), toString(*builtInAgent));
    if (detectedPreset)
        object.insert(QStringLiteral("detectedPreset"), toString(*detectedPreset));
    if (lastProbe)
        object.insert(QStringLiteral("lastProbe"), lastProbe->toJson());
    return object;
}

QList<CustomProviderDefinition> CustomProviderDefinition::listFromJson(const QJsonArray& array) {
    QList<CustomProviderDefinition> definitions;
    // An element that does not decode is skipped, so one bad record does not cost the others. The
    // result keeps the array's order but can be shorter than it, and positions in the two need not
    // agree.
    for (const QJsonValue& element : array)
        if (auto definition = json::decodeObject<CustomProviderDefinition>(element))
            definitions.append(std::move(*definition));
    return definitions;
}

QJsonArray CustomProviderDefinition::listToJson(const QList<CustomProviderDefinition>& definitions) {
    return customProviderJson::encodeRecords(definitions);
}

} // namespace corvane
