#pragma once

#include "Process/ShellCommandRunner.h"
#include "Vocabulary/CodexUpdateMethod.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

namespace corvane {

class SettingsStore;

// A newer Codex CLI is available through `method`; `detail` is what the package manager said.
struct CodexUpdateFinding {
    CodexUpdateMethod method = CodexUpdateMethod::npm;
    QString detail;

    bool operator==(const CodexUpdateFinding&) const = default;
};

// Asks Homebrew and npm whether the installed Codex CLI is outdated, and runs the update on request.
// It has a runner of its own, so checks and updates collide only with each other, never with the
// user's shell commands. Used from the main thread.
class CodexUpdateProbe : public QObject {
    Q_OBJECT
public:
    // `settings` (may be null) supplies the configured Codex path for the lookup.
    explicit CodexUpdateProbe(const SettingsStore* settings = nullptr, QObject* parent = nullptr);

    // A finding from Homebrew, else from npm; nothing when the CLI is not installed or nothing is known.
    QCoro::Task<std::optional<CodexUpdateFinding>> checkForUpdate();
    QCoro::Task<std::optional<CodexUpdateFinding>> checkHomebrew();
    QCoro::Task<std::optional<CodexUpdateFinding>> checkNpm();

    // Runs the update and returns the text to show the user; failures are part of that text.
    QCoro::Task<QString> runUpdate(CodexUpdateMethod method);

    ShellCommandRunner& runner() { return m_runner; }

private:
    // The command's result, or nothing when it could not run (busy runner, launch failure).
    QCoro::Task<std::optional<ShellCommandResult>> runCheck(QString commandLine, double timeoutSeconds);

    QPointer<const SettingsStore> m_settings;
    ShellCommandRunner m_runner;
};

} // namespace corvane
