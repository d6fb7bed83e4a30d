#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

namespace corvane {

// The data files this process could not read: moved aside as undecodable, or, for the settings file,
// left in place because it cannot be read at all (a folder in its place, no permission), which refuses
// every change until it reads again. Start-up reads most of them (the settings, the stored conversation,
// the project selection log, ...) before any front listens, and a signal sent then reaches nobody: so
// each is recorded, and whoever tells the user (the window's conversation, the terminal) takes what is
// recorded when it is ready and hears of later moves through `recorded`. One record per process, since
// the reads happen in stores and file helpers that have no front to hand them to.
class UnreadableDataFiles final : public QObject {
    Q_OBJECT
public:
    struct Entry {
        enum class Kind {
            // `path` is the copy kept of a file that did not decode.
            setAside,
            // `path` is the settings file, left where it is; `reason` says why it cannot be read.
            settingsUnreadable,
            // `path` is the copy kept of a file read in part: what could be read of it (`read` items) is
            // used, `unread` records are left out.
            readInPart,
        };
        Kind kind = Kind::setAside;
        QString path;
        QString reason;
        int read = 0;
        int unread = 0;
        bool operator==(const Entry&) const = default;
    };

    static UnreadableDataFiles& shared();

    // Where a file went; from any thread.
    void record(const QString& keptAt);
    // The settings file that cannot be read, and why; from any thread.
    void recordUnreadableSettings(const QString& path, const QString& reason);
    // Where a file read in part went, with what was used of it and what was not; from any thread.
    void recordReadInPart(const QString& keptAt, int read, int unread);
    // What nobody has taken yet, oldest first: each is handed out once.
    QList<Entry> take();

signals:
    // Sent from the thread that recorded; listeners on another thread hear it queued.
    void recorded();

private:
    UnreadableDataFiles() = default;
    void append(Entry entry);

    QMutex m_mutex;
    QList<Entry> m_untold;
};

} // namespace corvane
