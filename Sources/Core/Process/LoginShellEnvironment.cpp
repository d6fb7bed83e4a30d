/*
 * Captures the environment of the user's login shell, keeps it for the life of the process and
 * lays it over a base environment. The shell's output is parsed into a map, cached behind a lock
 * and merged with the captured values winning; PATH is then rebuilt. A failed capture yields an
 * empty map, so the merge keeps the base values and only extends PATH.
 */
#include "Process/LoginShellEnvironment.h"

#include "Process/ChildProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

namespace corvane {

namespace {

// Applied separately to the start and to the run of the shell, so a slow capture can block for
// about twice this.
constexpr std::chrono::seconds kCaptureTimeout{2};

const QStringList& fixedSearchPathTail() {
    static const QStringList tail{
        QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"),
        QStringLiteral("/usr/local/bin"),    QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/usr/bin"),          QStringLiteral("/bin"),
        QStringLiteral("/usr/sbin"),         QStringLiteral("/sbin"),
    };
    return tail;
}

} // namespace

LockedAgentLoginShellEnvironment& LockedAgentLoginShellEnvironment::shared() {
    static LockedAgentLoginShellEnvironment instance(
        [] { return captureLoginShellEnvironment(kCaptureTimeout); });
    return instance;
}

LockedAgentLoginShellEnvironment::LockedAgentLoginShellEnvironment(Capture capture)
    : m_capture(std::move(capture)) {}

// A failed capture is stored as an empty map, so the shell is not tried again.
EnvironmentMap LockedAgentLoginShellEnvironment::environment() {
    {
        QMutexLocker locker(&m_lock);
        if (m_cached)
            return *m_cached;
    }
    // The shell runs without the lock; two first callers may both capture, and the first stored wins.
    EnvironmentMap captured = m_capture ? m_capture() : EnvironmentMap();
    QMutexLocker locker(&m_lock);
    if (!m_cached)
        m_cached = std::move(captured);
    return *m_cached;
}

EnvironmentMap captureLoginShellEnvironment(std::chrono::milliseconds timeout) {
    QString shell = qEnvironmentVariable("SHELL");
    // An unset SHELL falls back to zsh; one that is set but empty yields no capture.
    if (!qEnvironmentVariableIsSet("SHELL"))
        shell = QStringLiteral("/bin/zsh");
    const QFileInfo info(shell);
    if (shell.isEmpty() || !info.isFile() || !info.isExecutable())
        return {};

    QProcess process;
    prepareChildProcess(process);
    // Nothing reads the shell's complaints; a pipe nobody drains could only stall it.
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setProgram(shell);
    // `-0` ends each entry with a NUL byte, so a value may contain line breaks.
    process.setArguments({QStringLiteral("-lic"), QStringLiteral("/usr/bin/env -0")});
    startChildProcess(process);
    if (!process.waitForStarted(static_cast<int>(timeout.count())))
        return {};
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        stopProcessGroupAndWait(process);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return parseLoginShellEnvironment(process.readAllStandardOutput());
}

EnvironmentMap parseLoginShellEnvironment(const QByteArray& output) {
    EnvironmentMap result;
    for (const QByteArray& piece : output.split('\0')) {
        if (piece.isEmpty())
            continue;
        // A fresh decoder for each entry keeps bad bytes in one from affecting the next.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(piece);
        if (decoder.hasError())
            continue;
        // The first '=' splits: "A=b=c" gives A the value "b=c". An entry without '=' (-1) or with
        // an empty name (0) is skipped.
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        result.insert(text.left(equals), text.mid(equals + 1));
    }
    return result;
}

QString rebuildAgentSearchPath(const std::optional<QString>& path) {
    QStringList entries = path.value_or(QString()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    entries += fixedSearchPathTail();
    QStringList kept;
    for (const QString& entry : std::as_const(entries)) {
        // The first occurrence stays, so the given order beats the fixed tail: "/x:/bin:/x" makes
        // the result start with "/x:/bin", and the tail's own /bin is left out.
        if (entry.isEmpty() || kept.contains(entry))
            continue;
        kept.append(entry);
    }
    return kept.join(QLatin1Char(':'));
}

EnvironmentMap mergeAgentLoginShellEnvironment(const EnvironmentMap& base) {
    return mergeAgentLoginShellEnvironment(base, LockedAgentLoginShellEnvironment::shared().environment());
}

EnvironmentMap mergeAgentLoginShellEnvironment(const EnvironmentMap& base, const EnvironmentMap& captured) {
    EnvironmentMap result = base;
    for (auto it = captured.cbegin(); it != captured.cend(); ++it)
        result.insert(it.key(), it.value());
    const auto path = result.constFind(QStringLiteral("PATH"));
    // Copied out of the map before the insert below changes it; with no PATH at all, the result is
    // the fixed tail.
    const std::optional<QString> current = path != result.cend() ? std::optional(*path) : std::nullopt;
    result.insert(QStringLiteral("PATH"), rebuildAgentSearchPath(current));
    return result;
}

EnvironmentMap currentProcessEnvironment() {
    EnvironmentMap result;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        result.insert(name, environment.value(name));
    return result;
}

} // namespace corvane
