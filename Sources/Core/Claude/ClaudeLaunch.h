#pragma once

#include "Process/EnvironmentMap.h"
#include "Vocabulary/ClaudeModelProxy.h"
#include "Vocabulary/ProviderProgressUpdate.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

class SettingsStore;

// The settings of one Claude launch that reach its command line.
struct ClaudeLaunchOptions {
    // The hook's settings as JSON text: Claude takes `--settings` as a file or as the JSON itself.
    QString settings;
    std::optional<QString> model{};
    std::optional<QString> effort{};
    std::optional<QString> permissionMode{};
    std::optional<QString> resumeSessionID{};
    // The private file that holds what is added to the system prompt (the project's memory): read by
    // Claude, never on its command line, where every user of the machine could read it.
    std::optional<QString> systemPromptAppendFile{};
};

// The stream-json options and the settings, then each option that has a non-blank value (passed as
// given, not trimmed). The prompt is no argument: Claude's print mode reads it on standard input.
QStringList claudeLaunchArguments(const ClaudeLaunchOptions& options);

// `base` without any Anthropic endpoint, key or model alias of the user's; with a proxy, its endpoint,
// its token (or a placeholder) and, when it asks for it, every model alias mapped to `model`.
EnvironmentMap claudeEnvironment(const std::optional<ClaudeModelProxy>& proxy,
                                 const std::optional<QString>& model, EnvironmentMap base);

// The configured path when it names an executable file.
std::optional<QString> configuredClaudeExecutablePath(const SettingsStore& settings);
// The usual install places: Homebrew's, the system's, and ~/.local/bin, where npm with the user's own
// prefix and Claude's own installer put it.
QStringList knownClaudeExecutableCandidates();
// The first executable of the usual install places.
std::optional<QString> defaultClaudeExecutablePath();
// The configured path, `which`, the usual places, then a login shell; each lookup command reads
// /dev/null and has a time limit.
std::optional<QString> findClaudeExecutable(const QString& configuredPath);
std::optional<QString> findClaudeExecutable(const SettingsStore& settings);

// The end step's texts: what a failed process said, cleaned for the user.
QString jsonDiagnosticText(const QString& output);
QString plainOutputLines(const QString& output);
QString cleanedDiagnosticText(const QString& text);
std::optional<ProviderProgressUpdate> diagnosticStatusUpdate(const QString& text);

} // namespace corvane
