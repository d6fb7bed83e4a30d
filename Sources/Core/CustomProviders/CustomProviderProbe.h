#pragma once

#include "CustomProviders/CustomProviderProbeResult.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

class CustomProviderExecutor;
class KnownAdapterTemplates;

// One way of invoking a provider: the command text, how the prompt reaches it, and the adapter
// description that suggested it, if one did.
struct CustomProviderProbeCandidate {
    QString command;
    CustomProviderPreset preset = CustomProviderPreset::printStdin;
    QStringList argumentTemplate;
    std::optional<CustomProviderAdapterSpec> adapterSpec;

    // Two candidates that would run the same command line the same way are one candidate.
    QString key() const;
    bool operator==(const CustomProviderProbeCandidate&) const = default;
};

// The ordered first guesses for a command, from a known adapter template and the command's help text.
// Never empty: standard input is always the last resort.
QList<CustomProviderProbeCandidate> probeCandidates(const QString& command, const QString& helpText,
                                                    const KnownAdapterTemplates& templates);

// Learns how a newly registered CLI takes a prompt without a terminal: it tries the candidates one after
// another with a one-line ping and, when the ping cannot tell enough, asks the CLI to describe itself.
// Every run, failed or not, becomes an attempt of the result; the probe itself never fails. Runs go
// through the executor's shell runner with the executor's probe slot, so a probe neither waits for nor
// frees a prompt's run, and take the executor's probe time limits.
class CustomProviderProbe {
public:
    explicit CustomProviderProbe(CustomProviderExecutor& executor) : m_executor(executor) {}

    QCoro::Task<CustomProviderProbeResult> probe(QString name, QString command,
                                                 std::optional<QString> workingDirectory);
    // Three self-description runs (positional, flag, standard input); their attempts are appended.
    QCoro::Task<QList<CustomProviderProbeCandidate>>
    selfDescribe(QString name, QString command, std::optional<QString> workingDirectory,
                 QList<CustomProviderProbeAttempt>& attempts);

private:
    CustomProviderExecutor& m_executor;
};

} // namespace corvane
