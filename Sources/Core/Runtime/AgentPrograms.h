#pragma once

#include "Claude/ClaudeProbes.h"
#include "Vocabulary/AgentProvider.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

class SettingsStore;

// Finds the agents' command-line programs and asks the Claude CLI what it accepts (through the Claude
// area's probes: the choices are asked once, the version until one is found; a CLI upgraded meanwhile is
// seen after a restart). Main thread only.
class AgentPrograms {
public:
    explicit AgentPrograms(const SettingsStore& defaults);

    // The configured path, `which`, the usual install folders, then a login shell; the local agent needs
    // no program. Blocks while the lookups run, each with a time limit.
    bool programFound(AgentProvider agent) const;
    std::optional<QString> claudeExecutablePath() const;

    QCoro::Task<ClaudeCapabilities> claudeCapabilities();
    QCoro::Task<QString> claudeVersion();

private:
    const SettingsStore& m_defaults;
    ClaudeProbes m_claudeProbes;
};

} // namespace corvane
