#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

class SettingsStore;

// The configured path when it names an executable file (first line only, trimmed, relative to the
// working directory, no tilde expansion); nothing for an absent, blank or unusable value.
std::optional<QString> configuredCodexExecutablePath(const QString& configuredValue);
std::optional<QString> configuredCodexExecutablePath(const SettingsStore& settings);

// The usual install locations, in the order they are tried: the Homebrew and system folders and the
// application bundle first, then where npm and the user put programs on Linux (~/.local/bin, npm's
// global prefix from NPM_CONFIG_PREFIX, ~/.npm-global/bin).
QStringList knownCodexExecutableCandidates();
// The first known location that holds an executable file.
std::optional<QString> knownCodexExecutablePath();

// The Codex CLI: the configured path, then `which codex`, then the known locations, then a login-shell
// lookup. Each child runs with a time limit and the bridge process's own environment. Nothing means
// the CLI counts as not installed. Blocks the calling thread.
std::optional<QString> resolveCodexExecutablePath(const QString& configuredValue);
std::optional<QString> resolveCodexExecutablePath(const SettingsStore* settings);

} // namespace corvane
