/*
 * Converts an adapter spec to and from its stored JSON form. Reading is all or nothing: each
 * member goes through a decoder for its type, and a failed one yields no spec. Writing uses the
 * same member names, so both directions have to change together.
 */
#include "CustomProviders/CustomProviderAdapterSpec.h"

#include "CustomProviders/CustomProviderJson.h"

namespace corvane {

std::optional<CustomProviderAdapterSpec> CustomProviderAdapterSpec::fromJson(const QJsonObject& object) {
    using namespace customProviderJson;
    CustomProviderAdapterSpec spec;
    const auto decodeCommand = [](const QJsonValue& value) {
        return json::decodeObject<AgentSettingsCommandSpec>(value);
    };
    const auto decodeCommands = [&](const QJsonValue& value) {
        return json::decodeList<AgentSettingsCommandSpec>(value, decodeCommand);
    };
    // The spec holds a plain list, but an optional read needs a target that can stay unset, so the
    // commands land here first and become an empty list when absent.
    std::optional<QList<AgentSettingsCommandSpec>> commands;
    // Evaluation stops at the first member that fails, and the partly filled spec is not returned.
    if (!json::readRequired(object, QLatin1String("commandSuffix"), decodeStringList, spec.commandSuffix) ||
        !json::readRequired(object, QLatin1String("promptMode"), decodePreset, spec.promptMode) ||
        !json::readRequired(object, QLatin1String("argumentTemplate"), decodeStringList,
                            spec.argumentTemplate) ||
        !json::readOptional(object, QLatin1String("outputFormat"), decodeOutputFormat, spec.outputFormat) ||
        !json::readOptional(object, QLatin1String("progressProtocol"), decodeProgressProtocol,
                            spec.progressProtocol) ||
        !json::readOptional(object, QLatin1String("settingsCommands"), decodeCommands, commands))
        return std::nullopt;
    spec.settingsCommands = commands.value_or(QList<AgentSettingsCommandSpec>{});
    return spec;
}

QJsonObject CustomProviderAdapterSpec::toJson() const {
    QJsonObject object{
        {QStringLiteral("commandSuffix"), QJsonArray::fromStringList(commandSuffix)},
        {QStringLiteral("promptMode"), toString(promptMode)},
        {QStringLiteral("argumentTemplate"), QJsonArray::fromStringList(argumentTemplate)},
        {QStringLiteral("settingsCommands"), customProviderJson::encodeRecords(settingsCommands)}};
    // The two optional modes are written only when set, while an empty settings list is still
    // written as an array.
    if (outputFormat)
        object.insert(QStringLiteral("outputFormat"), toString(*outputFormat));
    if (progressProtocol)
        object.insert(QStringLiteral("progressProtocol"), toString(*progressProtocol));
    return object;
}

} // namespace corvane
