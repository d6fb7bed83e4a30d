#include "Process/BridgeTerminalSession.h"

#include "Platform/AppDataDirectory.h"
#include "Process/ChildProcess.h"
#include "Process/ProcessTable.h"
#include "Process/TerminalChildReaper.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvane {

Q_LOGGING_CATEGORY(lcTerminal, "Corvane.Terminal")

namespace {

constexpr qsizetype kReadSize = 64 * 1024;
// Reads per wake-up: a flood of output still lets the event loop draw and take keys in between.
constexpr int kReadsPerActivation = 16;

// Variables the terminal's shell must not inherit: a bash start-up file would run in every script the
// shell starts, and the bridge marker would make tools think the bridge started them.
constexpr const char* kRemovedVariables[] = {"BASH_ENV", "CORVANE_BRIDGE"};

// Everything the child needs, built before the fork: between fork and exec the child may only make
// async-signal-safe calls, so it must not allocate, build strings or touch the environment functions.
struct ShellLaunch {
    QByteArray executable;
    QByteArray directory;
    std::vector<QByteArray> argumentTexts;
    std::vector<QByteArray> environmentTexts;
    std::vector<char*> arguments;
    std::vector<char*> environment;
    int highestDescriptor = 1024;
};

// zsh opens its first-run menu for a user whose start-up folder holds none of its files: every user
// whose login shell is another (bash on a new Debian account) or whose home is new. In the terminal that
// menu would take the first keys typed and lay itself out over the view. Such a shell reads the file
// below from a folder of ours instead; once the user has a start-up file of their own, the next shell
// reads theirs. The file gives ZDOTDIR back, so what runs in the terminal sees the user's environment.
constexpr const char* kZshStartupFileNames[] = {".zshenv", ".zprofile", ".zshrc", ".zlogin"};
constexpr QByteArrayView kFallbackZshrc =
    "# Read by the shell of Corvane's terminal while your home holds no zsh start-up file of its own\n"
    "# (zsh would open its first-run menu). A ~/.zshrc of yours takes its place.\n"
    "unset ZDOTDIR\n"
    "PROMPT='%n@%m %1~ %# '\n";

std::optional<QByteArray> fallbackZshStartupFolder() {
    const QString own = qEnvironmentVariableIsEmpty("ZDOTDIR") ? qEnvironmentVariable("HOME")
                                                               : qEnvironmentVariable("ZDOTDIR");
    if (own.isEmpty())
        return std::nullopt;
    for (const char* name : kZshStartupFileNames) {
        if (QFileInfo::exists(QDir(own).filePath(QString::fromLatin1(name))))
            return std::nullopt;
    }
    const std::optional<QString> data = appDataDirectory();
    if (!data)
        return std::nullopt;
    const QString folder = QDir(*data).filePath(QStringLiteral("TerminalShell"));
    const QString path = QDir(folder).filePath(QStringLiteral(".zshrc"));
    if (QFile existing(path); !existing.open(QIODevice::ReadOnly) || existing.readAll() != kFallbackZshrc) {
        QSaveFile file(path);
        if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly) ||
            file.write(kFallbackZshrc.data(), kFallbackZshrc.size()) != kFallbackZshrc.size() ||
            !file.commit()) {
            qCWarning(lcTerminal) << "Could not write the terminal's zsh start-up file" << path;
            return std::nullopt;
        }
    }
    return QFile::encodeName(folder);
}

