#include "Projects/RecentConversationJournal.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/HeldLock.h"
#include "Projects/ProjectMemoryQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QUuid>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

const QString folderName = QStringLiteral("RecentConversationWrites");
const QString fileSuffix = QStringLiteral(".json");
const QString lockSuffix = QStringLiteral(".lock");

QString lockPathOf(const QString& file) {
    return file.left(file.size() - fileSuffix.size()) + lockSuffix;
}

QList<RecentConversationWrite> readWrites(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    in.close();
    if (!document.isObject()) {
        moveCorruptFileAside(file);
        return {};
    }
    QList<RecentConversationWrite> writes;
    for (const auto& value : document.object().value("writes").toArray())
        if (auto write = RecentConversationWrite::fromJson(value.toObject()))
            writes.append(std::move(*write));
    return writes;
}

} // namespace

struct RecentConversationJournal::Round {
    bool held = false;
    // Each write taken or dropped, in order: nothing when taken, else the write and why.
    QList<std::optional<std::pair<RecentConversationWrite, ProjectMemoryError>>> outcomes;
};

struct RecentConversationJournal::Shared {
    struct Entry {
        RecentConversationWrite write;
        bool inFlight = false;
    };

    QMutex mutex;
    QList<Entry> pending;
    QString file; // empty: kept in memory only
    int lock = -1;
    bool roundQueued = false;

    ~Shared() {
        // Nothing waits: the file goes, then its lock. Else both stay for the next program.
        if (!file.isEmpty() && pending.isEmpty()) {
            QFile::remove(file);
            QFile::remove(lockPathOf(file));
        }
        if (lock >= 0)
            ::close(lock);
    }

    // With the mutex held. True when the file holds what waits.
    bool persist() {
        if (file.isEmpty())
            return false;
        if (pending.isEmpty())
            return QFile::remove(file) || !QFile::exists(file);
        QJsonArray writes;
        for (const Entry& entry : std::as_const(pending))
            writes.append(entry.write.toJson());
        return bool(writeFileAtomically(file, QJsonDocument(QJsonObject{{"writes", writes}}).toJson(),
                                        QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // On the memory's worker: every write that waits, in order, but for the projects whose database is held.
    Round drain() {
        Round round;
        QSet<QString> held;
        for (;;) {
            qsizetype index = -1;
            RecentConversationWrite write;
            {
                QMutexLocker locked(&mutex);
                for (qsizetype i = 0; i < pending.size() && index < 0; ++i)
                    if (!held.contains(pending[i].write.projectPath))
                        index = i;
                if (index < 0 || QThread::currentThread()->isInterruptionRequested()) {
                    roundQueued = false;
                    return round;
                }
                pending[index].inFlight = true;
                write = pending[index].write;
            }
            const MemoryResult<void> result = write.apply();
            QMutexLocker locked(&mutex);
            if (!result && result.error().isBusy()) {
                pending[index].inFlight = false;
                held.insert(write.projectPath);
                round.held = true;
                continue;
            }
            // Only this thread removes, and the owner only adds at the end: the index still holds.
            pending.removeAt(index);
            if (result)
                round.outcomes.append(std::nullopt);
            else
                round.outcomes.append(std::pair{std::move(write), result.error()});
            persist();
        }
    }
};

RecentConversationJournal::RecentConversationJournal(ProjectMemoryQueue& memory, FailureLog onFailure,
                                                     std::optional<QString> folder,
                                                     std::chrono::milliseconds retryPause, QObject* parent)
    : QObject(parent), m_memory(&memory), m_onFailure(std::move(onFailure)),
      m_shared(std::make_shared<Shared>()) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(retryPause);
    connect(&m_retry, &QTimer::timeout, this, [this] { drain(); });

    if (!folder)
        if (const auto data = appDataDirectory())
            folder = *data + QLatin1Char('/') + folderName;
    if (!folder || !makePrivateFolder(*folder))
        return;
    const QString own = *folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_shared->lock = takeHeldLock(own + lockSuffix, O_CREAT | O_EXCL);
    if (m_shared->lock < 0)
        return;
    m_shared->file = own + fileSuffix;

    // What programs that are gone left goes first, oldest first; one that still runs holds its lock.
    QDir dir(*folder);
    const auto left =
        dir.entryInfoList({QStringLiteral("*") + fileSuffix}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : left) {
        const QString file = info.absoluteFilePath();
        if (file == m_shared->file)
            continue;
        const int theirs = takeHeldLock(lockPathOf(file), O_CREAT);
        if (theirs < 0)
            continue;
        for (auto& write : readWrites(file))
            m_shared->pending.append({std::move(write), false});
        // Theirs goes only once ours holds it: at every moment a write is in one file or the other.
        if (m_shared->persist()) {
            QFile::remove(file);
            QFile::remove(lockPathOf(file));
        }
        ::close(theirs);
    }
    // A lock whose program is gone and whose file went (nothing waited, or a crash before the first
    // write) guards nothing.
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*") + lockSuffix}, QDir::Files)) {
        const QString lock = info.absoluteFilePath();
        const QString file = lock.left(lock.size() - lockSuffix.size()) + fileSuffix;
        if (file == m_shared->file || QFile::exists(file))
            continue;
        if (const int theirs = takeHeldLock(lock); theirs >= 0) {
            QFile::remove(lock);
            ::close(theirs);
        }
    }
    if (!m_shared->pending.isEmpty())
        drain();
}

RecentConversationJournal::~RecentConversationJournal() {
    m_retry.stop();
    drain(true);
}

void RecentConversationJournal::add(RecentConversationWrite write) {
    {
        QMutexLocker locked(&m_shared->mutex);
        auto& pending = m_shared->pending;
        Shared::Entry* last = pending.isEmpty() ? nullptr : &pending.last();
        // Progress that waits behind progress of the same exchange is one write.
        if (last && !last->inFlight && write.kind == RecentConversationWrite::Kind::sections &&
            last->write.kind == RecentConversationWrite::Kind::sections &&
            last->write.projectPath == write.projectPath && last->write.exchange == write.exchange)
            last->write.absorb(write);
        else
            pending.append({std::move(write), false});
        m_shared->persist();
    }
    drain();
}

qsizetype RecentConversationJournal::waiting() const {
    QMutexLocker locked(&m_shared->mutex);
    return m_shared->pending.size();
}

void RecentConversationJournal::drain(bool atTheEnd) {
    if (!m_memory)
        return;
    const auto shared = m_shared;
    if (atTheEnd) {
        // The queue's own end writes what it was given, within its bound, after every round before.
        m_memory->post([shared] {
            (void)shared->drain();
            return MemoryResult<void>();
        });
        return;
    }
    {
        QMutexLocker locked(&shared->mutex);
        if (std::exchange(shared->roundQueued, true))
            return;
    }
    QPointer<RecentConversationJournal> self(this);
    m_memory->call<Round>([shared] { return shared->drain(); },
                          [self](Round round) {
                              if (self)
                                  self->roundEnded(round);
                          });
}

void RecentConversationJournal::roundEnded(const Round& round) {
    for (const auto& outcome : round.outcomes) {
        if (outcome && m_onFailure)
            m_onFailure(outcome->first, outcome->second);
        emit saveAttempted(outcome ? outcome->second.description() : QString());
    }
    if (round.held) {
        emit writeHeld();
        m_retry.start();
    }
}

} // namespace corvane
