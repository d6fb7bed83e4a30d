#include "Runtime/AgentPrograms.h"

#include "Claude/ClaudeLaunch.h"
#include "Claude/ClaudeSettings.h"
#include "Codex/CodexExecutableLookup.h"
#include "Process/ExecutablePath.h"

#include <QFileInfo>
#include <chrono>

namespace corvane {

namespace {

constexpr std::chrono::seconds lookupTimeout{10};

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

} // namespace

AgentPrograms::AgentPrograms(const SettingsStore& defaults)
    : m_defaults(defaults),
      m_claudeProbes([&defaults] { return ClaudeSettings::executablePath.read(defaults); }) {}

std::optional<QString> AgentPrograms::claudeExecutablePath() const {
    return findClaudeExecutable(m_defaults);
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

QCoro::Task<ClaudeCapabilities> AgentPrograms::claudeCapabilities() {
    return m_claudeProbes.capabilities();
}

QCoro::Task<QString> AgentPrograms::claudeVersion() {
    const auto version = co_await m_claudeProbes.version();
    co_return version.value_or(QString());
}

} // namespace corvane
