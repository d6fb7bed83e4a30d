#pragma once

#include <QSet>
#include <QString>

namespace corvane {

// What one running program still waits to send with a prompt, written beside the media it names so that
// the other program's pruning leaves those files alone. One hidden file per instance in the media folder
// ("pending-media-<pid>-<id>.json", hidden so that pruning never takes it for media), removed when the
// instance ends or lists nothing. A file left by a program that died is ignored and removed.
class PendingMediaManifest {
public:
    PendingMediaManifest();
    ~PendingMediaManifest();
    PendingMediaManifest(const PendingMediaManifest&) = delete;
    PendingMediaManifest& operator=(const PendingMediaManifest&) = delete;

    // Replaces what this instance lists: clean absolute paths.
    void record(const QSet<QString>& paths);

private:
    QString m_fileName;
    bool m_written = false;
};

// Every path that a running program (this one included) lists as pending.
QSet<QString> pendingMediaOfRunningPrograms();

// Deletes every regular file under the media folder that `referenced` does not name, nor any running
// program lists as pending. Hidden entries and everything inside hidden folders stay, folders stay, links
// are neither followed nor deleted. Paths are compared after cleaning ("." and ".." resolved, links not).
// Never fails: what cannot be read or deleted stays.
void pruneUnreferencedBridgeMedia(const QSet<QString>& referenced);

} // namespace corvane
