#pragma once

#include "Scripts/CustomCommandStoreError.h"
#include "Scripts/CustomScriptCommand.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

namespace corvane {

class CommandsFileLock;
class SettingsStore;

// The user's custom script commands, kept in one JSON file of the application data directory (or in
// memory only, without a file name). Both programs keep a store over the same file, so every change is
// made under a lock against the file as it is now: the file is read again, merged by id with this
// store's list, changed and written back. A command the other program added survives, and one it
// removed stays removed. Main thread only.
class CustomCommandStore : public QObject {
    Q_OBJECT
public:
    static inline const QString standardFilename = QStringLiteral("bridge.customCommands.json");
    // How long a change waits for the other program to let go of the file's lock.
    static constexpr std::chrono::milliseconds defaultLockWait{5000};

    // `defaults` is where the legacy value lives; it is read only when `migrateLegacyDefaults` is set.
    explicit CustomCommandStore(std::optional<QString> filename = std::nullopt,
                                SettingsStore* defaults = nullptr, bool migrateLegacyDefaults = false,
                                QObject* parent = nullptr);

    const QList<CustomScriptCommand>& commands() const { return m_commands; }

    // Fills the list from the file; an undecodable file is moved aside and leaves the list as it was.
    void load();

    // A change whose file stays locked past `wait`, or cannot be written, is refused (`notSaved`) and
    // changes nothing: written without the lock, it could undo the other program's change or be undone.
    // The wait runs on a thread of its own: the caller's event loop turns meanwhile.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    // Registers a command, or updates the one of the same scope and name (keeping its id, creation time
    // and place). Names are checked before paths; nothing changes on an error. A store that goes while
    // its change waits for the lock changes nothing.
    QCoro::Task<std::expected<CustomScriptCommand, CustomCommandStoreError>>
    addCommand(QString name, std::optional<QString> displayName, QString scriptPath,
               std::optional<QString> description, CustomScriptExecutionMode mode,
               std::optional<QUuid> projectID);
    QCoro::Task<std::expected<void, CustomCommandStoreError>> removeCommand(QUuid id);

    // The project's own command of that slash name, else the general one.
    std::optional<CustomScriptCommand> commandByName(const QString& name, const QUuid& projectID) const;
    // A list number, an id or a name within `list` (the project's display-ordered commands when none),
    // then the slash name in the project.
    std::optional<CustomScriptCommand>
    commandByQuery(const QString& query, const QUuid& projectID,
                   const std::optional<QList<CustomScriptCommand>>& list = std::nullopt) const;
    static std::optional<CustomScriptCommand> commandMatchingQuery(const QString& query,
                                                                   const QList<CustomScriptCommand>& list);
    // The project's commands, then the general ones it does not shadow, each in creation order.
    QList<CustomScriptCommand> commandsForProject(const QUuid& projectID) const;
    // The project's commands in the order lists show and number them: by name, then creation time.
    QList<CustomScriptCommand> displayOrderedCommands(const QUuid& projectID) const;
    static QList<CustomScriptCommand> displayOrdered(QList<CustomScriptCommand> commands);

signals:
    void commandsChanged();

private:
    using Lock = std::unique_ptr<CommandsFileLock>;
    // The file's lock, at once when it is free (or there is no file); none held, and why, when the other
    // program kept it past the wait or this store went while it waited.
    QCoro::Task<Lock> lockFile();
    // The list as it is once the file's current content is taken in; nothing when there is no file.
    QList<CustomScriptCommand> mergedWithFile();
    // Writes `commands` and makes it the list, announcing the change; a write that fails changes nothing.
    std::expected<void, CustomCommandStoreError> commit(QList<CustomScriptCommand> commands);
    std::optional<QList<CustomScriptCommand>> readFile() const;

    QList<CustomScriptCommand> m_commands;
    std::optional<QString> m_filename;
    SettingsStore* m_defaults;
    bool m_migrateLegacyDefaults;
    std::chrono::milliseconds m_lockWait = defaultLockWait;
    // The ids the file held when this store last read or wrote it: one of them missing from the file now
    // was removed by the other program.
    QSet<QUuid> m_filedIDs;
};

} // namespace corvane
