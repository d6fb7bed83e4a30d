/*
 * Finds the command-line program of each agent and answers questions about the installed Claude
 * one. Settings become an ExecutableLookup on the calling thread, and the search then runs in the
 * background on a copy of it. The capability and version questions go to the Claude probes, which
 * get the configured path through a callback.
 */
#include "Runtime/Prompt/AgentPrograms.h"

#include "Claude/ClaudeLaunch.h"
#include "Claude/ClaudeSettings.h"
#include "Codex/CodexExecutableLookup.h"
#include "Codex/CodexSettings.h"
#include "Process/BackgroundCall.h"
#include "Process/ExecutableLookup.h"

#include <chrono>

namespace corvane {

namespace {

ExecutableLookup claudeLookup(const QString& configuredValue) {
    return {configuredValue, {QStringLiteral("claude")}, knownClaudeExecutableCandidates()};
}

// Not a coroutine: the lookup goes into the worker's closure as a copy made here.
QCoro::Task<std::optional<QString>> findInBackground(const ExecutableLookup& lookup) {
    return runInBackground([lookup] { return findExecutable(lookup); });
}

} // namespace

AgentPrograms::AgentPrograms(const SettingsStore& defaults)
    : m_defaults(defaults),
      m_claudeProbes([&defaults] { return ClaudeSettings::executablePath.read(defaults); }) {}

// Settings and the environment are read here, on the caller's thread; only the lookup itself moves.
std::optional<ExecutableLookup> AgentPrograms::lookupFor(AgentProvider agent) const {
    switch (agent) {
    case AgentProvider::codex:
        return ExecutableLookup{CodexSettings::executablePath.read(m_defaults),
                                {QStringLiteral("codex")},
                                knownCodexExecutableCandidates()};
    case AgentProvider::claude:
        return claudeLookup(ClaudeSettings::executablePath.read(m_defaults));
    case AgentProvider::antigravity:
        // No setting is read for this agent, so its configured value is empty and only the names
        // and known places are left.
        return ExecutableLookup{
            {},
            {QStringLiteral("agy"), QStringLiteral("antigravity")},
            {QStringLiteral("/opt/homebrew/bin/agy"), QStringLiteral("/usr/local/bin/agy"),
             QStringLiteral("/opt/homebrew/bin/antigravity"), QStringLiteral("/usr/local/bin/antigravity")}};
    // A local model has no program to look for, which the callers see as no lookup.
    case AgentProvider::localLLM:
        break;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AgentPrograms::programPath(AgentProvider agent) const {
    if (const auto lookup = lookupFor(agent))
        return findInBackground(*lookup);
    // This function is not a coroutine, so the empty answer needs a small one of its own; it
    // captures nothing and so does not depend on the lambda outliving the call.
    return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
}

// Reads what it needs of this object before the first suspension only.
QCoro::Task<bool> AgentPrograms::programFound(AgentProvider agent) const {
    const auto lookup = lookupFor(agent);
    // Nothing to look for counts as found: for localLLM this gives true, while programPath gives
    // no path.
    if (!lookup)
        co_return true;
    const auto path = co_await findInBackground(*lookup);
    co_return path.has_value();
}

QCoro::Task<ClaudeCapabilities> AgentPrograms::claudeCapabilities() {
    return m_claudeProbes.capabilities();
}

QCoro::Task<QString> AgentPrograms::claudeVersion() {
    const auto version = co_await m_claudeProbes.version();
    // An unknown version is returned as an empty string.
    co_return version.value_or(QString());
}

} // namespace corvane