bool namesVariable(const char* entry, const char* name) {
    const size_t length = std::strlen(name);
    return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

ShellLaunch prepareLaunch(const QString& directory, const std::optional<QString>& command) {
    ShellLaunch launch;
    launch.executable = BridgeTerminalSession::kShellPath.toLocal8Bit();
    launch.directory = directory.toLocal8Bit();
    launch.argumentTexts = {QByteArrayLiteral("zsh")};
    if (command) {
        launch.argumentTexts.push_back(QByteArrayLiteral("-lc"));
        launch.argumentTexts.push_back(command->toUtf8());
    } else {
        launch.argumentTexts.push_back(QByteArrayLiteral("-l"));
    }
    const std::optional<QByteArray> startupFolder = fallbackZshStartupFolder();
    for (char** entry = environ; entry && *entry; ++entry) {
        bool keep = !namesVariable(*entry, "TERM") && !namesVariable(*entry, "SHELL") &&
                    !(startupFolder && namesVariable(*entry, "ZDOTDIR"));
        for (const char* removed : kRemovedVariables)
            keep = keep && !namesVariable(*entry, removed);
        if (keep)
            launch.environmentTexts.emplace_back(*entry);
    }
    launch.environmentTexts.emplace_back("TERM=xterm-256color");
    launch.environmentTexts.emplace_back("SHELL=" + BridgeTerminalSession::kShellPath.toLocal8Bit());
    if (startupFolder)
        launch.environmentTexts.emplace_back("ZDOTDIR=" + *startupFolder);
    for (QByteArray& text : launch.argumentTexts)
        launch.arguments.push_back(text.data());
    launch.arguments.push_back(nullptr);
    for (QByteArray& text : launch.environmentTexts)
        launch.environment.push_back(text.data());
    launch.environment.push_back(nullptr);
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        launch.highestDescriptor = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    return launch;
}

// The child's side of the fork: async-signal-safe calls only, then exec.
[[noreturn]] void runShell(const ShellLaunch& launch) {
    // Dispositions the bridge set (an ignored SIGPIPE would keep `yes | head` running forever) and its
    // blocked signals must not reach the shell.
    resetChildSignals();
    // Descriptors of the bridge (another tab's terminal, sockets, files) are not the shell's business,
    // and another terminal's master kept open here would never see its shell hang up.
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
#endif
        for (int fd = 3; fd < launch.highestDescriptor; ++fd)
            ::close(fd);
    if (!launch.directory.isEmpty() && ::chdir(launch.directory.constData()) != 0) {
        // A directory that cannot be entered leaves the shell where the bridge is.
    }
    ::execve(launch.executable.constData(), launch.arguments.data(), launch.environment.data());
    ::_exit(127);
}

} // namespace

BridgeTerminalSession::BridgeTerminalSession(QObject* parent) : QObject(parent) {
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setTimerType(Qt::PreciseTimer);
    m_flushTimer.setInterval(kOutputCoalescing);
    connect(&m_flushTimer, &QTimer::timeout, this, &BridgeTerminalSession::flush);
    m_drawnSizeTimer.setSingleShot(true);
    m_drawnSizeTimer.setInterval(kDrawnSizeWait);
    connect(&m_drawnSizeTimer, &QTimer::timeout, this, [this] {
        m_awaitsDrawnSize = false;
        launchWaitingStart();
    });
}

BridgeTerminalSession::~BridgeTerminalSession() {
    m_flushTimer.stop();
    hangUpChild();
    closeTerminal();
}

void BridgeTerminalSession::startTerminalProcess(const QString& workingDirectory,
                                                 const std::optional<QString>& command) {
    if (workingDirectory.isEmpty())
        return;
    if ((m_isRunning || m_waitingStart) && workingDirectory == m_cwd && !command)
        return;
    stop();
    m_cwd = workingDirectory;
    m_replay.clear();
    m_pendingOutput.clear();
    m_decoder = Utf8StreamDecoder();
    if (m_awaitsDrawnSize) {
        m_waitingStart = command;
        m_drawnSizeTimer.start();
        return;
    }
    launch(command);
}

void BridgeTerminalSession::awaitDrawnSize() {
    if (!m_hasDrawnSize && !m_isRunning)
        m_awaitsDrawnSize = true;
}

void BridgeTerminalSession::launchWaitingStart() {
    m_drawnSizeTimer.stop();
    if (const auto waiting = std::exchange(m_waitingStart, std::nullopt))
        launch(*waiting);
}

void BridgeTerminalSession::launch(const std::optional<QString>& command) {
    const ShellLaunch launch = prepareLaunch(m_cwd, command);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(m_rows);
    size.ws_col = static_cast<unsigned short>(m_columns);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0)
        runShell(launch);
    if (pid < 0 || master < 0) {
        qCWarning(lcTerminal) << "Could not open a pseudo-terminal:" << std::strerror(errno);
        if (master >= 0)
            ::close(master);
        emit outputChunk(kStartFailureLine);
        setRunning(false, {});
        return;
    }
    // forkpty has no close-on-exec flag of its own; children the bridge starts later must not hold this
    // terminal open.
    ::fcntl(master, F_SETFD, ::fcntl(master, F_GETFD) | FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_masterFd = master;
    m_childPid = pid;
    m_readNotifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
    m_readNotifier->setEnabled(m_outputHolds == 0);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &BridgeTerminalSession::readAvailable);
    m_writeNotifier = new QSocketNotifier(master, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &BridgeTerminalSession::writeQueuedInput);
    setRunning(true, QDateTime::currentDateTime());
}

void BridgeTerminalSession::stop() {
    m_waitingStart.reset();
    m_drawnSizeTimer.stop();
    m_flushTimer.stop();
    m_pendingOutput.clear();
    hangUpChild();
    closeTerminal();
    setRunning(false, {});
}

