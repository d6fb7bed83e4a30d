#pragma once

#include "Progress/ProviderProgressNormalizedTraceEntry.h"
#include "Vocabulary/ProviderProgressVocabulary.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QString>
#include <memory>
#include <optional>

namespace corvane {

// The labelled examples of the progress classifiers: the seed dataset compiled into the program and the
// user's own trace file in the data folder. The trace file holds raw agent output, so it is private
// (0600); it is cut to the last 600 trace ids whenever it is loaded.

inline constexpr qsizetype normalizedTraceCapacity = 600;

QString normalizedTraceFileName();
// The trace file in the data folder, or nothing when the data folder cannot be had.
std::optional<QString> normalizedTraceFilePath();
// The seed dataset among the program's resources.
QString progressSeedDatasetLocation();

// Guards every read and write of both files within the process. Operations marked "the caller holds
// the lock" expect it (and, for the trace file, `TraceFileLock`); the others take it themselves.
QMutex& providerProgressTraceLock();

// The process-wide lock plus an advisory lock shared with the other program on the same data folder, so
// neither a compaction nor an append of one program meets a half-written line of the other.
class TraceFileLock {
public:
    explicit TraceFileLock(const QString& traceFilePath);
    ~TraceFileLock();
    TraceFileLock(const TraceFileLock&) = delete;
    TraceFileLock& operator=(const TraceFileLock&) = delete;

private:
    QMutexLocker<QMutex> m_locker;
    int m_descriptor = -1;
};

// Every readable line, in file order; a file that cannot be read or is not UTF-8 gives nothing. The
// caller holds the lock.
QList<ProviderProgressNormalizedTraceEntry> decodeTraceFileLines(const QString& path);
// One entry per trace id at its first position with the content of its last occurrence.
QList<ProviderProgressNormalizedTraceEntry>
foldDuplicateTraceIDs(const QList<ProviderProgressNormalizedTraceEntry>& entries);
// The caller holds the lock.
QList<ProviderProgressNormalizedTraceEntry> readUniqueTraceEntries(const QString& path);
// Replaces the file atomically (0600). The caller holds the lock.
void rewriteTraceFile(const QList<ProviderProgressNormalizedTraceEntry>& entries, const QString& path);

// The seed entries; an unreadable or missing dataset gives none. Read once per location.
QList<ProviderProgressNormalizedTraceEntry>
loadProgressSeedExamples(const QString& location = progressSeedDatasetLocation());
// The user's traces, compacted in the file when they hold duplicates or more than the capacity. Kept in
// memory until the file changes, so repeated loads cost a file status check.
QList<ProviderProgressNormalizedTraceEntry> loadNormalizedTraceEntries();
// The same list, shared: one list object as long as the file has not changed.
std::shared_ptr<const QList<ProviderProgressNormalizedTraceEntry>> loadSharedNormalizedTraceEntries();
// The seed followed by the traces, a trace replacing the seed entry of its id in place.
QList<ProviderProgressNormalizedTraceEntry>
mergeTraceEntries(const QList<ProviderProgressNormalizedTraceEntry>& seed,
                  const QList<ProviderProgressNormalizedTraceEntry>& local);

// Adds one line at the end of the file (creating it 0600); nothing without a location.
void appendNormalizedTraceEntry(const ProviderProgressNormalizedTraceEntry& entry,
                                const std::optional<QString>& path);
// Appends a copy of the stored trace `traceID` labelled with `category` and stamped now; an id that is
// not in the trace file changes nothing.
void recordNormalizedTraceEntry(const QString& traceID, ProviderOutputCategory category);

// The ISO 8601 form traces are stamped with: UTC, whole seconds, "Z".
QString traceTimestamp(const QDateTime& moment);

} // namespace corvane
