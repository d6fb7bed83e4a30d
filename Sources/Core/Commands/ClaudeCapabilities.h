#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// The values the installed Claude CLI accepts for its effort and permission-mode options; a list is empty
// when the CLI or the option is missing.
struct ClaudeCapabilities {
    QStringList effortChoices;
    QStringList permissionModeChoices;

    bool operator==(const ClaudeCapabilities&) const = default;
};

// Reads the choices listed in parentheses after "--effort" and "--permission-mode" in the CLI's help.
ClaudeCapabilities claudeCapabilitiesFromHelp(const QString& helpText);

// The first version number in what the CLI prints for "--version"; empty when there is none.
QString claudeVersionFromOutput(const QString& output);

} // namespace corvane
