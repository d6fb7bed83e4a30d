#include "CustomProviders/CustomProviderStore.h"

#include "CustomProviders/KnownAdapterTemplates.h"
#include "Platform/Expected.h"
#include "Platform/Logging.h"
#include "Platform/OwnedSignalWait.h"
#include "Projects/CustomProviderDefinitions.h"
#include "Projects/ProjectLocation.h"
#include "Projects/ProjectMemoryQueue.h"

#include <QCollator>
#include <QDateTime>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

namespace corvane {

namespace {

void sortDefinitionsByName(QList<CustomProviderDefinition>& definitions) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(definitions.begin(), definitions.end(),
                     [&](const CustomProviderDefinition& left, const CustomProviderDefinition& right) {
                         return collator.compare(left.name, right.name) < 0;
                     });
}

// The built-in agents' namesakes are left out: the next write drops them.
CustomProviderStore::Stored decodeStored(const QJsonArray& stored,
                                         const QList<CustomProviderDefinition>& builtIns) {
    CustomProviderStore::Stored decoded;
    for (const QJsonValue& element : stored) {
        const auto definition =
            element.isObject() ? CustomProviderDefinition::fromJson(element.toObject()) : std::nullopt;
        if (!definition) {
            decoded.undecodable.append(element);
            continue;
        }
        const bool collides = std::any_of(builtIns.begin(), builtIns.end(), [&](const auto& builtIn) {
            return builtIn.id == definition->id ||
                   builtIn.name.compare(definition->name, Qt::CaseInsensitive) == 0;
        });
        if (!collides)
            decoded.definitions.append(*definition);
    }
    return decoded;
}

// The built-in definitions are made afresh with the time they are made: two makings of one are the same.
bool sameProviders(const QList<CustomProviderDefinition>& left,
                   const QList<CustomProviderDefinition>& right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](CustomProviderDefinition one, const CustomProviderDefinition& other) {
                          if (one.builtInAgent && other.builtInAgent) {
                              one.createdAt = other.createdAt;
                              one.updatedAt = other.updatedAt;
                          }
                          return one == other;
                      });
}

QJsonArray encodeStored(const CustomProviderStore::Stored& stored) {
    QJsonArray array;
    for (const auto& definition : stored.definitions)
        array.append(definition.toJson());
    for (const QJsonValue& element : stored.undecodable)
        array.append(element);
    return array;
}

struct WriteOutcome {
    CustomProviderStore::Stored written;
    // Whether what was stored could be read before the change was made to it.
    bool read = false;
    std::optional<QString> error;
};

} // namespace

QString description(CustomProviderStoreError error) {
    switch (error) {
    case CustomProviderStoreError::invalidName:
        return QStringLiteral("Custom provider name is required.");
    case CustomProviderStoreError::invalidCommand:
        return QStringLiteral("Custom provider command is required.");
    case CustomProviderStoreError::notFound:
        return QStringLiteral("Custom provider not found.");
    case CustomProviderStoreError::reservedName:
        return QStringLiteral("Custom provider name belongs to a built-in provider.");
    }
    return {};
}

CustomProviderStore::Persistence CustomProviderStore::memoryPersistence(const QString& memoryProjectPath) {
    // The database's place is worked out once, on the first stamp, and kept with the persistence.
    auto databaseFile = std::make_shared<std::optional<QString>>();
    return {[memoryProjectPath]() -> std::expected<QJsonArray, QString> {
                return transformError(ProjectMemoryStore::loadCustomProviderDefinitions(memoryProjectPath),
                                      [](const ProjectMemoryError& error) { return error.description(); });
            },
            [memoryProjectPath](const Persistence::Change& change) -> std::expected<void, QString> {
                const auto changed = [&change](const MemoryResult<QJsonArray>& stored) {
                    return change(transformError(
                        stored, [](const ProjectMemoryError& error) { return error.description(); }));
                };
                return transformError(
                    ProjectMemoryStore::updateCustomProviderDefinitions(memoryProjectPath, changed),
                    [](const ProjectMemoryError& error) { return error.description(); });
            },
            [memoryProjectPath, databaseFile]() -> std::optional<QByteArray> {
                if (!*databaseFile) {
                    const auto path = ProjectMemoryStore::databasePath(memoryProjectPath);
                    if (!path)
                        return std::nullopt;
                    *databaseFile = *path;
                }
                return ProjectMemoryStore::databaseChangeStamp(**databaseFile);
            }};
}

