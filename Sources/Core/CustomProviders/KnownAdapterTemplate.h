#pragma once

#include "CustomProviders/AgentSettingsCommandSpec.h"
#include "CustomProviders/CustomProviderModes.h"
#include "Vocabulary/AgentProvider.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace corvane {

// A CLI known in advance: how to recognise its command line (and its help text while probing), how it
// takes a prompt and prints its progress, and which tokens its command needs for a run without a
// terminal. Matchers are compared with lower-cased texts, so only lower-case matchers can match.
struct KnownAdapterTemplate {
    struct RequiredSuffixGroup {
        QStringList tokens;
        // Any one of these in the command means the group is already there.
        QStringList satisfiedBy;

        bool operator==(const RequiredSuffixGroup&) const = default;
    };

    // Makes the template one of the provider list's built-in entries.
    struct BuiltInProvider {
        QUuid id;
        QString name;
        QString command;
        AgentProvider agent = AgentProvider::codex;

        bool operator==(const BuiltInProvider&) const = default;
    };

    QString id;
    QStringList commandMatchers;
    qint64 displayOrder = 0;
    QStringList probeCommandMatchers;
    QStringList probeHelpMatchers;
    CustomProviderPreset promptMode = CustomProviderPreset::printPositional;
    QStringList argumentTemplate;
    std::optional<CustomProviderOutputFormat> outputFormat;
    std::optional<CustomProviderProgressProtocol> progressProtocol;
    QList<AgentSettingsCommandSpec> settingsCommands;
    QList<RequiredSuffixGroup> requiredSuffixGroups;
    std::optional<QString> separatorToken;
    QStringList separatorCommandMatchers;
    std::optional<BuiltInProvider> builtInProvider;

    bool operator==(const KnownAdapterTemplate&) const = default;

    // Strict: a missing required member, a wrong type or an unknown raw value fails the whole template.
    static std::optional<KnownAdapterTemplate> fromJson(const QJsonObject& object);

    // The tokens the command still lacks, unquoted, behind the separator token where the command needs
    // one and does not hold it yet.
    QStringList missingSuffixTokens(const QString& command) const;
    bool matchesCommand(const QString& lowerCommand) const;
    // A command match confirmed by the command's probe matchers, the help text, or a suffix already there.
    bool matchesProbe(const QString& lowerCommand, const QString& lowerHelpText) const;
};

} // namespace corvane
