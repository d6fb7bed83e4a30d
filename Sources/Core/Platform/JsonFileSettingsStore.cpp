#include "Platform/JsonFileSettingsStore.h"

#include "Platform/AppPaths.h"
#include "Platform/AtomicFile.h"
#include "Platform/Logging.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QLockFile>
#include <QMutexLocker>

#include <sys/stat.h>

namespace corvane {

namespace {

constexpr int lockTimeoutMs = 5000;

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

} // namespace

JsonFileSettingsStore::JsonFileSettingsStore(QString path, QObject* parent)
    : SettingsStore(parent), m_path(std::move(path)) {
    ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
    {
        QMutexLocker locker(&m_mutex);
        reloadIfChangedLocked();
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

QStringList JsonFileSettingsStore::reloadIfChangedLocked() const {
    const FileIdentity identity = currentIdentity();
    if (identity == m_identity)
        return {};
    m_identity = identity;
    QJsonObject fresh;
    QFile file(m_path);
    if (identity.size >= 0 && file.open(QIODevice::ReadOnly)) {
        bool ok = false;
        fresh = parseSettings(file.readAll(), &ok);
        file.close();
        if (!ok) {
            // Possibly an editor halfway through rewriting the file in place: keep the values last read
            // and touch nothing. The file is moved aside only when we are about to replace it.
            qCWarning(lcSettings) << "Settings file is not a JSON object; keeping the values last read";
            m_fileUndecodable = true;
            return {};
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
        changedKeys = reloadIfChangedLocked();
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
        changedKeys = reloadIfChangedLocked();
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

void JsonFileSettingsStore::setValue(const QString& key, const QJsonValue& value) {
    mutate(key, value);
}

void JsonFileSettingsStore::remove(const QString& key) {
    mutate(key, std::nullopt);
}

void JsonFileSettingsStore::mutate(const QString& key, const std::optional<QJsonValue>& value) {
    QStringList changedKeys;
    {
        QMutexLocker locker(&m_mutex);
        ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
        QLockFile lock(m_path + QStringLiteral(".lock"));
        if (!lock.tryLock(lockTimeoutMs)) {
            qCWarning(lcSettings) << "Settings file is locked; the change of" << key << "was not saved";
            return;
        }
        // Another process may have written since our last read: start from the file, not the cache.
        // What that reload found is announced even when this change itself writes nothing.
        changedKeys = reloadIfChangedLocked();
        if (writeLocked(key, value) && !changedKeys.contains(key))
            changedKeys << key;
    }
    for (const QString& changedKey : changedKeys)
        emit changed(changedKey);
}

bool JsonFileSettingsStore::writeLocked(const QString& key, const std::optional<QJsonValue>& value) {
    const bool present = m_values.contains(key);
    if (!value && !present)
        return false;
    if (value && present && m_values.value(key) == *value)
        return false;
    if (m_fileUndecodable) {
        // About to replace a file we could not read: keep it, under the lock, so a hand edit is not lost.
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
    if (!written) {
        qCWarning(lcSettings) << "Could not write the settings file:" << written.error();
        return false;
    }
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
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &JsonFileSettingsStore::onFileSystemChange);
}

void JsonFileSettingsStore::onFileSystemChange() {
    // An atomic replace swaps the inode, which drops the file from the watch list: add it back.
    if (QFileInfo::exists(m_path) && !m_watcher->files().contains(m_path))
        m_watcher->addPath(m_path);
    QStringList changedKeys;
    {
        QMutexLocker locker(&m_mutex);
        changedKeys = reloadIfChangedLocked();
    }
    for (const QString& key : changedKeys)
        emit changed(key);
}

} // namespace corvane
