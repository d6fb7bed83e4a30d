#pragma once

#include "CustomProviders/CustomProviderDefinition.h"

#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

namespace corvane {

enum class CustomProviderStoreError { invalidName, invalidCommand, notFound, reservedName };
QString description(CustomProviderStoreError error);

// The providers a user can pick: the built-in agents' definitions, rebuilt on every reload and never
// written, and the user's own, kept as one record in the global memory project. Main thread only; every
// operation reads or writes the memory before it returns.
class CustomProviderStore : public QObject {
    Q_OBJECT

public:
    // Where the user's definitions live; tests put a failing writer in place.
    struct Persistence {
        std::function<std::expected<QJsonArray, QString>()> load;
        std::function<std::expected<void, QString>(const QJsonArray&)> save;
        // What the stored definitions' state is, when that can be told without reading them; a reload
        // whose stamp matches the last one read keeps what it has. None: always read.
        std::function<std::optional<QByteArray>()> stamp{};
    };
    static Persistence memoryPersistence(const QString& memoryProjectPath);

    explicit CustomProviderStore(Persistence persistence, QObject* parent = nullptr);
    // Over the global memory project.
    explicit CustomProviderStore(QObject* parent = nullptr);

    // Reads the user's definitions again, unless they are known not to have changed since the last read
    // (every dispatch asks, and the other program may have written them). An unreadable record gives
    // none; a definition that does not decode is left out but written back as it was, so one bad entry
    // costs neither the others nor itself.
    void reload();

    const QList<CustomProviderDefinition>& providers() const { return m_providers; }
    std::optional<CustomProviderDefinition> provider(const QUuid& id) const;
    // What a user typed or a button carried: an id, a 1-based number of the current list, a name ignoring
    // case, then part of a name.
    std::optional<CustomProviderDefinition> provider(const QString& reference) const;

    // A name a built-in provider has is refused: the next reload would drop the definition again.
    std::expected<CustomProviderDefinition, CustomProviderStoreError>
    add(const QString& name, const QString& command, const CustomProviderProbeResult& probe);
    std::expected<CustomProviderDefinition, CustomProviderStoreError>
    applyProbe(const QUuid& id, const CustomProviderProbeResult& probe);
    // False, and nothing changes, for a built-in provider's id.
    bool remove(const QUuid& id);

    // Why the last write of the user's definitions failed; none when it succeeded. The change itself
    // stays in memory until the next reload.
    const std::optional<QString>& lastSaveError() const { return m_lastSaveError; }

    // The built-in agents' definitions, from the templates installed with the program, made afresh.
    static QList<CustomProviderDefinition> builtInProviderDefinitions();
    static bool isBuiltIn(const QUuid& id);
    static bool isBuiltInName(const QString& name);
    static QUuid builtInProviderID(AgentProvider agent);

signals:
    void stateDidChange();

private:
    void sortByName();
    void save();

    Persistence m_persistence;
    QList<CustomProviderDefinition> m_providers;
    QJsonArray m_undecodable;
    std::optional<QString> m_lastSaveError;
    std::optional<QByteArray> m_loadedStamp;
};

} // namespace corvane
