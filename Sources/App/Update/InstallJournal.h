#pragma once

#include <QString>
#include <chrono>

namespace corvane {

// The installer's journal: a folder inside the installed prefix, so that the new files it stages and the
// backup it keeps lie on the prefix's own file system and every swap is a rename. The installer script
// writes it; the program's next start reads it when the installer did not get to the end. The names
// below are the script's too.
//
//   state         "staging" (new files copied in, backups linked; the prefix untouched but for new
//                 empty folders), "swapping" (renames under way; every new file staged and compared),
//                 "undoing" (the old files going back), "done"; replaced whole by a rename
//   files         every file of the update (no folders), one per line, below the prefix
//   existing      those the prefix held before, each kept as backup/<file> (a hard link where it can)
//   added         those it did not
//   created-dirs  folders the update made in the prefix
//   new/<file>    the new file, until it is renamed into place
//   lock          held (flock) by a running installer
struct InstallJournal {
    static inline const QString folderName = QStringLiteral(".corvane-update");

    static QString folderIn(const QString& prefix) { return prefix + QLatin1Char('/') + folderName; }
};

struct UpdateRecovery {
    enum class Outcome {
        // No journal: the last install ended, or none ran.
        nothingToDo,
        // An interrupted swap was completed: the new files are in place.
        finished,
        // The old files were put back.
        undone,
        // The journal of an install that had not touched the prefix yet, or had ended, was removed.
        discarded,
        // An installer holds the journal's lock: it is still at work, and it is left alone.
        installerRunning,
        // Something could not be renamed or removed; the journal stays for the next start. `detail` says
        // what.
        failed,
    };
    Outcome outcome = Outcome::nothingToDo;
    QString detail{};

    // Whether the installed files changed, so a program started from them before should start again.
    bool changedInstalledFiles() const { return outcome == Outcome::finished || outcome == Outcome::undone; }
};

// Finishes a swap the installer began (every new file was staged and compared by then), completes an
// undo it began, or drops the journal of an install that had not reached the prefix's files. Waits up to
// `lockWait` for a running installer to let go of the lock.
UpdateRecovery recoverInterruptedUpdate(const QString& prefix,
                                        std::chrono::milliseconds lockWait = std::chrono::seconds(3));

// The program's start: recovers the prefix the program at `executablePath` is installed in, if it is.
UpdateRecovery recoverInterruptedUpdateAtStart(const QString& executablePath);

} // namespace corvane
