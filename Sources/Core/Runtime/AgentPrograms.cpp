#include "Runtime/AgentPrograms.h"

#include "Codex/CodexExecutableLookup.h"
#include "Codex/CodexSettings.h"
#include "Commands/CommandsSettings.h"
#include "Process/BackgroundCall.h"
#include "Process/ExecutableLookup.h"
#include "Process/SynchronousProcess.h"

#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::seconds claudeQueryTimeout{20};

ExecutableLookup claudeLookup(const QString& configuredValue) {
    return {configuredValue,
            {QStringLiteral("claude")},
            {QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude")}};
}

QString claudeOutput(const std::optional<QString>& executable, const QString& argument) {
    if (!executable)
        return {};
    // A wide terminal keeps each option's list of choices on its own line of the help.
    const auto output = runProcessCapturingOutput(QStringLiteral("/usr/bin/env"),
                                                  {QStringLiteral("COLUMNS=1000"), *executable, argument},
                                                  claudeQueryTimeout);
    if (!output || output->timedOut)
        return {};
    return output->standardOutput;
}

// Not a coroutine: the lookup goes into the worker's closure as a copy made here.
QCoro::Task<std::optional<QString>> findInBackground(const ExecutableLookup& lookup) {
    return runInBackground([lookup] { return findExecutable(lookup); });
}

} // namespace

AgentPrograms::AgentPrograms(const SettingsStore& defaults)
    : m_defaults(defaults), m_cache(std::make_shared<ClaudeAnswers>()) {}

// Settings and the environment are read here, on the caller's thread; only the lookup itself moves.
std::optional<ExecutableLookup> AgentPrograms::lookupFor(AgentProvider agent) const {
    switch (agent) {
    case AgentProvider::codex:
        return ExecutableLookup{CodexSettings::executablePath.read(m_defaults),
                                {QStringLiteral("codex")},
                                knownCodexExecutableCandidates()};
    case AgentProvider::claude:
        return claudeLookup(CommandsSettings::claudeExecutablePath.read(m_defaults));
    case AgentProvider::antigravity:
        return ExecutableLookup{
            {},
            {QStringLiteral("agy"), QStringLiteral("antigravity")},
            {QStringLiteral("/opt/homebrew/bin/agy"), QStringLiteral("/usr/local/bin/agy"),
             QStringLiteral("/opt/homebrew/bin/antigravity"), QStringLiteral("/usr/local/bin/antigravity")}};
    case AgentProvider::localLLM:
        break;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AgentPrograms::programPath(AgentProvider agent) const {
    if (const auto lookup = lookupFor(agent))
        return findInBackground(*lookup);
    return []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }();
}

// Reads what it needs of this object before the first suspension only.
QCoro::Task<bool> AgentPrograms::programFound(AgentProvider agent) const {
    const auto lookup = lookupFor(agent);
    if (!lookup)
        co_return true;
    const auto path = co_await findInBackground(*lookup);
    co_return path.has_value();
}

// The CLI runs on a thread of its own; the answer goes into the shared cache, which outlives this object
// should the runtime end while the CLI runs.
QCoro::Task<ClaudeCapabilities> AgentPrograms::claudeCapabilities() {
    const auto cache = m_cache;
    if (!cache->capabilities) {
        const auto lookup = claudeLookup(CommandsSettings::claudeExecutablePath.read(m_defaults));
        auto query = runInBackground(
            [lookup] { return claudeOutput(findExecutable(lookup), QStringLiteral("--help")); });
        const QString help = co_await std::move(query);
        if (!cache->capabilities)
            cache->capabilities = claudeCapabilitiesFromHelp(help);
    }
    co_return *cache->capabilities;
}

QCoro::Task<QString> AgentPrograms::claudeVersion() {
    const auto cache = m_cache;
    if (!cache->version) {
        const auto lookup = claudeLookup(CommandsSettings::claudeExecutablePath.read(m_defaults));
        auto query = runInBackground(
            [lookup] { return claudeOutput(findExecutable(lookup), QStringLiteral("--version")); });
        const QString output = co_await std::move(query);
        if (!cache->version)
            cache->version = claudeVersionFromOutput(output);
    }
    co_return *cache->version;
}

} // namespace corvane
