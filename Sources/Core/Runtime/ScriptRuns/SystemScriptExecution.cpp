#include "Runtime/ScriptRuns/SystemScriptExecution.h"

#include "Platform/AppPaths.h"
#include "Platform/FileDescriptorIO.h"
#include "Process/TruncatedText.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Names the service manager's units after the program, so the user can tell them apart in its lists.
constexpr auto jobLabelPrefix = "dev.corvane.Corvane.script.";
constexpr int outputCutCharacters = 2500;

QString singleQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// A job runs where nobody watches its environment being written down: anything that looks like a
// credential stays out of the wrapper file and out of the service manager's unit.
bool looksSecret(const QString& name) {
    const QString upper = name.toUpper();
    return upper.endsWith(QLatin1String("_KEY")) || upper.endsWith(QLatin1String("_TOKEN")) ||
           upper.endsWith(QLatin1String("_SECRET")) || upper.contains(QLatin1String("PASSWORD"));
}

EnvironmentMap secretVariables(const EnvironmentMap& environment) {
    EnvironmentMap secrets;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        if (looksSecret(it.key()))
            secrets.insert(it.key(), it.value());
    return secrets;
}

// The bridge's own folder, not the project's: the shell sets them for the folder the wrapper entered.
bool describesBridgeFolder(const QString& name) {
    return name == QLatin1String("PWD") || name == QLatin1String("OLDPWD");
}

// Command names are checked where they are stored; this keeps a file name a file name whatever the
// record holds.
QString fileNamePart(const QString& name) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString part = name;
    part.replace(unsafe, QStringLiteral("_"));
    return part.isEmpty() ? QStringLiteral("script") : part;
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Made here, with its final mode from the first byte on, and never an existing file or link.
std::expected<void, QString> createFile(const QString& path, mode_t mode, const QByteArray& content = {}) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return std::unexpected(path + QStringLiteral(": ") + errnoText());
    // The umask may have taken bits the job needs.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, content);
    QString failure = written ? QString() : path + QStringLiteral(": ") + errnoText();
    if (::close(fd) != 0 && written)
        failure = path + QStringLiteral(": ") + errnoText();
    if (!failure.isEmpty())
        return std::unexpected(failure);
    return {};
}

struct JobFiles {
    QString wrapper;
    QString standardOutput;
    QString standardError;

    void remove() const {
        for (const QString& path : {wrapper, standardOutput, standardError})
            QFile::remove(path);
    }
};

QStringList submissionCommand(SystemJobRoad road, const QString& label, const QString& setsid,
                              const JobFiles& files, const QStringList& arguments) {
    QStringList job{QStringLiteral("/bin/sh"), files.wrapper};
    job += arguments;
    if (road == SystemJobRoad::serviceManager)
        return QStringList{QStringLiteral("--user"),
                           QStringLiteral("--quiet"),
                           QStringLiteral("--collect"),
                           QStringLiteral("--unit=") + label,
                           QStringLiteral("--property=StandardOutput=append:") + files.standardOutput,
                           QStringLiteral("--property=StandardError=append:") + files.standardError,
                           QStringLiteral("--")} +
               job;
    // The paths travel as arguments, never inside the script text. "setsid -f" returns at once and leaves
    // the job in a session of its own, so stopping the bridge (or its shell runner) does not stop it. The
    // job inherits only the environment this command is started with (the credentials) and sees the rest
    // through the wrapper's exports, not the bridge's own variables.
    return QStringList{QStringLiteral("-c"),
                       QStringLiteral("out=$1 err=$2 setsid=$3; shift 3; exec \"$setsid\" -f \"$@\" "
                                      "</dev/null >>\"$out\" 2>>\"$err\""),
                       QStringLiteral("corvane-system-run"),
                       files.standardOutput,
                       files.standardError,
                       setsid} +
           job;
}

BridgeSurfaceMessage textMessage(const QString& text, qint32 exitCode) {
    BridgeSurfaceMessage message;
    message.text = text;
    message.processExitCode = exitCode;
    return message;
}

} // namespace

