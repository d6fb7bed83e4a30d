#include "Platform/JsonFileSettingsStore.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Expected.h"
#include "Platform/FileDescriptorIO.h"
#include "Platform/Logging.h"
#include "Platform/UnreadableDataFiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int lockTimeoutMs = 5000;
constexpr int lockRetryMs = 20;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QJsonObject parseSettings(const QByteArray& bytes, bool* ok) {
    *ok = true;
    if (bytes.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *ok = false;
        return {};
    }
    return document.object();
}

// An open file descriptor, closed when it goes.
class FileHandle {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileHandle& operator=(FileHandle&&) = delete;
    ~FileHandle() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// The whole settings file, or nothing when there is none. Opened without blocking and checked to be a
// regular file before a byte is read: a FIFO or a device at the path must not stall the program.
std::expected<std::optional<QByteArray>, QString> readSettingsFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    const FileHandle file(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd() < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return std::unexpected(systemError(errno));
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0)
        return std::unexpected(systemError(errno));
    if (!S_ISREG(info.st_mode))
        return std::unexpected(QStringLiteral("not a regular file"));
    QByteArray bytes;
    if (!readAll(file.fd(), bytes))
        return std::unexpected(systemError(errno));
    return bytes;
}

// The lock that serialises writers of every process. flock rather than QLockFile: the kernel lets go
// when a holder dies, and a lock file that cannot be created reports the system's reason instead of
// passing for a busy lock.
std::expected<FileHandle, SettingsError> lockSettingsFile(const QString& lockPath) {
    FileHandle lock(
        ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.fd() < 0)
        return std::unexpected(SettingsError{SettingsError::Code::writeFailed, systemError(errno)});
    const QDeadlineTimer deadline(lockTimeoutMs);
    while (::flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return std::unexpected(SettingsError{SettingsError::Code::writeFailed, systemError(errno)});
        if (deadline.hasExpired())
            return std::unexpected(SettingsError{SettingsError::Code::lockBusy, {}});
        QThread::msleep(lockRetryMs);
    }
    return lock;
}

} // namespace

JsonFileSettingsStore::JsonFileSettingsStore(QString path, QObject* parent)
    : SettingsStore(parent), m_path(std::move(path)) {
    ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
    {
        QMutexLocker locker(&m_mutex);
        // The path is left as it is, and every change is refused while it stays so: the user hears of it
        // at start from each front, not first from a change that is refused later.
        if (const auto read = reloadIfChangedLocked();
            !read && read.error().code == SettingsError::Code::unreadable)
            UnreadableDataFiles::shared().recordUnreadableSettings(m_path, read.error().reason);
    }
    watch();
}

JsonFileSettingsStore::~JsonFileSettingsStore() = default;

JsonFileSettingsStore* JsonFileSettingsStore::openStandard(QObject* parent) {
    return new JsonFileSettingsStore(settingsFilePath(), parent);
}

JsonFileSettingsStore::FileIdentity JsonFileSettingsStore::currentIdentity() const {
    struct stat info {};
    if (::stat(QFile::encodeName(m_path).constData(), &info) != 0)
        return {};
    return {qint64(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec, qint64(info.st_size),
            quint64(info.st_ino)};
}

std::expected<QStringList, SettingsError> JsonFileSettingsStore::reloadIfChangedLocked() const {
    const FileIdentity identity = currentIdentity();
    if (identity == m_identity)
        return QStringList();
    const auto read = readSettingsFile(m_path);
    if (!read) {
        // Not an empty file: the values last read stay, and the identity is not taken, so the next
        // access tries again.
        if (m_readFailure != read.error())
            qCWarning(lcSettings) << "Cannot read the settings file:" << read.error()
                                  << "- keeping the values last read and saving no change";
        m_readFailure = read.error();
        return std::unexpected(SettingsError{SettingsError::Code::unreadable, read.error()});
    }
    m_readFailure.clear();
    m_identity = identity;
    QJsonObject fresh;
    if (*read) {
        bool ok = false;
        fresh = parseSettings(**read, &ok);
        if (!ok) {
            // Possibly an editor halfway through rewriting the file in place: keep the values last read
            // and touch nothing. The file is moved aside only when we are about to replace it.
            qCWarning(lcSettings) << "Settings file is not a JSON object; keeping the values last read";
            m_fileUndecodable = true;
            return QStringList();
        }
    }
    m_fileUndecodable = false;
    QStringList changedKeys;
    for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it)
        if (m_values.value(it.key()) != it.value() || !m_values.contains(it.key()))
            changedKeys << it.key();
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it)
        if (!fresh.contains(it.key()))
            changedKeys << it.key();
    m_values = fresh;
    return changedKeys;
}

std::optional<QJsonValue> JsonFileSettingsStore::value(const QString& key) const {
    QStringList changedKeys;
    std::optional<QJsonValue> found;
    {
        QMutexLocker locker(&m_mutex);
        changedKeys = reloadIfChangedLocked().value_or(QStringList());
        const auto it = m_values.constFind(key);
        if (it != m_values.constEnd())
            found = *it;
    }
    announceLater(changedKeys);
    return found;
}

