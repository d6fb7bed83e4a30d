#include "Conversation/ConversationPersistence.h"

#include "Conversation/ConversationEntries.h"
#include "Conversation/ConversationSettings.h"
#include "Platform/AppDataDirectory.h"
#include "Vocabulary/CallbackAction.h"
#include "Vocabulary/PersistedBridgeConversationEntry.h"

#include "Platform/AtomicFile.h"
#include "Platform/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::ConversationPersistence {

namespace {

using Kind = BridgeSurfaceEvent::Kind;

constexpr int lockRetryMs = 20;

bool isNoticeKind(Kind kind) {
    return kind == Kind::workInfo || kind == Kind::statusUpdate || kind == Kind::error;
}

// The rows of the file that decode, each with its JSON as stored; `dropped` counts those that do not.
struct FileRows {
    QList<std::pair<PersistedBridgeConversationEntry, QJsonObject>> rows;
    qsizetype dropped = 0;
};

std::optional<FileRows> decodeRows(const QJsonValue& json) {
    if (!json.isArray())
        return std::nullopt;
    FileRows decoded;
    for (const QJsonValue& each : json.toArray()) {
        // One bad row costs that row alone: the rest of the conversation still shows.
        auto row =
            each.isObject() ? PersistedBridgeConversationEntry::fromJson(each.toObject()) : std::nullopt;
        if (row)
            decoded.rows.append({std::move(*row), each.toObject()});
        else
            ++decoded.dropped;
    }
    return decoded;
}

// Every writer of the file (each window, each program) holds this while it reads, merges and writes, so
// two writes never interleave and neither loses the other's rows. The kernel lets go of a holder that
// dies.
class FileLock {
public:
    // Without a wait, a lock another writer holds is only noted (`heldElsewhere`), not complained of: the
    // caller waits for it elsewhere, or goes without.
    FileLock(const QString& path, const LockWait* wait)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        if (m_fd < 0) {
            m_failure =
                QStringLiteral("%1 cannot be opened: %2")
                    .arg(QFileInfo(path).completeBaseName(), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                m_failure = QStringLiteral("%1 cannot be locked: %2")
                                .arg(QFileInfo(path).completeBaseName(),
                                     QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            if (!wait) {
                m_heldElsewhere = true;
                m_failure = QStringLiteral("another window or program holds %1")
                                .arg(QFileInfo(path).completeBaseName());
                return;
            }
            if (wait->hasExpired()) {
                m_heldElsewhere = true;
                m_failure = QStringLiteral("another window or program has held %1 for %2 seconds")
                                .arg(QFileInfo(path).completeBaseName())
                                .arg(wait->length().count() / 1000.0);
                break;
            }
            QThread::msleep(lockRetryMs);
        }
        if (m_failure)
            qCWarning(lcPersistence).noquote() << QStringLiteral("Not writing %1: %2").arg(path, *m_failure);
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Why the lock is not held; none when it is.
    const std::optional<QString>& failure() const { return m_failure; }
    // Whether another writer held it all the wait long, or when it was asked for without a wait.
    bool heldElsewhere() const { return m_heldElsewhere; }

private:
    int m_fd;
    std::optional<QString> m_failure;
    bool m_heldElsewhere = false;
};

std::expected<void, QString> writeRows(const QString& path, const QJsonArray& rows) {
    auto written = writeFileAtomically(path, QJsonDocument(rows).toJson(QJsonDocument::Compact),
                                       QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!written)
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to write %1: %2").arg(QString::fromLatin1(fileName), written.error());
    return written;
}

// Rows that a newer window shows as notices, or as nothing.
bool isDropped(const BridgeConversationEntry& entry) {
    if (entry.fileChange || entry.kind == Kind::userActionRequired ||
        tellsRunFailure(entry.origin, entry.kind, entry.agentName))
        return false;
    if (entry.surface && entry.surface->keyboard)
        return false;
    if (entry.providerTrace)
        if (const auto traced = parseBridgeSurfaceEventKind(entry.providerTrace->originalKind))
            if (isNoticeKind(*traced))
                return true;
    return isLegacyProviderStatusEntry(entry) || isNoticeKind(entry.kind);
}

} // namespace

namespace {

// Under the lock: what other windows stored merged with the window's rows.
StoreOutcome storeLocked(const QList<BridgeConversationEntry>& entries, WindowRows& window,
                         const QString& name, const QString& path) {
    const QList<BridgeConversationEntry> permanent = rowsToStore(entries);
    QSet<QUuid> held;
    for (const auto& entry : permanent)
        held.insert(entry.id);

    // What other windows stored since; a file that no longer decodes is moved aside by the read.
    const auto stored = readAppDataJSON<FileRows>(name, decodeRows);
    // Rows that do not decode, which a start that could not lock the file left in place, are kept aside
    // before the rows that do replace them.
    if (stored && stored->dropped > 0)
        (void)moveCorruptFileAside(path);

    struct Row {
        QDateTime createdAt;
        QJsonObject json;
        QStringList attachments;
    };
    const auto pathsOf = [](const PersistedBridgeConversationEntry& row) {
        QStringList paths;
        for (const auto& attachment : row.attachments)
            paths.append(QDir::cleanPath(attachment.filePath));
        return paths;
    };
    QList<Row> merged;
    QHash<QUuid, qsizetype> positions;
    if (stored)
        for (const auto& [row, json] : stored->rows) {
            // Taken away by this window (a row it held and holds no more), or already listed.
            if ((window.held.contains(row.id) && !held.contains(row.id)) || positions.contains(row.id))
                continue;
            positions.insert(row.id, merged.size());
            merged.append({row.createdAt, json, pathsOf(row)});
        }
    for (const BridgeConversationEntry& entry : permanent) {
        const auto persisted = PersistedBridgeConversationEntry::fromEntry(entry);
        Row row{entry.createdAt, persisted.toJson(), pathsOf(persisted)};
        if (const auto at = positions.constFind(entry.id); at != positions.constEnd())
            merged[*at] = std::move(row);
        else {
            positions.insert(entry.id, merged.size());
            merged.append(std::move(row));
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const Row& a, const Row& b) { return a.createdAt < b.createdAt; });

    std::expected<void, QString> outcome;
    window.attachments.clear();
    if (merged.isEmpty()) {
        QFile::remove(path);
    } else {
        QJsonArray rows;
        for (qsizetype i = qMax<qsizetype>(0, merged.size() - storedRowLimit); i < merged.size(); ++i) {
            rows.append(merged[i].json);
            for (const QString& each : merged[i].attachments)
                window.attachments.insert(each);
        }
        outcome = writeRows(path, rows);
    }
    window.held = std::move(held);
    if (!outcome)
        return std::unexpected(StoreFailure{outcome.error()});
    return {};
}

std::optional<QString> filePath() {
    const auto directory = appDataDirectory();
    if (!directory)
        return std::nullopt;
    return QDir(*directory).filePath(QString::fromLatin1(fileName));
}

const QString noDataFolder = QStringLiteral("the application data folder cannot be created");

} // namespace

StoreOutcome store(const QList<BridgeConversationEntry>& entries, WindowRows& window, const LockWait& wait) {
    const auto path = filePath();
    if (!path)
        return std::unexpected(StoreFailure{noDataFolder});
    const FileLock lock(*path + QStringLiteral(".lock"), &wait);
    if (lock.failure())
        return std::unexpected(StoreFailure{*lock.failure(), lock.heldElsewhere()});
    return storeLocked(entries, window, QString::fromLatin1(fileName), *path);
}

StoreOutcome store(const QList<BridgeConversationEntry>& entries, WindowRows& window,
                   std::chrono::milliseconds wait) {
    return store(entries, window, LockWait(wait));
}

std::optional<StoreOutcome> storeUnlessHeld(const QList<BridgeConversationEntry>& entries,
                                            WindowRows& window) {
    const auto path = filePath();
    if (!path)
        return std::unexpected(StoreFailure{noDataFolder});
    const FileLock lock(*path + QStringLiteral(".lock"), nullptr);
    if (lock.heldElsewhere())
        return std::nullopt;
    if (lock.failure())
        return std::unexpected(StoreFailure{*lock.failure()});
    return storeLocked(entries, window, QString::fromLatin1(fileName), *path);
}

std::optional<Restored> restore(SettingsStore& settings) {
    const QString name = QString::fromLatin1(fileName);
    migrateDefaultsStringToAppDataFile(ConversationSettings::legacyConversation.name(), name, settings);
    const auto directory = appDataDirectory();
    if (!directory)
        return std::nullopt;
    const QString path = QDir(*directory).filePath(name);
    // Reading needs no lock (every write replaces the file whole), but setting the file aside or writing the
    // rows that decode does: without it, the next write mends the file instead. The window is opening:
    // it does not wait for another writer.
    const FileLock lock(path + QStringLiteral(".lock"), nullptr);
    const bool mayWrite = !lock.failure();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    file.close();
    Restored restored;
    const auto stored = error.error == QJsonParseError::NoError ? decodeRows(document.array()) : std::nullopt;
    if (!stored || !document.isArray()) {
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to decode %1: %2")
                   .arg(name, error.error != QJsonParseError::NoError ? error.errorString()
                                                                      : QStringLiteral("unexpected content"));
        // Aside whole, so the next write cannot destroy it; the next write's read sets it aside otherwise.
        if (mayWrite)
            restored.keptCopy = moveCorruptFileAside(path);
        return restored;
    }
    if (stored->dropped > 0 && mayWrite) {
        qCCritical(lcPersistence).noquote()
            << QStringLiteral("Failed to decode %1 of the rows of %2").arg(stored->dropped).arg(name);
        // The file as it was stays aside for whoever wants the lost rows back; the rows that decode
        // replace it, so the next window does not find the same fault again.
        restored.keptCopy = moveCorruptFileAside(path);
        restored.droppedRows = stored->dropped;
        QJsonArray rows;
        for (const auto& each : stored->rows)
            rows.append(each.second);
        if (!rows.isEmpty())
            (void)writeRows(path, rows);
    }
    for (const auto& each : stored->rows) {
        BridgeConversationEntry entry = each.first.transcriptEntry();
        if (!isDropped(entry))
            restored.entries.append(std::move(entry));
    }
    return restored;
}

LockWait::LockWait(std::chrono::milliseconds wait)
    : m_length(wait), m_deadline(QDeadlineTimer(wait).deadline()) {}

void LockWait::endWithin(std::chrono::milliseconds wait) {
    const qint64 deadline = QDeadlineTimer(wait).deadline();
    qint64 current = m_deadline.load();
    while (deadline < current && !m_deadline.compare_exchange_weak(current, deadline)) {
    }
}

bool LockWait::hasExpired() const {
    return QDeadlineTimer::current().deadline() >= m_deadline.load();
}

bool isStoredRow(const BridgeConversationEntry& entry) {
    if (!entry.eventReplacementKey)
        return true;
    // A limit's offer answers its prompt; a panel's buttons are asked for again (a window that restores
    // rows asks for no first status).
    return entry.eventReplacementKey->startsWith(QLatin1String(surfacekeys::interactionPrefix)) &&
           entry.surface && entry.surface->keyboard && offersUsageLimitRecovery(*entry.surface->keyboard);
}

QList<BridgeConversationEntry> rowsToStore(const QList<BridgeConversationEntry>& entries) {
    QList<BridgeConversationEntry> rows;
    for (auto entry = entries.crbegin(); entry != entries.crend() && rows.size() < storedRowLimit; ++entry)
        if (isStoredRow(*entry))
            rows.append(*entry);
    std::reverse(rows.begin(), rows.end());
    return rows;
}

QSet<QString> attachmentPaths(const QList<BridgeConversationEntry>& entries) {
    QSet<QString> paths;
    for (const auto& entry : entries)
        if (entry.surface)
            for (const auto& attachment : entry.surface->attachments)
                paths.insert(QDir::cleanPath(attachment.fileURL.isLocalFile()
                                                 ? attachment.fileURL.toLocalFile()
                                                 : attachment.fileURL.path()));
    return paths;
}

bool isLegacyProviderStatusEntry(const BridgeConversationEntry& entry) {
    if (entry.origin != BridgeSurfaceEvent::Origin::provider || entry.kind != Kind::assistantMessage)
        return false;
    if (entry.fileChange || (entry.surface && entry.surface->keyboard))
        return false;
    QString firstLine;
    for (const QString& line : entry.text.split(QLatin1Char('\n')))
        if (!line.isEmpty()) {
            firstLine = line;
            break;
        }
    static const QStringList starts{QStringLiteral("Codex is running "), QStringLiteral("Codex finished: "),
                                    QStringLiteral("Codex completed: "),
                                    QStringLiteral("Codex command failed")};
    static const QStringList whole{QStringLiteral("Codex completed a command."),
                                   QStringLiteral("Codex is interacting with the terminal."),
                                   QStringLiteral("Codex is preparing file changes."),
                                   QStringLiteral("Codex is working..."),
                                   QStringLiteral("Claude is working..."),
                                   QStringLiteral("Antigravity is working...")};
    for (const QString& start : starts)
        if (firstLine.startsWith(start))
            return true;
    return whole.contains(firstLine);
}

} // namespace corvane::ConversationPersistence
