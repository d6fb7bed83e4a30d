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

} // namespace corvane
