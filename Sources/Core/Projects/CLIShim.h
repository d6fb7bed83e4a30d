#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

// The launcher ~/.tindral/bin/corvane that gives agents one stable command for CorvaneCLI, wherever the
// program was installed, and the command text that prompts name.
namespace corvane {

// Installs (or repairs) the launcher and returns its path. The error is the file system's description.
std::expected<QString, QString> installCLIShim(const QString& homeDirectory,
                                               const std::optional<QString>& executablePath);
// The launcher's full text for a program running from `executablePath`.
QString cliShimScript(const std::optional<QString>& executablePath);
// Where CorvaneCLI may live, in the order the launcher tries them: beside the running program, then in
// the install prefix's bin folder (one in the home folder, as ~/.local is, in the current HOME's).
QStringList cliLaunchCandidates(const std::optional<QString>& executablePath);
// The first candidate for `executablePath` that is an executable file.
std::optional<QString> locateCLIExecutable(const std::optional<QString>& executablePath);
// The same for the running program.
std::optional<QString> appBundleCLIPath();
// The command prompts tell agents to run: the launcher, freshly installed; else a CorvaneCLI beside the
// running program; else the bare name "CorvaneCLI".
QString cliCommandPath();

} // namespace corvane
