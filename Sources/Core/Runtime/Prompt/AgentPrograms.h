#pragma once

#include "Claude/ClaudeProbes.h"
#include "Commands/CommandServiceBindings.h"
#include "Vocabulary/AgentProvider.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace corvane {

class SettingsStore;
struct ExecutableLookup;

// Finds the agents' command-line programs and asks the Claude CLI what it accepts (through the Claude area's
// probes). Lookups run on a thread of their own, each step with its own time limit, so a login shell with a
// slow start-up file holds up only the caller that asked, never polling or the window. The Claude CLI's
// choices are asked once, its version until one is found: a CLI upgraded meanwhile is seen after a restart.
// Used from the main thread.
class AgentPrograms : public AgentProgramService {
public:
    explicit AgentPrograms(const SettingsStore& defaults);

    // Where the agent's program is, looked up anew: the configured path, `which`, the usual install
    // folders, then a login shell. Nothing for the local agent, which needs no program.
    QCoro::Task<std::optional<QString>> programPath(AgentProvider agent) const override;
    // Whether the agent can run as far as its program goes; the local agent always can.
    QCoro::Task<bool> programFound(AgentProvider agent) const override;

    QCoro::Task<ClaudeCapabilities> claudeCapabilities() override;
    QCoro::Task<QString> claudeVersion() override;

private:
    std::optional<ExecutableLookup> lookupFor(AgentProvider agent) const;

    const SettingsStore& m_defaults;
    ClaudeProbes m_claudeProbes;
};

} // namespace corvane