CustomProviderStore::CustomProviderStore(Persistence persistence, QObject* parent)
    : QObject(parent), m_persistence(std::move(persistence)), m_queue(new ProjectMemoryQueue(this)),
      m_providers(builtInProviderDefinitions()) {
    reload();
}

CustomProviderStore::CustomProviderStore(QObject* parent)
    : CustomProviderStore(memoryPersistence(ProjectMemoryStore::globalMemoryProjectPath), parent) {}

bool CustomProviderStore::isBuiltIn(const QUuid& id) {
    const auto builtIns = builtInProviderDefinitions();
    return std::any_of(builtIns.begin(), builtIns.end(),
                       [&](const CustomProviderDefinition& definition) { return definition.id == id; });
}

bool CustomProviderStore::isBuiltInName(const QString& name) {
    const auto builtIns = builtInProviderDefinitions();
    return std::any_of(builtIns.begin(), builtIns.end(), [&](const CustomProviderDefinition& definition) {
        return definition.name.compare(name.trimmed(), Qt::CaseInsensitive) == 0;
    });
}

QList<CustomProviderDefinition> CustomProviderStore::builtInProviderDefinitions() {
    return KnownAdapterTemplates::installed().builtInProviderDefinitions();
}

QUuid CustomProviderStore::builtInProviderID(AgentProvider agent) {
    return KnownAdapterTemplates::installed().builtInProviderID(agent);
}

void CustomProviderStore::reload() {
    const std::optional<QByteArray> stamp = m_persistence.stamp ? m_persistence.stamp() : std::nullopt;
    if (stamp && stamp == m_loadedStamp)
        return;
    // One read at a time; a reload asked for meanwhile looks again once it lands.
    if (m_reading) {
        m_readAgain = true;
        return;
    }
    m_reading = true;
    startRead(stamp, 1);
}

void CustomProviderStore::startRead(std::optional<QByteArray> stamp, int attempt) {
    const quint64 changes = m_changes;
    m_queue->call<std::expected<QJsonArray, QString>>(
        m_persistence.load, [this, stamp, changes, attempt](std::expected<QJsonArray, QString> loaded) {
            if (!loaded) {
                qCWarning(lcPersistence) << "Custom providers could not be read:" << loaded.error();
                // Mostly the other program holding the memory for a moment: the read is tried again
                // here, its one owner, before anyone is told it failed.
                if (attempt < readAttempts) {
                    startRead(stamp, attempt + 1);
                    return;
                }
            }
            m_reading = false;
            m_lastReadError = loaded ? std::nullopt : std::optional<QString>(loaded.error());
            // A change made here since the read began is on its way to the memory, and the list written
            // then comes back with it: this read would undo it meanwhile.
            if (changes == m_changes && m_writing == 0) {
                if (loaded) {
                    Stored stored = decodeStored(*loaded, builtInProviderDefinitions());
                    if (!stored.undecodable.isEmpty())
                        qCWarning(lcPersistence)
                            << "A stored custom provider does not decode and is left out.";
                    QList<CustomProviderDefinition> providers = builtInProviderDefinitions();
                    providers.append(stored.definitions);
                    m_undecodable = std::move(stored.undecodable);
                    m_loadedStamp = stamp;
                    m_hasRead = true;
                    // Views rebuild on the signal: only a list that changed is announced.
                    if (!sameProviders(providers, m_providers)) {
                        m_providers = std::move(providers);
                        emit stateDidChange();
                    }
                } else {
                    m_loadedStamp.reset();
                }
            }
            // A read asked for while this one failed every try would only fail again meanwhile, and keep
            // a run waiting for it: the next reload tries again.
            if (std::exchange(m_readAgain, false) && loaded)
                reload();
            if (!m_reading)
                emit readEnded();
        });
}

