#pragma once

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <csignal>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::test {

// The signals as our programs hold them while they start children, for as long as it lives: SIGPIPE,
// SIGXFSZ and SIGQUIT ignored, the C library's own two signals ignored as some machines hand them to
// every program they start, and SIGUSR2 blocked on the calling thread (a child inherits the mask of the
// thread that forks it). All of it comes back afterwards.
class ProgramSignalSettings {
public:
    ProgramSignalSettings() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (int i = 0; i < count; ++i)
            ::sigaction(ignored[i], &ignore, &m_saved[i]);
        // The C library refuses these two, so only the kernel can be asked.
        const KernelDisposition ignoreDirectly{SIG_IGN};
        for (int i = 0; i < libraryCount; ++i)
            ::syscall(SYS_rt_sigaction, libraryOwn[i], &ignoreDirectly, &m_savedLibraryOwn[i], setBytes);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &m_savedMask);
    }
    ~ProgramSignalSettings() {
        ::pthread_sigmask(SIG_SETMASK, &m_savedMask, nullptr);
        for (int i = 0; i < libraryCount; ++i)
            ::syscall(SYS_rt_sigaction, libraryOwn[i], &m_savedLibraryOwn[i], nullptr, setBytes);
        for (int i = 0; i < count; ++i)
            ::sigaction(ignored[i], &m_saved[i], nullptr);
    }
    ProgramSignalSettings(const ProgramSignalSettings&) = delete;
    ProgramSignalSettings& operator=(const ProgramSignalSettings&) = delete;

private:
    struct KernelDisposition {
        void (*handler)(int) = SIG_DFL;
        unsigned long flags = 0;
        void (*restorer)() = nullptr;
        unsigned long mask[2] = {};
    };
    static constexpr int count = 3;
    static constexpr int ignored[count] = {SIGPIPE, SIGXFSZ, SIGQUIT};
    static constexpr int libraryCount = 2;
    static constexpr int libraryOwn[libraryCount] = {32, 33};
    static constexpr long setBytes = (NSIG - 1) / 8;
    struct sigaction m_saved[count] {};
    KernelDisposition m_savedLibraryOwn[libraryCount]{};
    sigset_t m_savedMask{};
};

// A process's ignored and blocked signals as /proc/<pid>/status gives them, e.g.
// "SigIgn 0000000001001004 SigBlk 0000000000000000"; what a child started as a program expects is
// `kDefaultSignals`. Empty when the text holds neither line.
inline std::string signalMasksIn(const QByteArray& status) {
    static const QRegularExpression line(QStringLiteral("^(SigIgn|SigBlk):\\s*([0-9a-f]+)\\s*$"),
                                         QRegularExpression::MultilineOption);
    QString ignored, blocked;
    for (auto it = line.globalMatch(QString::fromLatin1(status)); it.hasNext();) {
        const auto match = it.next();
        (match.captured(1) == QLatin1String("SigIgn") ? ignored : blocked) = match.captured(2);
    }
    if (ignored.isEmpty() && blocked.isEmpty())
        return {};
    return ("SigIgn " + ignored + " SigBlk " + blocked).toStdString();
}
inline const std::string kDefaultSignals = "SigIgn 0000000000000000 SigBlk 0000000000000000";

// A command that writes the lines of its own status that `signalMasksIn` reads, for a shell that runs a lone
// command in its own place (zsh, which the terminal starts interactive: its builtins would read what it set
// for itself, SIGQUIT ignored and SIGWINCH held).
inline const QString kPrintSignalsInPlace = QStringLiteral("grep -E '^Sig(Ign|Blk):' /proc/$$/status");
// The same for /bin/sh, in builtins only: dash does not always run a lone command in its own place, and a
// program it starts reading its status can find it inside that program's start, when it blocks every signal
// for itself (its vfork), which a loaded machine makes long.
inline const QString kPrintShellSignals =
    QStringLiteral("while IFS= read -r line; do case $line in SigIgn:*|SigBlk:*) echo \"$line\";; esac; done "
                   "</proc/$$/status");

inline std::string signalMasksOfProcess(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) ? signalMasksIn(status.readAll()) : std::string();
}

} // namespace corvane::test
