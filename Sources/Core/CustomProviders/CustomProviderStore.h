#pragma once

#include "CustomProviders/CustomProviderDefinition.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

enum class CustomProviderStoreError { invalidName, invalidCommand, notFound, reservedName };
QString description(CustomProviderStoreError error);

class ProjectMemoryQueue;

// The providers a user can pick: the built-in agents' definitions, rebuilt on every reload and never
// written, and the user's own, kept as one record in the global memory project. Used from the main thread,
// which never waits for the memory: the database can be held by another program or stalled behind the
// disk for seconds, so every read and write of it runs on the store's own worker, one after another, and
// what the main thread sees is the list as last read, with its own changes applied at once.
class CustomProviderStore : public QObject {
    Q_OBJECT

public:
    // Where the user's definitions live; tests put a failing writer in place. `load` and `update` run on
    // the worker; `stamp` (a look at the file, no read of the database) on the main thread.
    struct Persistence {
        std::function<std::expected<QJsonArray, QString>()> load;
        // Reads what is stored and writes what the change makes of it, in one transaction: a change the
        // other program makes meanwhile is made before or after it, never lost between the two. The change
        // is told why what is stored does not decode instead; it may be called more than once.
        using Change = std::function<QJsonArray(const std::expected<QJsonArray, QString>& stored)>;
        std::function<std::expected<void, QString>(const Change& change)> update;
        // What the stored definitions' state is, when that can be told without reading them; a reload
        // whose stamp matches the last one read keeps what it has. None: always read.
        std::function<std::optional<QByteArray>()> stamp{};
    };
    static Persistence memoryPersistence(const QString& memoryProjectPath);

    explicit CustomProviderStore(Persistence persistence, QObject* parent = nullptr);
    // Over the global memory project.
    explicit CustomProviderStore(QObject* parent = nullptr);

    // Reads the user's definitions again, unless they are known not to have changed since the last read
    // (every dispatch asks, and the other program may have written them). Returns at once: the list read
    // takes the place of the one shown when it lands (`stateDidChange`), unless a change made here is on
    // its way to the memory meanwhile. A definition that does not decode is left out but written back as
    // it was, so one bad entry costs neither the others nor itself; a read that fails keeps what was
    // read before (at first, the built-in agents alone).
    void reload();
    // Whether the user's definitions were read at least once: until then the list holds the built-in
    // agents alone, and a selection is not judged against it.
    bool hasRead() const { return m_hasRead; }
    // Whether a read or a write is still on its way.
    bool isBusy() const { return m_reading || m_writing > 0; }
    // Ends once no read of `store` is on its way (at once when none is, or when the store goes): a run
    // looks its provider up in the list that read brings, not in the one shown before it. Says why the
    // provider `chosen` cannot be run when it is not in the list because the list could not be read: the
    // run must then not fall back on another agent.
    static QCoro::Task<std::optional<QString>> untilReadEnds(QPointer<CustomProviderStore> store,
                                                             QUuid chosen);
    // Why the last read of the user's definitions failed, every try of it; none once one succeeded.
    const std::optional<QString>& lastReadError() const { return m_lastReadError; }
    // How often one read is tried before it is given up: the memory may be held by another program
    // for a while, and each try waits for it as long as the database lets a caller wait.
    static constexpr int readAttempts = 3;

    const QList<CustomProviderDefinition>& providers() const { return m_providers; }
    std::optional<CustomProviderDefinition> provider(const QUuid& id) const;
    // What a user typed or a button carried: an id, a 1-based number of the current list, a name ignoring
    // case, then part of a name.
    std::optional<CustomProviderDefinition> provider(const QString& reference) const;

    // Each change shows in the list at once and ends once it is written: the definitions stored then
    // (what the other program wrote meanwhile included) have the change made to them, so nothing written
    // elsewhere is lost. A name a built-in provider has is refused: the next reload would drop the
    // definition again.
    QCoro::Task<std::expected<CustomProviderDefinition, CustomProviderStoreError>>
    add(QString name, QString command, CustomProviderProbeResult probe);
    QCoro::Task<std::expected<CustomProviderDefinition, CustomProviderStoreError>>
    applyProbe(QUuid id, CustomProviderProbeResult probe);
    // False, and nothing changes, for a built-in provider's id.
    QCoro::Task<bool> remove(QUuid id);

    // Why the last write of the user's definitions failed; none when it succeeded. The change itself
    // stays in memory until the next reload.
    const std::optional<QString>& lastSaveError() const { return m_lastSaveError; }

    // The built-in agents' definitions, from the templates installed with the program, made afresh.
    static QList<CustomProviderDefinition> builtInProviderDefinitions();
    static bool isBuiltIn(const QUuid& id);
    static bool isBuiltInName(const QString& name);
    static QUuid builtInProviderID(AgentProvider agent);

    // The user's definitions as stored: those that decode (a built-in's namesake left out) and those that
    // do not, kept to be written back as they were.
    struct Stored {
        QList<CustomProviderDefinition> definitions;
        QJsonArray undecodable;
    };

signals:
    void stateDidChange();
    // A read ended, whatever it found.
    void readEnded();

private:
    using Edit = std::function<void(QList<CustomProviderDefinition>&)>;
    void sortByName();
    void startRead(std::optional<QByteArray> stamp, int attempt);
    // Writes `edit`, made to what is stored when the write runs, and takes what was written in.
    QCoro::Task<void> write(Edit edit);

    Persistence m_persistence;
    ProjectMemoryQueue* m_queue = nullptr;
    QList<CustomProviderDefinition> m_providers;
    QJsonArray m_undecodable;
    std::optional<QString> m_lastSaveError;
    std::optional<QString> m_lastReadError;
    std::optional<QByteArray> m_loadedStamp;
    bool m_hasRead = false;
    bool m_reading = false;
    bool m_readAgain = false;
    int m_writing = 0;
    // Counts the changes made here, so a read begun before one does not undo it.
    quint64 m_changes = 0;
};

} // namespace corvane
