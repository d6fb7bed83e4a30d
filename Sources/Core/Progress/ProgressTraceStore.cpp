/*
 * Stores progress traces as one JSON object per line and serves them as a shared, unchanging list.
 * Loading folds repeated trace IDs, trims to the capacity, rewrites the file if that removed
 * anything, and caches the result with the file's stamp. Appending leaves the cache alone: the
 * changed stamp makes the next load read again. Reads and writes of the trace file hold
 * `TraceFileLock`, and the cache mutex is released before that lock is taken; keep this order so
 * that the two cannot deadlock.
 */
#include "Progress/ProgressTraceStore.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/FileDescriptorIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using Entry = ProviderProgressNormalizedTraceEntry;
using EntryList = QList<Entry>;

constexpr QFileDevice::Permissions privateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool isLineBreak(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// What tells a changed file from an unchanged one without reading it: a rewrite is a new inode, an
// append a new size, an edit in place a new modification or change time.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// A file that cannot be examined gets the default stamp. Two such stamps are equal, so the cached
// result for a missing file stays valid until the file appears.
FileStamp stampOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return FileStamp{true,
                     static_cast<quint64>(info.st_dev),
                     static_cast<quint64>(info.st_ino),
                     static_cast<qint64>(info.st_size),
                     static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                     static_cast<qint64>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// Path, stamp and entries describe one load and change together under `mutex`. `entries` is null
// until the first load.
struct TraceCache {
    QMutex mutex;
    QString path;
    FileStamp stamp;
    std::shared_ptr<const EntryList> entries;
};

TraceCache& traceCache() {
    static TraceCache cache;
    return cache;
}

// Hands out the same pointer every time, so a caller that compares pointers sees no change.
std::shared_ptr<const EntryList> emptyEntries() {
    static const auto empty = std::make_shared<const EntryList>();
    return empty;
}

} // namespace

QString normalizedTraceFileName() {
    return QStringLiteral("provider-progress-normalized-traces.jsonl");
}

std::optional<QString> normalizedTraceFilePath() {
    const auto folder = appDataDirectory();
    if (!folder)
        return std::nullopt;
    return QDir(*folder).filePath(normalizedTraceFileName());
}

QString progressSeedDatasetLocation() {
    return QStringLiteral(":/corvane/progress/ProviderProgressSeedDataset.jsonl");
}

// Not recursive: a thread that holds it must not load traces or take a `TraceFileLock`, or it
// would wait for itself.
QMutex& providerProgressTraceLock() {
    static QMutex lock;
    return lock;
}

// Takes the mutex against other threads first, then an advisory lock against other processes that
// use the same lock.
TraceFileLock::TraceFileLock(const QString& traceFilePath) : m_locker(&providerProgressTraceLock()) {
    // The folder, not the file: a compaction replaces the file, and a lock on the replaced one would
    // guard nothing. Without the folder the process-wide lock still holds.
    const QByteArray folder = QFile::encodeName(QFileInfo(traceFilePath).absolutePath());
    m_descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_descriptor < 0)
        return;
    // Waits until the lock is free. A signal only interrupts the wait, so it is tried again; any
    // other error gives up the folder lock and keeps the mutex.
    while (::flock(m_descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_descriptor);
            m_descriptor = -1;
            return;
        }
    }
}

TraceFileLock::~TraceFileLock() {
    if (m_descriptor >= 0)
        ::close(m_descriptor); // releases the advisory lock
}

// Bytes that are not valid UTF-8 discard the whole file's result, whereas a line that is not a
// JSON object, or that `fromJson` rejects, is skipped alone. An unreadable file also gives an
// empty list.
EntryList decodeTraceFileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringConverter::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return {};

    EntryList entries;
    const auto decodeLine = [&](qsizetype start, qsizetype end) {
        if (end <= start)
            return;
        const QJsonDocument document =
            QJsonDocument::fromJson(QStringView(text).mid(start, end - start).toUtf8());
        if (!document.isObject())
            return;
        if (auto entry = Entry::fromJson(document.object()))
            entries.append(std::move(*entry));
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text[i].unicode())) {
            decodeLine(start, i);
            start = i + 1;
        }
    }
    decodeLine(start, text.size());
    return entries;
}

// The latest entry wins but keeps the place of the first: A1, B1, A2 becomes A2, B1.
EntryList foldDuplicateTraceIDs(const EntryList& entries) {
    EntryList folded;
    folded.reserve(entries.size());
    QHash<QString, qsizetype> positions;
    positions.reserve(entries.size());
    for (const Entry& entry : entries) {
        const auto found = positions.constFind(entry.traceID);
        if (found == positions.cend()) {
            positions.insert(entry.traceID, folded.size());
            folded.append(entry);
        } else {
            folded[*found] = entry;
        }
    }
    return folded;
}

EntryList readUniqueTraceEntries(const QString& path) {
    return foldDuplicateTraceIDs(decodeTraceFileLines(path));
}