QStringList JsonFileSettingsStore::keys() const {
    QStringList changedKeys;
    QStringList result;
    {
        QMutexLocker locker(&m_mutex);
        changedKeys = reloadIfChangedLocked().value_or(QStringList());
        result = m_values.keys();
    }
    announceLater(changedKeys);
    return result;
}

void JsonFileSettingsStore::announceLater(const QStringList& changedKeys) const {
    // A read that finds the file changed has taken the news the watcher would otherwise bring (the watcher
    // then sees nothing new), so it passes it on. Reads come from any thread and from inside slots, so the
    // signal goes out later from the store's own thread rather than from inside the read.
    if (changedKeys.isEmpty())
        return;
    auto* self = const_cast<JsonFileSettingsStore*>(this);
    QMetaObject::invokeMethod(
        self,
        [self, changedKeys] {
            for (const QString& key : changedKeys)
                emit self->changed(key);
        },
        Qt::QueuedConnection);
}

SettingsStore::WriteResult JsonFileSettingsStore::setValue(const QString& key, const QJsonValue& value) {
    return mutate(key, value);
}

SettingsStore::WriteResult JsonFileSettingsStore::remove(const QString& key) {
    return mutate(key, std::nullopt);
}

SettingsStore::WriteResult JsonFileSettingsStore::mutate(const QString& key,
                                                         const std::optional<QJsonValue>& value) {
    QStringList changedKeys;
    WriteResult outcome;
    {
        QMutexLocker locker(&m_mutex);
        ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
        // The lock lives in the temporary that lockSettingsFile returns, so it is held until the end of
        // this statement: through the reload and the write.
        outcome = andThen(lockSettingsFile(m_path + QStringLiteral(".lock")), [&](const FileHandle&) {
            // Another process may have written since our last read: start from the file, not the cache.
            // What that reload found is announced even when this change itself writes nothing.
            auto written = andThen(reloadIfChangedLocked(), [&](QStringList found) {
                changedKeys = std::move(found);
                return writeLocked(key, value);
            });
            return transform(std::move(written), [&](bool rewritten) {
                if (rewritten && !changedKeys.contains(key))
                    changedKeys << key;
            });
        });
    }
    if (!outcome)
        qCWarning(lcSettings).noquote()
            << "The change of" << key << "was not saved:" << outcome.error().description();
    for (const QString& changedKey : changedKeys)
        emit changed(changedKey);
    emit saveAttempted(key, outcome ? QString() : outcome.error().description());
    return outcome;
}

std::optional<QString> JsonFileSettingsStore::setAsideUndecodableFile() {
    QMutexLocker locker(&m_mutex);
    reloadIfChangedLocked();
    if (!m_fileUndecodable)
        return std::nullopt;
    const auto lock = lockSettingsFile(m_path + QStringLiteral(".lock"));
    if (!lock)
        return std::nullopt;
    const QString keptAt = moveCorruptFileAside(m_path);
    if (keptAt.isEmpty())
        return std::nullopt;
    m_fileUndecodable = false;
    m_identity = currentIdentity();
    return keptAt;
}

std::expected<bool, SettingsError>
JsonFileSettingsStore::writeLocked(const QString& key, const std::optional<QJsonValue>& value) {
    const bool present = m_values.contains(key);
    if (!value && !present)
        return false;
    if (value && present && m_values.value(key) == *value)
        return false;
    if (m_fileUndecodable) {
        // About to replace a file we could not read: keep it, under the lock, so a hand edit is not lost.
        // The copy is recorded process-wide for the fronts' notice.
        moveCorruptFileAside(m_path);
        m_fileUndecodable = false;
    }
    QJsonObject next = m_values;
    if (value)
        next.insert(key, *value);
    else
        next.remove(key);
    const auto written = writeFileAtomically(m_path, QJsonDocument(next).toJson(QJsonDocument::Indented),
                                             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!written)
        return std::unexpected(SettingsError{SettingsError::Code::writeFailed, written.error()});
    m_values = next;
    m_identity = currentIdentity();
    return true;
}

void JsonFileSettingsStore::watch() {
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(QFileInfo(m_path).absolutePath());
    if (QFileInfo::exists(m_path))
        m_watcher->addPath(m_path);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &JsonFileSettingsStore::onFileSystemChange);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this,
            &JsonFileSettingsStore::onFileSystemChange);
}

void JsonFileSettingsStore::onFileSystemChange() {
    // An atomic replace swaps the inode, which drops the file from the watch list: add it back.
    if (QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
    QStringList changedKeys;
    {
        QMutexLocker locker(&m_mutex);
        changedKeys = reloadIfChangedLocked().value_or(QStringList());
    }
    for (const QString& key : changedKeys)
        emit changed(key);
}

} // namespace corvane
