/*
 * Runs package manager commands to learn whether the Codex CLI has an update, and to install it.
 * checkForUpdate() first looks for the CLI on a background thread, then asks Homebrew, and asks
 * npm only when Homebrew gave no finding. The checks suspend while a command runs, so they hold a
 * QPointer to the probe and test it before they use a member again. A check that cannot run counts
 * as no finding, whereas runUpdate() reports its failures in the text it returns.
 */
#include "Codex/CodexUpdateProbe.h"

#include "Codex/CodexExecutableLookup.h"
#include "Codex/CodexSettings.h"
#include "Process/BackgroundCall.h"
#include "Process/TruncatedText.h"

namespace corvane {

CodexUpdateProbe::CodexUpdateProbe(const SettingsStore* settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

// Only a command that could not run gives nothing; one that ended with a non-zero exit code is
// still a result, which the callers judge. No member is used after the wait, so no QPointer is
// needed here.
QCoro::Task<std::optional<ShellCommandResult>> CodexUpdateProbe::runCheck(QString commandLine,
                                                                          double timeoutSeconds) {
    auto outcome = co_await m_runner.run(commandLine, QString(), std::nullopt, timeoutSeconds);
    if (!outcome)
        co_return std::nullopt;
    std::optional<ShellCommandResult> result = std::move(*outcome);
    co_return result;
}

QCoro::Task<std::optional<CodexUpdateFinding>> CodexUpdateProbe::checkForUpdate() {
    // The owner may go while a step runs (a window closed mid-prompt): every step checks that this
    // probe still lives before it touches the runner, and a gone probe knows of no update.
    QPointer<CodexUpdateProbe> self(this);
    // Read before the background call, which captures a copy of the path and so touches neither
    // the probe nor the settings store from another thread.
    const QString configured = m_settings ? CodexSettings::executablePath.read(*m_settings) : QString();
    auto lookup = runInBackground([configured] { return resolveCodexExecutablePath(configured); });
    const std::optional<QString> codex = co_await std::move(lookup);
    if (!self || !codex)
        co_return std::nullopt;
    if (auto brew = co_await checkHomebrew())
        co_return brew;
    // An empty answer from checkHomebrew() can also mean that the probe went away during it, so
    // this is tested before checkNpm() is called on it.
    if (!self)
        co_return std::nullopt;
    co_return co_await checkNpm();
}

QCoro::Task<std::optional<CodexUpdateFinding>> CodexUpdateProbe::checkHomebrew() {
    QPointer<CodexUpdateProbe> self(this);
    const auto present = co_await runCheck(QStringLiteral("command -v brew >/dev/null 2>&1"), 8);
    if (!self || !present || present->exitCode != 0)
        co_return std::nullopt;
    const auto formula = co_await runCheck(QStringLiteral("brew list --formula codex >/dev/null 2>&1"), 12);
    // Homebrew may be present while the CLI was installed another way; ending here leaves the
    // question to npm.
    if (!self || !formula || formula->exitCode != 0)
        co_return std::nullopt;
    const auto outdated = co_await runCheck(QStringLiteral("brew outdated --formula codex"), 20);
    // The exit code is not tested: the finding rests on the name appearing in either output
    // stream.
    if (!self || !outdated)
        co_return std::nullopt;
    const QString text = (outdated->stdout + QLatin1Char('\n') + outdated->stderr).trimmed();
    if (!text.contains(QLatin1String("codex"), Qt::CaseInsensitive))
        co_return std::nullopt;
    co_return CodexUpdateFinding{CodexUpdateMethod::brew, text};
}

QCoro::Task<std::optional<CodexUpdateFinding>> CodexUpdateProbe::checkNpm() {
    QPointer<CodexUpdateProbe> self(this);
    const auto present = co_await runCheck(QStringLiteral("command -v npm >/dev/null 2>&1"), 8);
    if (!self || !present || present->exitCode != 0)
        co_return std::nullopt;
    const auto outdated = co_await runCheck(QStringLiteral("npm outdated -g @openai/codex --json"), 25);
    // npm outdated exits with 1 when it finds an outdated package, so a non-zero code must not end
    // the check.
    if (!self || !outdated)
        co_return std::nullopt;
    const QString text = outdated->stdout + QLatin1Char('\n') + outdated->stderr;
    if (!text.contains(QLatin1String("@openai/codex")))
        co_return std::nullopt;
    co_return CodexUpdateFinding{CodexUpdateMethod::npm, truncatedText(text, 600)};
}

QCoro::Task<QString> CodexUpdateProbe::runUpdate(CodexUpdateMethod method) {
    // With && the upgrade runs only after Homebrew has refreshed its package list.
    const QString commandLine = method == CodexUpdateMethod::brew
                                    ? QStringLiteral("brew update && brew upgrade codex")
                                    : QStringLiteral("npm install -g @openai/codex@latest");
    const auto outcome = co_await m_runner.run(commandLine, QString(), std::nullopt, 300);
    if (!outcome)
        co_return QStringLiteral("Failed to run Codex CLI update: ") + outcome.error().description();
    // The error stream is shown only when the standard output is empty, even for a failed update;
    // the headline carries the exit code in that case.
    const QString raw = outcome->stdout.isEmpty() ? outcome->stderr : outcome->stdout;
    const QString output = truncatedText(raw, 1500);
    const QString headline = outcome->exitCode == 0
                                 ? QStringLiteral("Codex CLI update finished.\n\n")
                                 : QStringLiteral("Codex CLI update failed (%1).\n\n").arg(outcome->exitCode);
    co_return headline + (output.isEmpty() ? QStringLiteral("(no output)") : output);
}

} // namespace corvane
