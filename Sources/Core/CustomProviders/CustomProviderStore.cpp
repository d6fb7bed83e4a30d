#include "CustomProviders/CustomProviderStore.h"

#include "CustomProviders/KnownAdapterTemplates.h"
#include "Platform/Expected.h"
#include "Platform/Logging.h"
#include "Projects/CustomProviderDefinitions.h"
#include "Projects/ProjectLocation.h"

#include <QCollator>
#include <QDateTime>
#include <QJsonObject>
#include <algorithm>

namespace corvane {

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
            [memoryProjectPath](const QJsonArray& definitions) -> std::expected<void, QString> {
                return transformError(
                    ProjectMemoryStore::saveCustomProviderDefinitions(definitions, memoryProjectPath),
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
    : QObject(parent), m_persistence(std::move(persistence)) {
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
    QJsonArray stored;
    if (const auto loaded = m_persistence.load()) {
        stored = *loaded;
        m_loadedStamp = stamp;
    } else {
        m_loadedStamp.reset();
        qCWarning(lcPersistence) << "Custom providers could not be read:" << loaded.error();
    }

    m_providers = builtInProviderDefinitions();
    const qsizetype builtIns = m_providers.size();
    m_undecodable = QJsonArray();
    for (const QJsonValue& element : stored) {
        const auto definition =
            element.isObject() ? CustomProviderDefinition::fromJson(element.toObject()) : std::nullopt;
        if (!definition) {
            qCWarning(lcPersistence) << "A stored custom provider does not decode and is left out.";
            m_undecodable.append(element);
            continue;
        }
        const bool collides =
            std::any_of(m_providers.begin(), m_providers.begin() + builtIns,
                        [&](const CustomProviderDefinition& builtIn) {
                            return builtIn.id == definition->id ||
                                   builtIn.name.compare(definition->name, Qt::CaseInsensitive) == 0;
                        });
        if (!collides)
            m_providers.append(*definition);
    }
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

std::expected<CustomProviderDefinition, CustomProviderStoreError>
CustomProviderStore::add(const QString& name, const QString& command,
                         const CustomProviderProbeResult& probe) {
    const QString trimmedName = name.trimmed();
    if (trimmedName.isEmpty())
        return std::unexpected(CustomProviderStoreError::invalidName);
    if (isBuiltInName(trimmedName))
        return std::unexpected(CustomProviderStoreError::reservedName);
    const QString trimmedCommand = probe.command.value_or(command).trimmed();
    if (trimmedCommand.isEmpty())
        return std::unexpected(CustomProviderStoreError::invalidCommand);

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
    save();
    emit stateDidChange();
    return definition;
}

std::expected<CustomProviderDefinition, CustomProviderStoreError>
CustomProviderStore::applyProbe(const QUuid& id, const CustomProviderProbeResult& probe) {
    const auto found =
        std::find_if(m_providers.begin(), m_providers.end(),
                     [&](const CustomProviderDefinition& definition) { return definition.id == id; });
    if (found == m_providers.end())
        return std::unexpected(CustomProviderStoreError::notFound);
    const QString command = probe.command.value_or(found->command).trimmed();
    if (command.isEmpty())
        return std::unexpected(CustomProviderStoreError::invalidCommand);
    found->command = command;
    found->detectedPreset = probe.detectedPreset;
    found->argumentTemplate = probe.argumentTemplate;
    found->lastProbe = probe;
    found->updatedAt = QDateTime::currentDateTimeUtc();
    const CustomProviderDefinition updated = *found;
    sortByName();
    save();
    emit stateDidChange();
    return updated;
}

bool CustomProviderStore::remove(const QUuid& id) {
    if (isBuiltIn(id))
        return false;
    m_providers.removeIf([&](const CustomProviderDefinition& definition) { return definition.id == id; });
    save();
    emit stateDidChange();
    return true;
}

void CustomProviderStore::sortByName() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(m_providers.begin(), m_providers.end(),
                     [&](const CustomProviderDefinition& left, const CustomProviderDefinition& right) {
                         return collator.compare(left.name, right.name) < 0;
                     });
}

void CustomProviderStore::save() {
    QJsonArray stored;
    for (const auto& definition : m_providers)
        if (!isBuiltIn(definition.id))
            stored.append(definition.toJson());
    for (const QJsonValue& element : m_undecodable)
        stored.append(element);
    const auto saved = m_persistence.save(stored);
    // Whatever the write did, the next reload reads what is stored: a failed change is not kept longer.
    m_loadedStamp.reset();
    m_lastSaveError = saved ? std::nullopt : std::optional(saved.error());
    if (!saved)
        qCWarning(lcPersistence) << "Custom providers could not be saved:" << saved.error();
}

} // namespace corvane