QString SystemExecutionError::description() const {
    switch (kind) {
    case Kind::temporaryFolderUnavailable:
        return QStringLiteral("The private temporary folder is unavailable: ") + detail;
    case Kind::filesNotWritten:
        return QStringLiteral("Could not write the system execution files: ") + detail;
    case Kind::alreadyRunning:
        return ShellCommandRunnerError::alreadyRunning().description();
    case Kind::launchFailed:
        return ShellCommandRunnerError::launchFailed(detail).description();
    }
    return {};
}

QCoro::Task<SystemJobRoad> availableSystemJobRoad() {
    if (QStandardPaths::findExecutable(QStringLiteral("systemd-run")).isEmpty())
        co_return SystemJobRoad::detachedSession;
    // "degraded" is a manager that runs with a failed unit somewhere; "offline" and a failure to reach
    // the bus mean there is none to take the job.
    ShellCommandRunner probe;
    const QStringList arguments{QStringLiteral("--user"), QStringLiteral("is-system-running")};
    auto run = probe.runExecutable(QStringLiteral("systemctl"), arguments, {}, std::nullopt, 5);
    const auto outcome = co_await run;
    static const QStringList answering{QStringLiteral("running"), QStringLiteral("degraded"),
                                       QStringLiteral("starting"), QStringLiteral("initializing")};
    if (outcome && !outcome->timedOut && answering.contains(outcome->stdout.trimmed()))
        co_return SystemJobRoad::serviceManager;
    co_return SystemJobRoad::detachedSession;
}

QStringList shellExportLines(const EnvironmentMap& environment) {
    static const QRegularExpression shellName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QStringList lines;
    // QMap iterates in ascending key order.
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        if (shellName.match(it.key()).hasMatch())
            lines.append(QStringLiteral("export ") + it.key() + u'=' + singleQuoted(it.value()));
    return lines;
}

QString systemExecutionWrapperText(const QString& workingDirectory, const QString& script,
                                   const EnvironmentMap& environment) {
    EnvironmentMap exported;
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        if (!looksSecret(it.key()) && !describesBridgeFolder(it.key()))
            exported.insert(it.key(), it.value());
    const QString directory = singleQuoted(workingDirectory);
    const QStringList exports = shellExportLines(exported);
    // Every path is a single-quoted word: a folder named with "$(...)", a quote or a backslash is only
    // ever text. printf, because dash's echo would read backslashes in the folder's name.
    QStringList lines{
        QStringLiteral("#!/bin/sh"),
        QStringLiteral("sleep 0.5"),
        QStringLiteral("if ! cd ") + directory + QStringLiteral("; then"),
        QStringLiteral(
            "  printf '%s\\n' \"Corvane system execution failed: working directory unavailable: \"") +
            directory,
        QStringLiteral("  rm -f \"$0\""),
        QStringLiteral("  exit 0"),
        QStringLiteral("fi"),
        exports.isEmpty() ? QString() : exports.join(u'\n'),
        QStringLiteral("SCRIPT_PATH=") + singleQuoted(script),
        QStringLiteral("\"$SCRIPT_PATH\" \"$@\""),
        QStringLiteral("script_exit_code=$?"),
        QStringLiteral("echo \"Corvane system execution exit code: $script_exit_code\""),
        QStringLiteral("rm -f \"$0\""),
        QStringLiteral("exit 0"),
    };
    return lines.join(u'\n');
}

