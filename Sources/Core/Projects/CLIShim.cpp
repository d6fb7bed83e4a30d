/*
 * Installs a small shell launcher in the user's home and finds the command line program it should
 * start. cliLaunchCandidates lists the places to look, and both the generated script and the
 * search made from C++ use that list. installCLIShim works from the outside in: folders first,
 * then what stands at the launcher's path, then its text and last its mode. cliCommandPath ties
 * these together and falls back step by step when the launcher cannot be installed.
 */
#include "Projects/CLIShim.h"

#include "Platform/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#ifndef CORVANE_INSTALL_PREFIX
// Applies only when the build defines no prefix. A defined one must be a string literal, because
// QStringLiteral takes it below.
#define CORVANE_INSTALL_PREFIX "/usr/local"
#endif

namespace corvane {

namespace {

const QString programName = QStringLiteral("CorvaneCLI");

// Makes a text one double-quoted word for sh, where these four characters keep a special meaning.
// The backslash must be handled first: a$b becomes a\$b, but a later backslash pass would turn
// that into a\\$b, and the shell would expand $b again.
QString shellQuoted(QString text) {
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    text.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    text.replace(QLatin1Char('`'), QStringLiteral("\\`"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Qt knows the program's path only while an application object exists, so without one there is no
// answer.
std::optional<QString> runningExecutable() {
    if (!QCoreApplication::instance())
        return std::nullopt;
    const QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// The launcher's folders stay this user's own and at 0755 or tighter.
std::expected<void, QString> closeToOthers(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // stat follows links, so a folder that is a link is judged by the folder it points to.
    if (::stat(native.constData(), &info) != 0)
        return std::unexpected(QStringLiteral("Could not read the attributes of %1.").arg(path));
    if (info.st_uid != ::geteuid())
        return std::unexpected(QStringLiteral("The folder %1 belongs to another user.").arg(path));
    const mode_t mode = info.st_mode & 07777;
    // Takes away only the write bits of group and others: 0775 becomes 0755, while 0700 is left
    // untouched.
    if ((mode & 0022) != 0 && ::chmod(native.constData(), mode & ~mode_t(0022)) != 0)
        return std::unexpected(QStringLiteral("Could not set the permissions of %1.").arg(path));
    return {};
}

// The prefix `make install` was configured with. One in the builder's home reaches here as "~/...", and
// stands for the same place in the home of whoever runs the program now.
QString installPrefix() {
    const QString prefix = QStringLiteral(CORVANE_INSTALL_PREFIX);
    // Only the tilde is cut off: "~/.local" becomes the home folder followed by "/.local".
    if (prefix == QLatin1String("~") || prefix.startsWith(QLatin1String("~/")))
        return QDir::homePath() + prefix.mid(1);
    return prefix;
}

bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    // A folder usually has its execute bit set too, so the file check is needed as well.
    return info.isFile() && info.isExecutable();
}

} // namespace

QStringList cliLaunchCandidates(const std::optional<QString>& executablePath) {
    if (!executablePath)
        return {};
    // The program's own folder comes before the install prefix, so a copy lying beside the running
    // program is preferred.
    const QString ownFolder = QFileInfo(*executablePath).absolutePath();
    const QStringList all{
        QDir::cleanPath(ownFolder + QLatin1Char('/') + programName),
        QDir::cleanPath(installPrefix() + QStringLiteral("/bin/") + programName),
    };
    // A program running from the prefix's bin folder yields the same path twice. Both were cleaned
    // above, so comparing the texts finds the duplicate.
    QStringList candidates;
    for (const QString& candidate : all) {
        if (!candidates.contains(candidate))
            candidates.append(candidate);
    }
    return candidates;
}

// The script tries CORVANE_CLI, then the PATH, then the candidates. Each exec replaces the shell,
// so the program's exit status reaches the caller directly. Because "set -u" makes an unset
// variable an error, the first test reads CORVANE_CLI with an empty default.
QString cliShimScript(const std::optional<QString>& executablePath) {
    QString script = QStringLiteral("#!/bin/sh\n"
                                    "set -u\n"
                                    "\n"
                                    "if [ -n \"${CORVANE_CLI:-}\" ] && [ -x \"$CORVANE_CLI\" ]; then\n"
                                    "  exec \"$CORVANE_CLI\" \"$@\"\n"
                                    "fi\n"
                                    "\n"
                                    "if command -v CorvaneCLI >/dev/null 2>&1; then\n"
                                    "  exec CorvaneCLI \"$@\"\n"
                                    "fi\n"
                                    "\n");
    const QStringList candidates = cliLaunchCandidates(executablePath);
    // Without candidates the loop is left out, and the script goes from the PATH straight to the
    // message.
    if (!candidates.isEmpty()) {
        QStringList quoted;
        for (const QString& candidate : candidates)
            quoted.append(shellQuoted(candidate));
        script += QStringLiteral("for candidate in ") + quoted.join(QLatin1Char(' ')) +
                  QStringLiteral("; do\n"
                                 "  if [ -x \"$candidate\" ]; then\n"
                                 "    exec \"$candidate\" \"$@\"\n"
                                 "  fi\n"
                                 "done\n"
                                 "\n");
    }
    // 127 is the status shells themselves use for a command that was not found.
    script += QStringLiteral("echo \"CorvaneCLI not found. Install Corvane CLI or set CORVANE_CLI.\" >&2\n"
                             "exit 127");
    return script;
}

std::expected<QString, QString> installCLIShim(const QString& homeDirectory,
                                               const std::optional<QString>& executablePath) {
    const QString parent = homeDirectory + QStringLiteral("/.tindral");
    const QString folder = parent + QStringLiteral("/bin");
    const QString file = folder + QStringLiteral("/corvane");
    // mkpath also succeeds when the folder already exists, so its owner and mode still have to be
    // checked.
    if (!QDir().mkpath(folder))
        return std::unexpected(QStringLiteral("Could not create the folder %1.").arg(folder));
    // Whoever may write to either folder could swap the launcher for code that runs as this user.
    for (const QString& path : {parent, folder}) {
        if (auto closed = closeToOthers(path); !closed)
            return std::unexpected(closed.error());
    }

    const QByteArray native = QFile::encodeName(file);
    // A missing launcher makes lstat fail, which skips the removal. A folder at this path cannot
    // be unlinked and ends in the error.
    struct stat info {};
    // A launcher that is a link is replaced, never written through: its target may be any file.
    if (::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
        ::unlink(native.constData()) != 0)
        return std::unexpected(QStringLiteral("Could not replace %1.").arg(file));

    const QByteArray text = cliShimScript(executablePath).toUtf8();
    QFile existing(file);
    // A launcher that cannot be opened counts as different and is written. The text changes when
    // the candidates do, so a program that has moved refreshes its launcher.
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == text;
    existing.close();
    if (!same) {
        if (auto written = writeFileAtomically(file, text); !written)
            return std::unexpected(written.error());
    }

    // Asked again because the write may have replaced the file, and info would still describe the
    // earlier one.
    if (::lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::unexpected(QStringLiteral("Could not read the attributes of %1.").arg(file));
    const mode_t mode = info.st_mode & 07777;
    // A launcher others may rewrite would let them run code as this user: such a one is reset too.
    const bool executable = (mode & 0111) != 0;
    const bool writableByOthers = (mode & 0022) != 0;
    // A mode of 0755 or 0700 is kept; 0644 and 0775 both go on to the reset.
    if (executable && !writableByOthers)
        return file;
    if (::chmod(native.constData(), 0755) != 0)
        return std::unexpected(QStringLiteral("Could not set the permissions of %1.").arg(file));
    return file;
}

// Looks in the install prefix too, not just beside the running program.
std::optional<QString> appBundleCLIPath() {
    return locateCLIExecutable(runningExecutable());
}

// Unlike the script, this consults neither CORVANE_CLI nor the PATH.
std::optional<QString> locateCLIExecutable(const std::optional<QString>& executablePath) {
    for (const QString& candidate : cliLaunchCandidates(executablePath)) {
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Each call may create or refresh the launcher in the home folder. If that fails the message is
// dropped and the program itself is looked for; the bare name, left to a PATH lookup, is the last
// resort.
QString cliCommandPath() {
    if (auto installed = installCLIShim(QDir::homePath(), runningExecutable()))
        return *installed;
    return appBundleCLIPath().value_or(programName);
}

} // namespace corvane