void BridgeTerminalSession::resize(qint64 columns, qint64 rows) {
    m_columns = static_cast<int>(std::clamp<qint64>(columns, 2, 65535));
    m_rows = static_cast<int>(std::clamp<qint64>(rows, 1, 65535));
    m_hasDrawnSize = true;
    if (std::exchange(m_awaitsDrawnSize, false))
        launchWaitingStart();
    if (m_masterFd < 0)
        return;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(m_rows);
    size.ws_col = static_cast<unsigned short>(m_columns);
    ::ioctl(m_masterFd, TIOCSWINSZ, &size);
}

void BridgeTerminalSession::sendInput(const QByteArray& bytes) {
    if (m_masterFd < 0 || bytes.isEmpty())
        return;
    m_queuedInput += bytes;
    writeQueuedInput();
}

void BridgeTerminalSession::holdOutput() {
    ++m_outputHolds;
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
}

void BridgeTerminalSession::releaseOutput() {
    m_outputHolds = std::max(0, m_outputHolds - 1);
    if (m_readNotifier && m_outputHolds == 0)
        m_readNotifier->setEnabled(true);
}

void BridgeTerminalSession::writeQueuedInput() {
    while (m_masterFd >= 0 && !m_queuedInput.isEmpty()) {
        const ssize_t written = ::write(m_masterFd, m_queuedInput.constData(), m_queuedInput.size());
        if (written > 0) {
            m_queuedInput.remove(0, written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A paste larger than the terminal's input queue: the rest follows as the shell reads.
            m_writeNotifier->setEnabled(true);
            return;
        }
        m_queuedInput.clear();
    }
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

void BridgeTerminalSession::readAvailable() {
    QString text;
    bool ended = false;
    QByteArray buffer(kReadSize, Qt::Uninitialized);
    for (int reads = 0; reads < kReadsPerActivation && m_masterFd >= 0 && m_outputHolds == 0; ++reads) {
        const ssize_t count = ::read(m_masterFd, buffer.data(), buffer.size());
        if (count > 0) {
            text += m_decoder.decode(QByteArray(buffer.constData(), count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // End of file, or EIO once every descriptor of the shell's side is closed.
        ended = true;
        break;
    }
    if (ended)
        text += m_decoder.finish();
    append(text);
    if (ended)
        endOfOutput();
}

void BridgeTerminalSession::append(const QString& text) {
    if (text.isEmpty())
        return;
    m_pendingOutput += text;
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void BridgeTerminalSession::flush() {
    m_flushTimer.stop();
    const QString text = std::exchange(m_pendingOutput, QString());
    if (text.isEmpty())
        return;
    m_replay.append(text);
    emit outputChunk(text);
}

void BridgeTerminalSession::endOfOutput() {
    flush();
    closeTerminal();
    reapTerminalChild(std::exchange(m_childPid, -1));
    setRunning(false, {});
}

void BridgeTerminalSession::closeTerminal() {
    // The end of output is noticed inside the read notifier's own signal: it goes once that returns.
    for (QSocketNotifier* notifier :
         {std::exchange(m_readNotifier, nullptr), std::exchange(m_writeNotifier, nullptr)}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    m_queuedInput.clear();
    if (m_masterFd >= 0)
        ::close(std::exchange(m_masterFd, -1));
}

void BridgeTerminalSession::hangUpChild() {
    if (m_childPid <= 0)
        return;
    // The job in the foreground is asked before the terminal closes, while it can still be told.
    const pid_t foreground = m_masterFd >= 0 ? ::tcgetpgrp(m_masterFd) : -1;
    hangUpTerminalChild(std::exchange(m_childPid, -1), foreground, kStopGracePeriod);
}

void BridgeTerminalSession::setRunning(bool running, const QDateTime& startedAt) {
    const bool runningChanged = running != m_isRunning;
    const bool startedChanged = startedAt != m_startedAt;
    m_isRunning = running;
    m_startedAt = startedAt;
    if (runningChanged)
        emit isRunningChanged(running);
    if (startedChanged)
        emit startedAtChanged();
}

bool BridgeTerminalSession::runsACommand() const {
    if (!m_isRunning || m_masterFd < 0 || m_childPid <= 0)
        return false;
    const pid_t group = ::tcgetpgrp(m_masterFd);
    if (group > 0 && group != pid_t(m_childPid))
        return true;
    // The shell leads a session of its own (forkpty): whatever it started and is still of it lives on
    // the shell's terminal and is hung up with it. A table that cannot be read reads as a command
    // running: the question is the safe side.
    const QList<ProcessStatus> table = processTable();
    if (table.isEmpty())
        return true;
    return std::ranges::any_of(table, [this](const ProcessStatus& process) {
        return process.session == m_childPid && process.pid != m_childPid && process.living();
    });
}

} // namespace corvane
