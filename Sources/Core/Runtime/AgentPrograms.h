#pragma once

#include "Commands/ClaudeCapabilities.h"
#include "Vocabulary/AgentProvider.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

class SettingsStore;
struct ExecutableLookup;

// Finds the agents' command-line programs and asks the Claude CLI what it accepts. Lookups run on a
// thread of their own, each step with its own time limit, so a login shell with a slow start-up file
// holds up only the caller that asked, never polling or the window. The Claude answers are taken once
// and kept for the life of the process: a CLI upgraded meanwhile is seen after a restart. Used from the
// main thread.
class AgentPrograms {
public:
    explicit AgentPrograms(const SettingsStore& defaults);

    // Where the agent's program is, looked up anew: the configured path, `which`, the usual install
    // folders, then a login shell. Nothing for the local agent, which needs no program.
    QCoro::Task<std::optional<QString>> programPath(AgentProvider agent) const;
    // Whether the agent can run as far as its program goes; the local agent always can.
    QCoro::Task<bool> programFound(AgentProvider agent) const;

    QCoro::Task<ClaudeCapabilities> claudeCapabilities();
    QCoro::Task<QString> claudeVersion();

private:
    struct ClaudeAnswers {
        std::optional<ClaudeCapabilities> capabilities;
        std::optional<QString> version;
    };

    std::optional<ExecutableLookup> lookupFor(AgentProvider agent) const;

    const SettingsStore& m_defaults;
    std::shared_ptr<ClaudeAnswers> m_cache;
};

} // namespace corvane
