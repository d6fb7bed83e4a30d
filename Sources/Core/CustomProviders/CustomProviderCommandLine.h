#pragma once

#include "CustomProviders/CustomProviderModes.h"
#include "Vocabulary/CodexSandboxMode.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

class KnownAdapterTemplates;

// The command followed by the words, each quoted only when the shell would otherwise split or expand it
// (suffix tokens of a template or of a provider's own description, added options).
QString appendingShellWords(const QString& command, const QStringList& words);

// The command completed with the tokens its known adapter template says it lacks; unchanged when no
// template matches or nothing is missing.
QString completedCustomProviderCommand(const QString& command, const KnownAdapterTemplates& templates);

// A Codex exec command with the bridge's sandbox, repository-check, bypass and working-folder options
// that it does not already hold; any other command unchanged.
QString addingCodexExecOptions(const QString& command, const std::optional<QString>& workingDirectory,
                               std::optional<CodexSandboxMode> sandbox, bool skipGitRepoCheck,
                               bool bypassApprovalsAndSandbox);

// Whether a word of the command, by its file name, names the program `name` (without regard to case).
bool commandNamesProgram(const QString& command, QLatin1String name);

// Whether the command is a Codex exec command and there is a thread to resume.
bool canResumeCodexExec(const QString& command, const std::optional<QString>& threadID);

// One run's shell line and what goes to its standard input.
struct CustomProviderInvocation {
    QString commandLine;
    std::optional<QString> standardInput;

    bool operator==(const CustomProviderInvocation&) const = default;
};

// How the prompt reaches the command for a preset. The prompt and every word of the argument template
// are always single-quoted; an empty template stands for "--prompt {{prompt}}".
CustomProviderInvocation customProviderInvocation(const QString& command, CustomProviderPreset preset,
                                                  const QStringList& argumentTemplate, const QString& prompt,
                                                  const std::optional<QString>& threadID);

} // namespace corvane
