/*
 * Keeps the custom script commands in memory and in one JSON file that another program may change
 * as well. A change takes a lock, merges memory with what the file holds now, and commits: the
 * file is written first, then memory is replaced and the change announced. Holding the lock from
 * that read to the write keeps one program from overwriting the other's change. m_filedIDs, the
 * ids last read from or written to the file, tells a command removed elsewhere from one never
 * filed. Lookups use memory alone and resolve a list number, an id or a name.
 */
#include "Scripts/CustomCommandStore.h"

#include "Platform/AppDataDirectory.h"
#include "Platform/AtomicFile.h"
#include "Platform/JsonDecoding.h"
#include "Platform/Logging.h"
#include "Process/BackgroundCall.h"
#include "Scripts/CommandNames.h"
#include "Scripts/ScriptsSettings.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr int lockRetryMs = 10;

// The lock both programs take around a change of the commands file. flock: the kernel lets go when a
// holder dies, so a crashed program never leaves the other one waiting. Copyable, so that a wait on a
// thread of its own can hand it back; `CommandsFileLock` then owns the descriptor.
struct LockAttempt {
    // Stays -1 whenever `failure` is set. Copies share the descriptor and nothing here closes it,
    // so exactly one copy may be given to a CommandsFileLock.
    int fd = -1;
    // Why the lock is not held; empty when it is, or when there is no file to lock.
    QString failure;
    // Asked for without a wait, another program held it.
    bool heldElsewhere = false;
};

// Without a wait, a lock another program holds is only noted: the caller waits for it elsewhere, or goes
// without.
LockAttempt attemptLock(const QString& path, std::optional<std::chrono::milliseconds> wait) {
    LockAttempt attempt;
    // O_CLOEXEC matters for the lock itself: a child program that inherited the descriptor would
    // keep the flock held after this one closed its own. O_NOFOLLOW makes the open fail if the
    // lock path is a symbolic link.
    attempt.fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (attempt.fd < 0) {
        attempt.failure =
            QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        qCWarning(lcPersistence).noquote() << attempt.failure;
        return attempt;
    }
    const QDeadlineTimer deadline(wait.value_or(std::chrono::milliseconds(0)));
    // flock has no timeout, so a bounded wait is made of non-blocking tries with a short sleep
    // between them. The lock belongs to the open file, not the process, so two attempts within
    // this program exclude each other too.
    while (::flock(attempt.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            attempt.failure =
                QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        // Returns before the warning below, because a lock that is merely busy is an expected
        // outcome here. The deadline of zero set above is never consulted in this case.
        if (!wait) {
            attempt.heldElsewhere = true;
            attempt.failure = QStringLiteral("another Corvane program holds %1").arg(path);
            ::close(std::exchange(attempt.fd, -1));
            return attempt;
        }
        if (deadline.hasExpired()) {
            // The wait is given in seconds with its fraction: 2500 ms reads as 2.5.
            attempt.failure = QStringLiteral("another Corvane program has held %1 for %2 seconds")
                                  .arg(path)
                                  .arg(wait->count() / 1000.0);
            break;
        }
        QThread::msleep(lockRetryMs);
    }
    // Reached with the lock held or with a reason why not. In the second case the descriptor is
    // closed and reset, so a failed attempt never carries one.
    if (!attempt.failure.isEmpty()) {
        qCWarning(lcPersistence).noquote() << attempt.failure;
        ::close(std::exchange(attempt.fd, -1));
    }
    return attempt;
}

} // namespace

class CommandsFileLock {
public:
    // Stands for a store without a file: nothing is locked, saveRefusal reports no obstacle, and a
    // change goes ahead in memory.
    CommandsFileLock() = default;
    explicit CommandsFileLock(LockAttempt attempt) : m_attempt(std::move(attempt)) {}
    ~CommandsFileLock() {
        // Closing the only descriptor releases the flock. The lock file stays on disk: were it
        // deleted, a program still holding the old file and one creating a new file could both
        // believe they have the lock.
        if (m_attempt.fd >= 0)
            ::close(m_attempt.fd);
    }
    // A copy would close the same descriptor twice, and the second close could hit an unrelated
    // file that had been given the number since.
    CommandsFileLock(const CommandsFileLock&) = delete;
    CommandsFileLock& operator=(const CommandsFileLock&) = delete;