QCoro::Task<std::expected<BridgeSurfaceMessage, SystemExecutionError>>
scheduleSystemExecution(SystemExecutionRequest request, SystemJobSubmitter submit, SystemJobRoad road) {
    using Error = SystemExecutionError;
    const auto folder = privateTemporaryDirectory();
    if (!folder)
        co_return std::unexpected(Error{Error::Kind::temporaryFolderUnavailable, folder.error()});

    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    const QString stem =
        *folder + QStringLiteral("/corvane-") + fileNamePart(request.command.name) + u'-' + token;
    const JobFiles files{stem + QStringLiteral(".sh"), stem + QStringLiteral(".out"),
                         stem + QStringLiteral(".err")};
    const QString label = QLatin1String(jobLabelPrefix) + token;

    const QByteArray wrapper =
        systemExecutionWrapperText(request.workingDirectory, request.script, request.environment).toUtf8();
    for (const auto& [path, mode, content] : {std::tuple{files.standardOutput, mode_t(0600), QByteArray()},
                                              std::tuple{files.standardError, mode_t(0600), QByteArray()},
                                              std::tuple{files.wrapper, mode_t(0700), wrapper}})
        if (const auto created = createFile(path, mode, content); !created) {
            files.remove();
            co_return std::unexpected(Error{Error::Kind::filesNotWritten, created.error()});
        }

    const bool serviceManager = road == SystemJobRoad::serviceManager;
    // systemd-run is started by name: the submitter finds it, or says that it could not start it. setsid
    // is an argument of the shell, whose environment holds the credentials alone (no PATH): it is found
    // here.
    QString setsid;
    if (!serviceManager) {
        setsid = QStandardPaths::findExecutable(QStringLiteral("setsid"));
        if (setsid.isEmpty()) {
            files.remove();
            co_return std::unexpected(Error{Error::Kind::launchFailed, QStringLiteral("setsid not found")});
        }
    }
    const QString program = serviceManager ? QStringLiteral("systemd-run") : QStringLiteral("/bin/sh");
    // A detached job is handed its credentials in its own environment, which is written nowhere. A unit
    // of the service manager is not: systemd-run puts every variable it passes (even "-E NAME", taken
    // from its own environment) into the unit's file under the runtime folder and into its Environment
    // property, so they are withheld there and the reply names them. systemd-run itself needs the
    // bridge's environment to reach the user's manager.
    const EnvironmentMap secrets = secretVariables(request.environment);
    auto submission = submit(program, submissionCommand(road, label, setsid, files, request.arguments),
                             serviceManager ? std::nullopt : std::optional<EnvironmentMap>(secrets),
                             systemJobSubmissionTimeoutSeconds, request.rawLog);
    const auto outcome = co_await submission;
    if (!outcome) {
        files.remove();
        co_return std::unexpected(outcome.error().kind == ShellCommandRunnerError::Kind::alreadyRunning
                                      ? Error{Error::Kind::alreadyRunning, {}}
                                      : Error{Error::Kind::launchFailed, outcome.error().platformMessage});
    }
    if (outcome->exitCode == 0) {
        QStringList lines{QStringLiteral("System execution scheduled."),
                          QStringLiteral("command: ") + request.command.displayTitle(),
                          QStringLiteral("delay: 0.5s"), QStringLiteral("stdout: ") + files.standardOutput,
                          QStringLiteral("stderr: ") + files.standardError};
        if (serviceManager && !secrets.isEmpty())
            lines.append(QStringLiteral("withheld: ") +
                         QStringList(secrets.keys()).join(QStringLiteral(", ")) +
                         QStringLiteral(" (the service manager would write them into the job's unit file; "
                                        "choose App executes to run with them)"));
        co_return textMessage(lines.join(u'\n'), 0);
    }

    // Nothing will run the wrapper or write the logs, and the reply does not name them.
    files.remove();
    const QString output = truncatedText(outcome->stdout, outputCutCharacters);
    const QString errors = truncatedText(outcome->stderr, outputCutCharacters);
    QString text = QStringLiteral("Failed to schedule system execution (exit: %1).\n").arg(outcome->exitCode);
    if (!output.isEmpty())
        text += QStringLiteral("\nOutput:\n") + output;
    text += u'\n';
    if (!errors.isEmpty())
        text += QStringLiteral("\nError:\n") + errors;
    co_return textMessage(text, outcome->exitCode);
}

} // namespace corvane
