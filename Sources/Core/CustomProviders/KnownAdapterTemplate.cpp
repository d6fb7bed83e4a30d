/*
 * Decodes one adapter template from JSON and tests command lines against it. Decoding is all or
 * nothing: the group and built-in decoders hand nullopt up to `fromJson`, which then drops the
 * whole template. Matching is plain substring search, so the two match methods rely on the caller
 * to lower-case the texts, while `missingSuffixTokens` takes the command as typed and lowers its
 * own copy. The same `satisfiedBy` lists serve twice: to confirm a probe and to decide which
 * tokens a command still needs.
 */
#include "CustomProviders/KnownAdapterTemplate.h"

#include "CustomProviders/CustomProviderJson.h"

namespace corvane {

namespace {

// An empty list matches nothing, while an empty string among the needles matches every text.
bool containsAny(const QString& text, const QStringList& needles) {
    for (const QString& needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

// Both lists must be present, but either may be empty: with an empty `satisfiedBy` the group never
// counts as present, so its tokens are added to every command.
std::optional<KnownAdapterTemplate::RequiredSuffixGroup> decodeGroup(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    KnownAdapterTemplate::RequiredSuffixGroup group;
    if (!json::readRequired(object, QLatin1String("tokens"), customProviderJson::decodeStringList,
                            group.tokens) ||
        !json::readRequired(object, QLatin1String("satisfiedBy"), customProviderJson::decodeStringList,
                            group.satisfiedBy))
        return std::nullopt;
    return group;
}

std::optional<KnownAdapterTemplate::BuiltInProvider> decodeBuiltIn(const QJsonValue& value) {
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    KnownAdapterTemplate::BuiltInProvider provider;
    QString id;
    QString agent;
    if (!json::readText(object, QLatin1String("id"), id) ||
        !json::readText(object, QLatin1String("name"), provider.name) ||
        !json::readText(object, QLatin1String("command"), provider.command) ||
        !json::readText(object, QLatin1String("agent"), agent))
        return std::nullopt;
    provider.id = QUuid::fromString(id);
    const auto parsedAgent = parseAgentProvider(agent);
    // `QUuid::fromString` gives a null id for malformed text, so this one test refuses both a
    // malformed id and an all-zero one.
    if (provider.id.isNull() || !parsedAgent)
        return std::nullopt;
    provider.agent = *parsedAgent;
    return provider;
}

} // namespace

std::optional<KnownAdapterTemplate> KnownAdapterTemplate::fromJson(const QJsonObject& object) {
    using namespace customProviderJson;
    KnownAdapterTemplate t;
    const auto decodeCommands = [](const QJsonValue& value) {
        return json::decodeList<AgentSettingsCommandSpec>(value, [](const QJsonValue& element) {
            return json::decodeObject<AgentSettingsCommandSpec>(element);
        });
    };
    const auto decodeGroups = [](const QJsonValue& value) {
        return json::decodeList<RequiredSuffixGroup>(value, decodeGroup);
    };
    // The chain stops at the first member that fails; `t` is then only partly filled and is
    // discarded, so no caller sees half a template.
    if (!json::readText(object, QLatin1String("id"), t.id) ||
        !json::readRequired(object, QLatin1String("commandMatchers"), decodeStringList, t.commandMatchers) ||
        !json::readInt64(object, QLatin1String("displayOrder"), t.displayOrder) ||
        !json::readRequired(object, QLatin1String("probeCommandMatchers"), decodeStringList,
                            t.probeCommandMatchers) ||
        !json::readRequired(object, QLatin1String("probeHelpMatchers"), decodeStringList,
                            t.probeHelpMatchers) ||
        !json::readRequired(object, QLatin1String("promptMode"), decodePreset, t.promptMode) ||
        !json::readRequired(object, QLatin1String("argumentTemplate"), decodeStringList,
                            t.argumentTemplate) ||
        !json::readOptional(object, QLatin1String("outputFormat"), decodeOutputFormat, t.outputFormat) ||
        !json::readOptional(object, QLatin1String("progressProtocol"), decodeProgressProtocol,
                            t.progressProtocol) ||
        !json::readRequired(object, QLatin1String("settingsCommands"), decodeCommands, t.settingsCommands) ||
        !json::readRequired(object, QLatin1String("requiredSuffixGroups"), decodeGroups,
                            t.requiredSuffixGroups) ||
        !json::readOptionalText(object, QLatin1String("separatorToken"), t.separatorToken) ||
        !json::readRequired(object, QLatin1String("separatorCommandMatchers"), decodeStringList,
                            t.separatorCommandMatchers) ||
        !json::readOptional(object, QLatin1String("builtInProvider"), decodeBuiltIn, t.builtInProvider))
        return std::nullopt;
    return t;
}

bool KnownAdapterTemplate::matchesCommand(const QString& lowerCommand) const {
    return containsAny(lowerCommand, commandMatchers);
}

bool KnownAdapterTemplate::matchesProbe(const QString& lowerCommand, const QString& lowerHelpText) const {
    if (!matchesCommand(lowerCommand))
        return false;
    if (containsAny(lowerCommand, probeCommandMatchers) || containsAny(lowerHelpText, probeHelpMatchers))
        return true;
    // One satisfied group is enough to confirm the command here, whereas `missingSuffixTokens`
    // judges each group by itself.
    for (const RequiredSuffixGroup& group : requiredSuffixGroups)
        if (containsAny(lowerCommand, group.satisfiedBy))
            return true;
    return false;
}

// With groups {tokens "--a" "1", satisfied by "--a"} and {tokens "--b", satisfied by "--b"}, the
// command "tool --b" yields "--a" "1". Tokens keep the order of the groups.
QStringList KnownAdapterTemplate::missingSuffixTokens(const QString& command) const {
    const QString lower = command.toLower();
    QStringList tokens;
    for (const RequiredSuffixGroup& group : requiredSuffixGroups)
        if (!containsAny(lower, group.satisfiedBy))
            tokens += group.tokens;
    // Returning here keeps the separator from being added when no token would follow it.
    if (tokens.isEmpty())
        return tokens;
    // The spaces on both sides make the separator count only as a word of its own: with "--" as
    // separator, "tool --flag" does not hold it yet, but "tool -- run" does. It goes in front
    // because the missing tokens belong behind it.
    if (separatorToken && containsAny(lower, separatorCommandMatchers) &&
        !lower.contains(QLatin1Char(' ') + *separatorToken + QLatin1Char(' ')))
        tokens.prepend(*separatorToken);
    return tokens;
}

} // namespace corvane