    // Why nothing can be saved under the lock: the lock file could not be had.
    std::optional<CustomCommandStoreError> saveRefusal() const {
        if (m_attempt.failure.isEmpty())
            return std::nullopt;
        return CustomCommandStoreError{CustomCommandStoreError::Code::notSaved, m_attempt.failure};
    }

private:
    LockAttempt m_attempt;
};

namespace {

std::optional<QString> dataFilePath(const std::optional<QString>& filename) {
    if (!filename)
        return std::nullopt;
    const auto directory = appDataDirectory();
    if (!directory)
        return std::nullopt;
    return *directory + QLatin1Char('/') + *filename;
}

// The lock sits on a file of its own beside the data. A flock follows the file it was taken on,
// and since each commit replaces the data file, a lock on that would be left behind on the
// replaced one.
std::optional<QString> lockFilePath(const std::optional<QString>& filename) {
    return dataFilePath(filename).transform(
        [](const QString& path) { return path + QStringLiteral(".lock"); });
}

// Stable, so commands created at the same instant keep the order they came in.
void sortByCreation(QList<CustomScriptCommand>& commands) {
    std::stable_sort(
        commands.begin(), commands.end(),
        [](const CustomScriptCommand& a, const CustomScriptCommand& b) { return a.createdAt < b.createdAt; });
}

QSet<QUuid> idsOf(const QList<CustomScriptCommand>& commands) {
    QSet<QUuid> ids;
    for (const auto& command : commands)
        ids.insert(command.id);
    return ids;
}

// Strips a name as normalizeCommandName does, but refuses nothing: text that could not be a name
// simply matches no command.
QString normalizedQueryName(const QString& text) {
    QString name = text.trimmed();
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name.toLower();
}

// Blank text counts as not given, so "   " is stored as absent and not as an empty string.
std::optional<QString> trimmedOrAbsent(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

CustomCommandStore::CustomCommandStore(std::optional<QString> filename, SettingsStore* defaults,
                                       bool migrateLegacyDefaults, QObject* parent)
    : QObject(parent), m_filename(std::move(filename)), m_defaults(defaults),
      m_migrateLegacyDefaults(migrateLegacyDefaults) {}

// Without a filename there is nothing to read, and commit finds no path to write either: such a
// store lives in memory only.
std::optional<QList<CustomScriptCommand>> CustomCommandStore::readFile() const {
    if (!m_filename)
        return std::nullopt;
    return readAppDataJSON<QList<CustomScriptCommand>>(
        *m_filename, [](const QJsonValue& json) -> std::optional<QList<CustomScriptCommand>> {
            return json::decodeList<CustomScriptCommand>(json, json::decodeObject<CustomScriptCommand>);
        });
}

void CustomCommandStore::load() {
    if (!m_filename)
        return;
    // Comes before the read, so that a file the migration leaves is picked up in this same start.
    if (m_migrateLegacyDefaults && m_defaults)
        migrateDefaultsStringToAppDataFile(ScriptsSettings::legacyCustomCommandsJSON.name(), *m_filename,
                                           *m_defaults);
    // Reading needs no lock, as every write replaces the file whole: the read finds the file before or
    // after the other program's change, either of which the next change merges with. It is taken when
    // free, and not waited for: the program is starting.
    const auto lockPath = lockFilePath(m_filename);
    const CommandsFileLock lock =
        lockPath ? CommandsFileLock(attemptLock(*lockPath, std::nullopt)) : CommandsFileLock();
    // When nothing can be read, the list and m_filedIDs stay as they are and no change is
    // announced.
    if (auto loaded = readFile()) {
        m_filedIDs = idsOf(*loaded);
        m_commands = std::move(*loaded);
        emit commandsChanged();
    }
}

// Call it with the lock held and commit before letting go; otherwise the other program's write in
// between would be lost.
QList<CustomScriptCommand> CustomCommandStore::mergedWithFile() {
    const auto filed = readFile();
    // Missing or moved aside as undecodable: this store's list is all there is.
    if (!filed)
        return m_commands;
    // The file is the base, so for an id present on both sides its version wins over the one in
    // memory.
    QList<CustomScriptCommand> merged = *filed;
    const QSet<QUuid> filedNow = idsOf(*filed);
    // An id in m_filedIDs but gone from the file was removed by the other program and must not
    // come back; one in neither was never filed and is kept. With 1, 2 and 4 in memory, 1 and 2
    // filed before, and 1 and 3 in the file now, the result is 1, 3 and 4.
    for (const auto& command : m_commands)
        if (!filedNow.contains(command.id) && !m_filedIDs.contains(command.id))
            merged.append(command);
    sortByCreation(merged);
    return merged;
}

// Expects the caller to hold the lock, as it takes none itself. A failed write returns before
// memory is touched, so the list, m_filedIDs and the listeners all stay with the last good state.
// Where there is no data path the change is made in memory and counts as a success.
std::expected<void, CustomCommandStoreError> CustomCommandStore::commit(QList<CustomScriptCommand> commands) {
    if (const auto path = dataFilePath(m_filename)) {
        QJsonArray array;
        for (const auto& command : commands)
            array.append(command.toJson());
        const auto written = writeFileAtomically(*path, QJsonDocument(array).toJson(QJsonDocument::Compact),
                                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!written) {
            qCCritical(lcPersistence).noquote()
                << QStringLiteral("Failed to write %1: %2").arg(*m_filename, written.error());
            return std::unexpected(
                CustomCommandStoreError{CustomCommandStoreError::Code::notSaved, written.error()});
        }
        // Must precede the move below, which would leave no ids to collect.
        m_filedIDs = idsOf(commands);
    }
    m_commands = std::move(commands);
    emit commandsChanged();
    return {};
}

// Hands back a lock object in every case, even when the lock was not obtained; callers learn that
// from saveRefusal and must ask before changing anything.
QCoro::Task<CustomCommandStore::Lock> CustomCommandStore::lockFile() {
    const auto path = lockFilePath(m_filename);
    if (!path)
        co_return std::make_unique<CommandsFileLock>();
    // One try without waiting settles the usual case on this thread. Success and a real failure
    // are both final; only a lock held elsewhere is worth a wait.
    LockAttempt attempt = attemptLock(*path, std::nullopt);
    if (!attempt.heldElsewhere)
        co_return std::make_unique<CommandsFileLock>(std::move(attempt));
    // The other program holds it: the wait runs on a thread of its own while this one turns.
    QPointer<CustomCommandStore> self(this);
    // Path and wait are copied into the task, since the store may be destroyed while the
    // background thread is still trying.
    auto waiting = runInBackground([path = *path, wait = m_lockWait] { return attemptLock(path, wait); });
    auto lock = std::make_unique<CommandsFileLock>(co_await std::move(waiting));
    if (!self) // the lock won goes with `lock`: nothing may be changed for a store that is gone
        co_return std::make_unique<CommandsFileLock>(
            LockAttempt{-1, QStringLiteral("the store was closed"), false});
    co_return lock;
}

QCoro::Task<std::expected<CustomScriptCommand, CustomCommandStoreError>>
CustomCommandStore::addCommand(QString name, std::optional<QString> displayName, QString scriptPath,
                               std::optional<QString> description, CustomScriptExecutionMode mode,
                               std::optional<QUuid> projectID) {
    // Name and path are checked before the lock is asked for, so bad input costs no wait and
    // leaves the file untouched.
    const auto normalizedName = normalizeCommandName(name);
    if (!normalizedName)
        co_return std::unexpected(normalizedName.error());
    const auto path = normalizeScriptPath(scriptPath);
    if (!path)
        co_return std::unexpected(path.error());

    auto locking = lockFile();
    const Lock lock = co_await std::move(locking);
    // Has to come before any use of a member: if the store was destroyed during the wait, this
    // refusal is what stops the coroutine from touching it.
    if (const auto refused = lock->saveRefusal())
        co_return std::unexpected(*refused);
    QList<CustomScriptCommand> commands = mergedWithFile();
    const auto existing =
        std::find_if(commands.begin(), commands.end(), [&](const CustomScriptCommand& command) {
            // A command is identified by its project and name together, so the same name may exist
            // once per project and once without a project.
            return command.projectID == projectID && command.name == *normalizedName;
        });
    CustomScriptCommand stored;
    if (existing != commands.end()) {
        // Adding under a name already taken updates that entry in place. Its id and creation time
        // stay, so references by id hold and it keeps its place in the creation order.
        existing->displayName = trimmedOrAbsent(displayName);
        existing->scriptPath = *path;
        existing->description = trimmedOrAbsent(description);
        existing->executionMode = mode;
        stored = *existing;
    } else {
        stored = CustomScriptCommand{QUuid::createUuid(),
                                     projectID,
                                     *normalizedName,
                                     trimmedOrAbsent(displayName),
                                     *path,
                                     trimmedOrAbsent(description),
                                     mode,
                                     QDateTime::currentDateTimeUtc()};
        commands.append(stored);
        sortByCreation(commands);
    }
    if (auto committed = commit(std::move(commands)); !committed)
        co_return std::unexpected(committed.error());
    co_return stored;
}

QCoro::Task<std::expected<void, CustomCommandStoreError>> CustomCommandStore::removeCommand(QUuid id) {
    auto locking = lockFile();
    const Lock lock = co_await std::move(locking);
    if (const auto refused = lock->saveRefusal())
        co_return std::unexpected(*refused);
    QList<CustomScriptCommand> commands = mergedWithFile();
    // An id that matches nothing is not an error: the merged list is still written and announced.
    commands.removeIf([&](const CustomScriptCommand& command) { return command.id == id; });
    co_return commit(std::move(commands));
}

std::optional<CustomScriptCommand> CustomCommandStore::commandByName(const QString& name,
                                                                     const QUuid& projectID) const {
    const QString wanted = normalizedQueryName(name);
    if (wanted.isEmpty())
        return std::nullopt;
    // Two passes make the project's own command win over a shared one of the same name, wherever
    // the two stand in the list. A command without a project never equals a project id, so this
    // pass skips it.
    for (const auto& command : m_commands)
        if (command.projectID == projectID && command.name == wanted)
            return command;
    for (const auto& command : m_commands)
        if (!command.projectID && command.name == wanted)
            return command;
    return std::nullopt;
}

std::optional<CustomScriptCommand>
CustomCommandStore::commandByQuery(const QString& query, const QUuid& projectID,
                                   const std::optional<QList<CustomScriptCommand>>& list) const {
    // A number in the query counts along the list given, or along the display order when there is
    // none. The lookup by name afterwards also finds a command that the given list lacks.
    const auto matched = commandMatchingQuery(query, list ? *list : displayOrderedCommands(projectID));
    return matched ? matched : commandByName(query, projectID);
}

// Tries the query as a list position, then as an id, then as a name, each falling through to the
// next. Since a name may be all digits, "2" picks the second of three entries, but with a single
// entry it is looked up as the name "2".
std::optional<CustomScriptCommand>
CustomCommandStore::commandMatchingQuery(const QString& query, const QList<CustomScriptCommand>& list) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$"));
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (integer.match(trimmed).hasMatch()) {
        bool ok = false;
        const qint64 number = trimmed.toLongLong(&ok);
        // Positions count from 1. A number too large for qint64 clears `ok` and, like 0 or one
        // past the end, goes on to the later lookups.
        if (ok && number >= 1 && number <= list.size())
            return list[number - 1];
    }
    if (uuid.match(trimmed).hasMatch()) {
        const QUuid id = QUuid::fromString(trimmed);
        for (const auto& command : list)
            if (command.id == id)
                return command;
    }
    const QString name = normalizedQueryName(trimmed);
    for (const auto& command : list)
        if (command.name == name)
            return command;
    return std::nullopt;
}

// Lists the project's own commands first, then the shared ones whose name the project does not use
// itself. With "deploy" in the project and "deploy" and "lint" shared, the result is the project's
// "deploy" and the shared "lint".
QList<CustomScriptCommand> CustomCommandStore::commandsForProject(const QUuid& projectID) const {
    QList<CustomScriptCommand> ordered = m_commands;
    sortByCreation(ordered);
    QList<CustomScriptCommand> result;
    QSet<QString> ownNames;
    for (const auto& command : ordered)
        if (command.projectID == projectID) {
            result.append(command);
            ownNames.insert(command.name);
        }
    // Needs ownNames complete, hence a second loop: a shared command may be older than the
    // project's command that hides it.
    for (const auto& command : ordered)
        if (!command.projectID && !ownNames.contains(command.name))
            result.append(command);
    return result;
}

QList<CustomScriptCommand> CustomCommandStore::displayOrderedCommands(const QUuid& projectID) const {
    return displayOrdered(commandsForProject(projectID));
}

// Sorts by name, then by age. commandByQuery counts along this order by default, so changing it
// changes which command a typed number picks.
QList<CustomScriptCommand> CustomCommandStore::displayOrdered(QList<CustomScriptCommand> commands) {
    std::stable_sort(commands.begin(), commands.end(),
                     [](const CustomScriptCommand& a, const CustomScriptCommand& b) {
                         if (a.name != b.name)
                             return a.name < b.name;
                         return a.createdAt < b.createdAt;
                     });
    return commands;
}

} // namespace corvane
