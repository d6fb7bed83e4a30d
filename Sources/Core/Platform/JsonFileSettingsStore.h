#pragma once

#include "Platform/SettingsStore.h"

#include <QJsonObject>
#include <QMutex>

class QFileSystemWatcher;

namespace corvane {

// The settings file both programs share. Reads see what another process wrote (the file is re-read
// when its identity changes); every write re-reads the file under a lock file, applies one change and
// replaces the file atomically, so two processes writing different keys lose nothing. The file is
// mode 0600 inside a 0700 folder. A file that does not decode leaves the values last read in place and
// is moved aside, not overwritten, when the next change is written. A file that cannot be read at all
// (no permission, no file handle left, not a regular file) also leaves the values last read in place,
// and every change is refused until it reads again: writing then would replace what we never saw.
class JsonFileSettingsStore final : public SettingsStore {
    Q_OBJECT
public:
    explicit JsonFileSettingsStore(QString path, QObject* parent = nullptr);
    ~JsonFileSettingsStore() override;

    // The store over the standard settings file of the current user.
    static JsonFileSettingsStore* openStandard(QObject* parent = nullptr);

    QString path() const { return m_path; }

    std::optional<QJsonValue> value(const QString& key) const override;
    WriteResult setValue(const QString& key, const QJsonValue& value) override;
    WriteResult remove(const QString& key) override;
    QStringList keys() const override;
    std::optional<QString> setAsideUndecodableFile() override;

private:
    struct FileIdentity {
        qint64 modifiedNs = -1;
        qint64 size = -1;
        quint64 inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    FileIdentity currentIdentity() const;
    // Brings m_values up to date with the file; returns the keys whose values changed, or why the file
    // could not be read (m_values then stays as it was).
    std::expected<QStringList, SettingsError> reloadIfChangedLocked() const;
    // Emits `changed` for keys a read found changed, from the store's thread once control returns there.
    void announceLater(const QStringList& changedKeys) const;
    WriteResult mutate(const QString& key, const std::optional<QJsonValue>& value);
    // Applies one change to the file (lock file and mutex held); true when the file was rewritten.
    std::expected<bool, SettingsError> writeLocked(const QString& key,
                                                   const std::optional<QJsonValue>& value);
    void watch();
    void onFileSystemChange();

    QString m_path;
    mutable QMutex m_mutex;
    mutable QJsonObject m_values;
    mutable FileIdentity m_identity;
    // The file on disk did not decode when last read; it is moved aside before it is replaced.
    mutable bool m_fileUndecodable = false;
    // Why the file could not be read last time, so the warning is logged once, not on every read.
    mutable QString m_readFailure;
    QFileSystemWatcher* m_watcher = nullptr;
};

} // namespace corvane