QCoro::Task<std::optional<QString>> CustomProviderStore::untilReadEnds(QPointer<CustomProviderStore> store,
                                                                       QUuid chosen) {
    while (store && store->m_reading) {
        auto ending = signalUnlessGone(store.data(), &CustomProviderStore::readEnded);
        if (!co_await std::move(ending))
            co_return std::nullopt;
    }
    if (!store || !store->m_lastReadError || store->provider(chosen))
        co_return std::nullopt;
    // A copy: what the store keeps stays for the next caller.
    const QString reason = *store->m_lastReadError;
    co_return reason;
}

std::optional<CustomProviderDefinition> CustomProviderStore::provider(const QUuid& id) const {
    const auto found =
        std::find_if(m_providers.begin(), m_providers.end(),
                     [&](const CustomProviderDefinition& definition) { return definition.id == id; });
    if (found == m_providers.end())
        return std::nullopt;
    return *found;
}

std::optional<CustomProviderDefinition> CustomProviderStore::provider(const QString& reference) const {
    const QString text = reference.trimmed();
    // Every name contains the empty text: nothing typed names nothing.
    if (text.isEmpty())
        return std::nullopt;
    const QUuid id(text);
    if (!id.isNull())
        return provider(id);
    bool isNumber = false;
    const qlonglong number = text.toLongLong(&isNumber);
    if (isNumber && number >= 1 && number <= m_providers.size())
        return m_providers[number - 1];
    for (const auto& definition : m_providers)
        if (definition.name.compare(text, Qt::CaseInsensitive) == 0)
            return definition;
    for (const auto& definition : m_providers)
        if (definition.name.contains(text, Qt::CaseInsensitive))
            return definition;
    return std::nullopt;
}

QCoro::Task<std::expected<CustomProviderDefinition, CustomProviderStoreError>>
CustomProviderStore::add(QString name, QString command, CustomProviderProbeResult probe) {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        co_return std::unexpected(CustomProviderStoreError::invalidName);
    if (isBuiltInName(trimmedName))
        co_return std::unexpected(CustomProviderStoreError::reservedName);
    const QString trimmedCommand = probe.command.value_or(command).trimmed();
    if (trimmedCommand.isEmpty())
        co_return std::unexpected(CustomProviderStoreError::invalidCommand);

    CustomProviderDefinition definition;
    definition.id = QUuid::createUuid();
    definition.name = trimmedName;
    definition.command = trimmedCommand;
    definition.detectedPreset = probe.detectedPreset;
    definition.argumentTemplate = probe.argumentTemplate;
    definition.lastProbe = probe;
    definition.createdAt = QDateTime::currentDateTimeUtc();
    definition.updatedAt = definition.createdAt;
    m_providers.append(definition);
    sortByName();
    ++m_changes;
    emit stateDidChange();
    // Each task is made before it is awaited: GCC 12 may destroy a temporary of an awaited expression twice.
    auto writing =
        write([definition](QList<CustomProviderDefinition>& stored) { stored.append(definition); });
    co_await std::move(writing);
    co_return definition;
}

