/*
 * Settles an update that stopped midway, working from a journal folder tied to the install prefix.
 * Recovery takes the journal's lock, reads the stage from its state file, then moves files forward
 * or back by the name lists stored beside it. A swap is finished if possible and undone if not,
 * and the journal is removed at the end. Each change of stage is written before the steps that
 * rely on it, and the file moves can be repeated, so a recovery that is itself cut short can be
 * resumed.
 */
#include "Update/InstallJournal.h"

#include "Update/InstalledLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

namespace {

using Outcome = UpdateRecovery::Outcome;

QByteArray encoded(const QString& path) {
    return QFile::encodeName(path);
}

bool present(const QString& path) {
    struct stat info {};
    return ::lstat(encoded(path).constData(), &info) == 0;
}

bool sameFile(const QString& left, const QString& right) {
    struct stat a {};
    struct stat b {};
    return ::lstat(encoded(left).constData(), &a) == 0 && ::lstat(encoded(right).constData(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Reads errno, so it has to be called before anything else can overwrite the value of the failed
// call.
QString systemError(const QString& what) {
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

// Held for the recovery's length; a running installer holds the same lock.
class JournalLock {
public:
    // O_NOFOLLOW makes the open fail if the lock's path is a symbolic link; closing the descriptor
    // in the destructor gives up the lock.
    explicit JournalLock(const QString& path)
        : m_fd(::open(encoded(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
    ~JournalLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    bool isOpen() const { return m_fd >= 0; }

    // Polls without blocking, and tries at least once even with a zero wait. With 120 ms the tries
    // fall at roughly 0, 50, 100 and 150 ms, because the deadline is checked only after a failed
    // try.
    bool take(std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

private:
    int m_fd;
};

class Journal {
public:
    explicit Journal(const QString& prefix) : m_prefix(prefix), m_folder(InstallJournal::folderIn(prefix)) {}

    QString path(const QString& name) const { return m_folder + QLatin1Char('/') + name; }
    QString installed(const QString& file) const { return m_prefix + QLatin1Char('/') + file; }

    // A missing or unreadable file reads as an empty state, which recovery treats as a swap that
    // never began.
    QString state() const { return QString::fromUtf8(read(QStringLiteral("state"))).trimmed(); }

    QStringList list(const QString& name) const {
        QStringList lines;
        for (const QByteArray& line : read(name).split('\n'))
            if (!line.isEmpty())
                lines << QFile::decodeName(line);
        return lines;
    }

    bool setState(const QString& state) const {
        // QSaveFile writes a temporary file and renames it on commit, so an interruption leaves
        // either the old state or the new one, not a torn line.
        QSaveFile file(path(QStringLiteral("state")));
        return file.open(QIODevice::WriteOnly) && file.write(state.toUtf8() + '\n') >= 0 && file.commit();
    }

    // Renames every staged file into place, making folders a file needs; the first failure is returned.
    std::optional<QString> finishSwap() const {
        for (const QString& file : list(QStringLiteral("files"))) {
            const QString staged = path(QStringLiteral("new/") + file);
            if (!present(staged))
                continue; // already in place
            const QString target = installed(file);
            if (!QDir().mkpath(QFileInfo(target).absolutePath()))
                return QStringLiteral("%1: the folder could not be made").arg(file);
            // rename replaces an old target in one step, and the staged name vanishes with it,
            // which is how a repeat knows to skip this file.
            if (::rename(encoded(staged).constData(), encoded(target).constData()) != 0)
                return systemError(file);
        }
        return std::nullopt;
    }

    // Puts back what the update replaced and removes what it added. Each step can run again after an
    // interruption: a restored file's backup is gone, an added file's staged copy is gone once it was
    // renamed in.
    std::optional<QString> undoSwap() const {
        for (const QString& file : list(QStringLiteral("existing"))) {
            const QString backup = path(QStringLiteral("backup/") + file);
            const QString target = installed(file);
            // Two hard links to one file are skipped because rename leaves both names in place
            // then, and the target already holds the old content.
            if (!present(backup) || sameFile(backup, target))
                continue;
            if (::rename(encoded(backup).constData(), encoded(target).constData()) != 0)
                return systemError(file);
        }
        for (const QString& file : list(QStringLiteral("added"))) {
            if (present(path(QStringLiteral("new/") + file)))
                continue; // never moved in
            // ENOENT is accepted since an earlier, interrupted undo may have removed the file
            // already.
            if (::unlink(encoded(installed(file)).constData()) != 0 && errno != ENOENT)
                return systemError(file);
        }
        return std::nullopt;
    }

    // Folders the update made, deepest first; a folder that holds something stays.
    void removeCreatedFolders() const {
        QStringList folders = list(QStringLiteral("created-dirs"));
        // A parent path is a prefix of its children's and sorts before them, so descending order
        // yields lib/a/b, lib/a, lib.
        std::sort(folders.begin(), folders.end(), std::greater<>());
        for (const QString& folder : folders)
            ::rmdir(encoded(installed(folder)).constData());
    }

    // The state goes last, so a removal cut short is read as the same stage again.
    bool remove() const {
        QDir folder(m_folder);
        const QStringList entries =
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        bool removed = true;
        for (const QString& entry : entries) {
            if (entry == QLatin1String("state") || entry == QLatin1String("lock"))
                continue;
            const QString full = path(entry);
            const QFileInfo info(full);
            // A link to a folder is removed as a link, so nothing behind it is deleted; &= lets
            // the loop go on after a failure.
            removed &=
                info.isDir() && !info.isSymLink() ? QDir(full).removeRecursively() : QFile::remove(full);
        }
        if (!removed)
            return false;
        QFile::remove(path(QStringLiteral("state")));
        QFile::remove(path(QStringLiteral("lock")));
        return folder.rmdir(m_folder);
    }

private:
    QByteArray read(const QString& name) const {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString m_prefix;
    QString m_folder;
};

UpdateRecovery failedWith(const QString& detail) {
    qCWarning(lcUpdate).noquote() << "An interrupted update could not be recovered:" << detail;
    return {Outcome::failed, detail};
}

} // namespace

UpdateRecovery recoverInterruptedUpdate(const QString& prefix, std::chrono::milliseconds lockWait) {
    const QString folder = InstallJournal::folderIn(prefix);
    struct stat info {};
    if (::lstat(encoded(folder).constData(), &info) != 0)
        return {};
    if (!S_ISDIR(info.st_mode))
        return failedWith(QStringLiteral("%1 is not a folder").arg(folder));
    const Journal journal(prefix);
    JournalLock lock(journal.path(QStringLiteral("lock")));
    if (!lock.isOpen())
        return failedWith(systemError(journal.path(QStringLiteral("lock"))));
    if (!lock.take(lockWait))
        return {Outcome::installerRunning, {}};

    const QString state = journal.state();
    // Stays for a stage other than the two below, such as a journal left at done whose removal was
    // cut short: no files move and it is only cleared.
    Outcome outcome = Outcome::discarded;
    if (state == QLatin1String("swapping")) {
        if (const auto failure = journal.finishSwap()) {
            qCWarning(lcUpdate).noquote()
                << "The interrupted update could not be finished, undoing it:" << *failure;
            // Recorded before any file goes back: with the state still at swapping, the next run
            // would take restored files, whose staged copies are gone, as already in place and
            // report the update finished.
            if (!journal.setState(QStringLiteral("undoing")))
                return failedWith(QStringLiteral("the journal's state could not be written"));
        } else {
            outcome = Outcome::finished;
            if (!journal.setState(QStringLiteral("done")))
                return failedWith(QStringLiteral("the journal's state could not be written"));
        }
    }
    // Read again from disk, so this covers both a swap given up just above and an undo an earlier
    // run began.
    if (journal.state() == QLatin1String("undoing")) {
        if (const auto failure = journal.undoSwap())
            return failedWith(*failure);
        outcome = Outcome::undone;
    }
    // Before the swap the prefix holds the old files and, at most, empty folders the update made.
    if (journal.state() != QLatin1String("done"))
        journal.removeCreatedFolders();
    if (!journal.remove())
        return failedWith(QStringLiteral("%1 could not be removed").arg(folder));
    qCInfo(lcUpdate).noquote() << "Interrupted update in" << prefix
                               << (outcome == Outcome::finished ? "finished"
                                   : outcome == Outcome::undone ? "undone"
                                                                : "cleared");
    return {outcome, {}};
}

// An executable for which no layout is found gives no prefix to look in, so the default result
// comes back.
UpdateRecovery recoverInterruptedUpdateAtStart(const QString& executablePath) {
    const auto layout = InstalledLayout::of(executablePath);
    if (!layout)
        return {};
    return recoverInterruptedUpdate(layout->prefix);
}

} // namespace corvane
