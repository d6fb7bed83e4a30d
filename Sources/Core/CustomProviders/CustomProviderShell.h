#pragma once

#include "CustomProviders/CustomProviderExecutorError.h"
#include "CustomProviders/CustomProviderProcessSlot.h"
#include "Process/EnvironmentMap.h"

#include <QCoroTask>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TUIRawCaptureSession;

// One command line for the user's login shell.
struct CustomProviderShellRequest {
    QString commandLine; // handed whole to the shell, which parses it
    // Blank means the user's home folder. Not checked beforehand: a missing folder fails the launch.
    std::optional<QString> workingDirectory{};
    // Written whole to the child's standard input, which is then closed; nothing means /dev/null.
    std::optional<QString> standardInput{};
    // 0 means no limit. At the limit the child's process group is stopped and the run fails.
    quint64 timeoutSeconds = 0;
    TUIRawCaptureSession* rawLog = nullptr; // lent for the run; may be null
    // Called once per standard-output line, strictly one after another and in output order; the run ends
    // only after the last call has returned. Without one, standard output is not cut into lines at all.
    std::function<QCoro::Task<void>(QString)> stdoutHandler{};
};

struct CustomProviderShellOutput {
    int exitCode = 0; // the signal's number when a signal ended the child
    QString standardOutput;
    QString standardError;
};

// How the shell is started: which shell, with what environment.
struct CustomProviderShellLaunch {
    QString shell = QStringLiteral("/bin/zsh");
    // Defaults to the bridge's own environment with the login shell's laid over it.
    std::function<EnvironmentMap()> environment{};
};

// The environment a launch gives its shell (`environment`, else the bridge's own with the login shell's
// laid over it), read on a thread of its own: the login shell, read once per process by its first
// caller, may take seconds over the user's profile, and the main thread waits for no child. Nothing when
// `cancelled` fires first; the read then ends by itself.
QCoro::Task<std::optional<EnvironmentMap>>
readCustomProviderShellEnvironment(std::function<EnvironmentMap()> environment, CancellationFlag cancelled);

// Runs the request's command line as `<shell> -lc <line>` with `environment` in a process group of its
// own, with the child held in `slot` while it lives. A non-zero exit is a result; only a launch failure
// or the time limit ("Timed out after <n>s.") is an error. Output is decoded with one UTF-8 decoder per
// stream, so a character split between two reads stays whole. Main thread only.
QCoro::Task<std::expected<CustomProviderShellOutput, CustomProviderExecutorError>>
runCustomProviderShell(CustomProviderShellRequest request, QString shell, EnvironmentMap environment,
                       std::shared_ptr<CustomProviderProcessSlot> slot);

} // namespace corvane