QCoro::Task<std::expected<CustomProviderDefinition, CustomProviderStoreError>>
CustomProviderStore::applyProbe(QUuid id, CustomProviderProbeResult probe) {
    const auto found =
        std::find_if(m_providers.begin(), m_providers.end(),
                     [&](const CustomProviderDefinition& definition) { return definition.id == id; });
    if (found == m_providers.end())
        co_return std::unexpected(CustomProviderStoreError::notFound);
    const QString command = probe.command.value_or(found->command).trimmed();
    if (command.isEmpty())
        co_return std::unexpected(CustomProviderStoreError::invalidCommand);
    found->command = command;
    found->detectedPreset = probe.detectedPreset;
    found->argumentTemplate = probe.argumentTemplate;
    found->lastProbe = probe;
    found->updatedAt = QDateTime::currentDateTimeUtc();
    const CustomProviderDefinition updated = *found;
    sortByName();
    ++m_changes;
    emit stateDidChange();
    // A built-in's definition is never written: the probe holds until the next reload.
    if (!isBuiltIn(id)) {
        auto writing = write([updated](QList<CustomProviderDefinition>& stored) {
            // The other program may have removed it meanwhile: that stands.
            for (auto& definition : stored)
                if (definition.id == updated.id)
                    definition = updated;
        });
        co_await std::move(writing);
    }
    co_return updated;
}

QCoro::Task<bool> CustomProviderStore::remove(QUuid id) {
    if (isBuiltIn(id))
        co_return false;
    m_providers.removeIf([&](const CustomProviderDefinition& definition) { return definition.id == id; });
    ++m_changes;
    emit stateDidChange();
    auto writing = write([id](QList<CustomProviderDefinition>& stored) {
        stored.removeIf([&](const CustomProviderDefinition& definition) { return definition.id == id; });
    });
    co_await std::move(writing);
    co_return true;
}

void CustomProviderStore::sortByName() {
    sortDefinitionsByName(m_providers);
}

QCoro::Task<void> CustomProviderStore::write(Edit edit) {
    QPointer<CustomProviderStore> self(this);
    ++m_writing;
    // Where what is stored does not decode, the list as known here (the change made to it) takes its place.
    Stored known;
    for (const auto& definition : m_providers)
        if (!isBuiltIn(definition.id))
            known.definitions.append(definition);
    known.undecodable = m_undecodable;
    std::function<MemoryResult<WriteOutcome>()> work =
        [update = m_persistence.update, builtIns = builtInProviderDefinitions(), known,
         edit = std::move(edit)]() -> MemoryResult<WriteOutcome> {
        WriteOutcome outcome;
        const auto updated = update([&](const std::expected<QJsonArray, QString>& stored) {
            // Made afresh on every call: the change may be run again on more of the memory.
            if (stored) {
                outcome.written = decodeStored(*stored, builtIns);
                outcome.read = true;
                edit(outcome.written.definitions);
                sortDefinitionsByName(outcome.written.definitions);
            } else {
                outcome.written = known;
                outcome.read = false;
            }
            return encodeStored(outcome.written);
        });
        if (!updated)
            outcome.error = updated.error();
        return outcome;
    };
    // Named, not a temporary of the await: GCC 12 mishandles those across the suspension.
    auto writing = m_queue->run<WriteOutcome>(std::move(work));
    const MemoryResult<WriteOutcome> outcome = co_await std::move(writing);
    if (!self)
        co_return;
    --m_writing;
    // Whatever the write did, the next reload reads what is stored: a failed change is not kept longer.
    m_loadedStamp.reset();
    if (!outcome) {
        m_lastSaveError = outcome.error().description();
        co_return;
    }
    m_lastSaveError = outcome->error;
    if (outcome->error) {
        qCWarning(lcPersistence) << "Custom providers could not be saved:" << *outcome->error;
        co_return;
    }
    // Written: the list is what is stored now, the built-ins as shown here.
    m_hasRead = m_hasRead || outcome->read;
    QList<CustomProviderDefinition> providers = m_providers;
    providers.removeIf([](const CustomProviderDefinition& definition) { return !isBuiltIn(definition.id); });
    providers.append(outcome->written.definitions);
    sortDefinitionsByName(providers);
    m_undecodable = outcome->written.undecodable;
    if (!sameProviders(providers, m_providers)) {
        m_providers = std::move(providers);
        emit stateDidChange();
    }
}

} // namespace corvane
