#pragma once

#include "Vocabulary/ClaudeCapabilities.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The choices listed in the first parenthesised group after the option's first mention in the help
// (nested parentheses stay inside the group); "choices:" and quotes are dropped.
QStringList parseOptionChoices(const QString& option, const QString& helpText);
// The version number in what "--version" printed; nothing when it holds none (a build's name is no
// version to show).
std::optional<QString> parseClaudeVersion(const QString& output);

// Asks the installed Claude CLI which effort levels and permission modes it takes ("--help") and which
// version it is ("--version"). The capabilities are asked once and kept, empty or not; the version is
// kept once one was found. The CLI runs on a thread of its own, reads /dev/null and has a time limit.
// Main thread only.
class ClaudeProbes {
public:
    // The user's configured path to the CLI, read on the calling thread before each uncached probe.
    using ConfiguredPath = std::function<QString()>;

    explicit ClaudeProbes(ConfiguredPath configuredPath);

    QCoro::Task<ClaudeCapabilities> capabilities();
    QCoro::Task<std::optional<QString>> version();

private:
    struct Cache {
        std::optional<ClaudeCapabilities> capabilities;
        std::optional<QString> version;
    };

    ConfiguredPath m_configuredPath;
    // Shared with the probes in flight, which may outlive this object.
    std::shared_ptr<Cache> m_cache;
};

} // namespace corvane