// Call it with the `TraceFileLock` held since the entries were read; a line appended in between
// would be lost when the file is replaced. Entries that cannot be encoded are left out.
void rewriteTraceFile(const EntryList& entries, const QString& path) {
    QByteArray bytes;
    for (const Entry& entry : entries)
        if (const auto line = encodeTraceLine(entry))
            bytes += *line;
    (void)writeFileAtomically(path, bytes, privateFile);
}

EntryList loadProgressSeedExamples(const QString& location) {
    if (!QFile::exists(location))
        return {};
    // The compiled-in dataset never changes while the program runs.
    static QMutex seedCacheMutex;
    static QHash<QString, EntryList> seedCache;
    // A leading colon marks a Qt resource path. Other locations are read anew on each call, since
    // such files can change.
    const bool cacheable = location.startsWith(u':');
    if (cacheable) {
        QMutexLocker locker(&seedCacheMutex);
        if (const auto found = seedCache.constFind(location); found != seedCache.cend())
            return *found;
    }
    EntryList seed;
    {
        QMutexLocker locker(&providerProgressTraceLock());
        seed = readUniqueTraceEntries(location);
    }
    if (cacheable) {
        QMutexLocker locker(&seedCacheMutex);
        // Two threads may both miss the cache and read the dataset; the second insert then just
        // replaces an equal list.
        seedCache.insert(location, seed);
    }
    return seed;
}

std::shared_ptr<const EntryList> loadSharedNormalizedTraceEntries() {
    const auto path = normalizedTraceFilePath();
    if (!path)
        return emptyEntries();
    TraceCache& cache = traceCache();
    {
        QMutexLocker locker(&cache.mutex);
        if (cache.entries && cache.path == *path && cache.stamp == stampOf(*path))
            return cache.entries;
    }

    std::shared_ptr<const EntryList> loaded;
    FileStamp stamp;
    {
        TraceFileLock lock(*path);
        const EntryList lines = decodeTraceFileLines(*path);
        EntryList unique = foldDuplicateTraceIDs(lines);
        // Drops from the front. Since folding keeps first positions, a relabelled entry does not
        // move back to the end and gains no extra time.
        if (unique.size() > normalizedTraceCapacity)
            unique = unique.mid(unique.size() - normalizedTraceCapacity);
        // Skipped lines are missing from both sizes, so they alone cause no rewrite. A file that
        // failed to decode compares 0 with 0 and is not overwritten with nothing.
        if (unique.size() != lines.size())
            rewriteTraceFile(unique, *path);
        // Taken after the rewrite and still under the lock, so the stamp belongs to exactly these
        // entries. An earlier stamp would make our own rewrite look like a foreign change.
        stamp = stampOf(*path);
        loaded = std::make_shared<const EntryList>(std::move(unique));
    }
    QMutexLocker locker(&cache.mutex);
    cache.path = *path;
    cache.stamp = stamp;
    cache.entries = loaded;
    return loaded;
}

EntryList loadNormalizedTraceEntries() {
    return *loadSharedNormalizedTraceEntries();
}

// Local entries come second, so one with a seed entry's trace ID replaces it, in the seed's
// position.
EntryList mergeTraceEntries(const EntryList& seed, const EntryList& local) {
    return foldDuplicateTraceIDs(seed + local);
}

void appendNormalizedTraceEntry(const Entry& entry, const std::optional<QString>& path) {
    if (!path)
        return;
    const auto line = encodeTraceLine(entry);
    if (!line)
        return;
    TraceFileLock lock(*path);
    const QByteArray name = QFile::encodeName(*path);
    struct stat info {};
    // `lstat` does not follow links, so even a link to nowhere counts as present and reaches the
    // open below, where O_NOFOLLOW refuses it.
    if (::lstat(name.constData(), &info) != 0) {
        (void)writeFileAtomically(*path, *line, privateFile);
        return;
    }
    // A link put in the file's place would send raw agent output elsewhere; the line is dropped, and
    // so is the line when the file cannot be opened: it must never replace the stored lines.
    const int descriptor = ::open(name.constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return;
    // Whole lines only: a short write is continued, and readers wait for the folder lock.
    (void)writeAll(descriptor, *line);
    ::close(descriptor);
}

// Changes a label by appending a copy under the same trace ID; the next load folds it over the
// older line. An unknown ID records nothing.
void recordNormalizedTraceEntry(const QString& traceID, ProviderOutputCategory category) {
    const auto traces = loadSharedNormalizedTraceEntries();
    const auto found = std::find_if(traces->cbegin(), traces->cend(),
                                    [&](const Entry& entry) { return entry.traceID == traceID; });
    if (found == traces->cend())
        return;
    Entry relabelled = *found;
    relabelled.timestamp = traceTimestamp(QDateTime::currentDateTimeUtc());
    relabelled.outputCategory = toString(category);
    appendNormalizedTraceEntry(relabelled, normalizedTraceFilePath());
}

// UTC in whole seconds with a closing "Z"; milliseconds are dropped.
QString traceTimestamp(const QDateTime& moment) {
    return moment.toUTC().toString(Qt::ISODate);
}

} // namespace corvane
