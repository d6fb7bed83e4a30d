/*
 * Finds out in the background whether the Codex CLI is present and publishes the result as a
 * status. A refresh sets the checking state, hands the configured path to a worker that runs
 * detectStatus, and then stores the outcome through setStatus, which signals the change.
 */
#include "Codex/CodexCLIStatusModel.h"

#include "Codex/CodexExecutableLookup.h"
#include "Codex/CodexSettings.h"
#include "Process/BackgroundCall.h"
#include "Process/SynchronousProcess.h"

#include <QRegularExpression>

namespace corvane {

namespace {

constexpr std::chrono::seconds kVersionQueryTimeout{15};

QCoro::Task<void> refreshInBackground(QPointer<CodexCLIStatusModel> model, QString configured,
                                      std::function<void(CodexCLIStatusModel::Status)> publish) {
    auto detection = runInBackground([configured] { return CodexCLIStatusModel::detectStatus(configured); });
    auto status = co_await std::move(detection);
    // The publish callback holds a plain pointer to the model, so it may run only while the model
    // still exists.
    if (model)
        publish(std::move(status));
}

} // namespace

CodexCLIStatusModel::CodexCLIStatusModel(const SettingsStore* settings, QObject* parent)
    : QObject(parent), m_settings(settings) {}

void CodexCLIStatusModel::refresh() {
    setStatus(Checking{});
    // Read before the work is handed over, so the worker gets a copied string and never touches
    // the settings store.
    const QString configured = m_settings ? CodexSettings::executablePath.read(*m_settings) : QString();
    refreshInBackground(this, configured, [this](Status status) { setStatus(std::move(status)); });
}

CodexCLIStatusModel::Status CodexCLIStatusModel::detectStatus(const QString& configuredPath) {
    const auto path = resolveCodexExecutablePath(configuredPath);
    if (!path)
        return NotInstalled{};
    const auto output = runProcessCapturingOutput(*path, {QStringLiteral("--version")}, kVersionQueryTimeout);
    // A version query that gives no result still counts as installed, only without a version.
    if (!output)
        return Installed{*path, std::nullopt};
    static const QRegularExpression lineBreaks(
        QStringLiteral("[\\n\\r\\x{0B}\\x{0C}\\x{85}\\x{2028}\\x{2029}]"));
    // Empty parts are dropped, so output of "\n\n1.2\n" yields "1.2".
    const QStringList lines = output->standardOutput.split(lineBreaks, Qt::SkipEmptyParts);
    const QString version = lines.isEmpty() ? QString() : lines.first().trimmed();
    return Installed{*path, version.isEmpty() ? std::nullopt : std::optional(version)};
}

void CodexCLIStatusModel::setStatus(Status status) {
    m_status = std::move(status);
    emit statusChanged();
}

} // namespace corvane
