#pragma once

#include "Vocabulary/AgentProvider.h"

#include <QCoroTask>
#include <QUuid>
#include <optional>

namespace corvane {

// What the runtime needs of services that other areas supply. Each is given to the runtime (not owned)
// when its area joins; until then the runtime does without it.

// An agent executor or script runner that `/cancel` stops: the Codex connection, the other agents'
// processes, the interactive script runner.
class CancellableExecutor {
public:
    virtual ~CancellableExecutor() = default;
    virtual QCoro::Task<void> cancelAll() = 0;
};

// The custom CLI provider definitions, as far as the selection needs them.
class CustomProviderCatalog {
public:
    virtual ~CustomProviderCatalog() = default;
    // Reads the definitions again, off the main thread when they changed, and announces the change once
    // it lands.
    virtual void reload() = 0;
    // Whether the definitions were read at least once: a selection is judged only against a list read.
    virtual bool hasRead() const { return true; }
    virtual bool contains(const QUuid& id) const = 0;
    // The built-in agent a definition names, if it names one.
    virtual std::optional<AgentProvider> builtInAgent(const QUuid& id) const = 0;
    // The id of the built-in Codex definition, which a lost selection falls back to.
    virtual QUuid builtInCodexDefinitionID() const = 0;
};

} // namespace corvane
