#include "Runtime/AgentPrograms.h"

#include "Codex/CodexExecutableLookup.h"
#include "Commands/CommandsSettings.h"
#include "Process/BackgroundCall.h"
#include "Process/ExecutablePath.h"
#include "Process/SynchronousProcess.h"

#include <QFileInfo>
#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::seconds lookupTimeout{10};
constexpr std::chrono::seconds claudeQueryTimeout{20};

std::optional<QString> lookup(const QString& program, const QStringList& arguments) {
    return executablePathFromLookupCommand(program, arguments, lookupTimeout);
}

std::optional<QString> firstExecutable(const QStringList& paths) {
    for (const QString& path : paths)
        if (const QFileInfo file(path); file.isFile() && file.isExecutable())
            return file.canonicalFilePath();
    return std::nullopt;
}

std::optional<QString> loginShellLookup(const QString& script) {
    return lookup(QStringLiteral("/bin/zsh"), {QStringLiteral("-lic"), script});
}

std::optional<QString> antigravityPath() {
    for (const char* name : {"agy", "antigravity"})
        if (auto found =
                lookup(QStringLiteral("/usr/bin/env"), {QStringLiteral("which"), QString::fromLatin1(name)}))
            return found;
    if (auto found = firstExecutable(
            {QStringLiteral("/opt/homebrew/bin/agy"), QStringLiteral("/usr/local/bin/agy"),
             QStringLiteral("/opt/homebrew/bin/antigravity"), QStringLiteral("/usr/local/bin/antigravity")}))
        return found;
    return loginShellLookup(
        QStringLiteral("whence -p agy 2>/dev/null || command -v agy 2>/dev/null || whence -p "
                       "antigravity 2>/dev/null || command -v antigravity 2>/dev/null || true"));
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

// Reads no settings, so it may run on any thread.
std::optional<QString> claudePath(const QString& configuredValue) {
    if (auto configured = executablePathFromLookupOutput(configuredValue))
        return configured;
    if (auto found =
            lookup(QStringLiteral("/usr/bin/env"), {QStringLiteral("which"), QStringLiteral("claude")}))
        return found;
    if (auto found = firstExecutable(
            {QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude")}))
        return found;
    return loginShellLookup(
        QStringLiteral("whence -p claude 2>/dev/null || command -v claude 2>/dev/null || true"));
}

} // namespace

AgentPrograms::AgentPrograms(const SettingsStore& defaults)
    : m_defaults(defaults), m_cache(std::make_shared<ClaudeAnswers>()) {}

std::optional<QString> AgentPrograms::claudeExecutablePath() const {
    return claudePath(CommandsSettings::claudeExecutablePath.read(m_defaults));
}

bool AgentPrograms::programFound(AgentProvider agent) const {
    switch (agent) {
    case AgentProvider::codex:
        return resolveCodexExecutablePath(&m_defaults).has_value();
    case AgentProvider::claude:
        return claudeExecutablePath().has_value();
    case AgentProvider::antigravity:
        return antigravityPath().has_value();
    case AgentProvider::localLLM:
        break;
    }
    return true;
}

// The CLI runs on a thread of its own; the answer goes into the shared cache, which outlives this object
// should the runtime end while the CLI runs.
QCoro::Task<ClaudeCapabilities> AgentPrograms::claudeCapabilities() {
    const auto cache = m_cache;
    if (!cache->capabilities) {
        const QString configured = CommandsSettings::claudeExecutablePath.read(m_defaults);
        const QString help = co_await runInBackground(
            [configured] { return claudeOutput(claudePath(configured), QStringLiteral("--help")); });
        if (!cache->capabilities)
            cache->capabilities = claudeCapabilitiesFromHelp(help);
    }
    co_return *cache->capabilities;
}

QCoro::Task<QString> AgentPrograms::claudeVersion() {
    const auto cache = m_cache;
    if (!cache->version) {
        const QString configured = CommandsSettings::claudeExecutablePath.read(m_defaults);
        const QString output = co_await runInBackground(
            [configured] { return claudeOutput(claudePath(configured), QStringLiteral("--version")); });
        if (!cache->version)
            cache->version = claudeVersionFromOutput(output);
    }
    co_return *cache->version;
}

} // namespace corvane
