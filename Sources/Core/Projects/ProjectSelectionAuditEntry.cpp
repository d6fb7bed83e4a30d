/*
 * Converts entries of the project selection log to JSON and back. Writing builds an object per
 * entry and leaves out a project that is not set. Reading is strict: each required field is
 * checked for its type before use, and one bad value fails the project, its entry and the whole
 * list in turn. An empty result therefore means undecodable input, while an empty array gives an
 * empty list.
 */
#include "Projects/ProjectSelectionAuditEntry.h"

#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"
#include "Projects/RemoteProject.h"

namespace corvane {

namespace {

// Accepts only the 36-character form with hyphens. QUuid::fromString also takes a form in braces,
// 38 characters long, which the size check turns away. Malformed text comes back as a null id, so
// an all-zero id is refused with it.
std::optional<QUuid> uuidFrom(const QJsonValue& value) {
    if (!value.isString() || value.toString().size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

} // namespace

ProjectSelectionAuditEntry::Project ProjectSelectionAuditEntry::Project::from(const RemoteProject& project) {
    return Project{project.id, project.name, project.path};
}

QJsonObject ProjectSelectionAuditEntry::Project::toJson() const {
    return QJsonObject{{QStringLiteral("id"), canonicalUuidString(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("path"), path}};
}

std::optional<ProjectSelectionAuditEntry::Project>
ProjectSelectionAuditEntry::Project::fromJson(const QJsonObject& object) {
    const auto id = uuidFrom(object.value(QStringLiteral("id")));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    if (!id || !name.isString() || !path.isString())
        return std::nullopt;
    return Project{*id, name.toString(), path.toString()};
}

QJsonObject ProjectSelectionAuditEntry::toJson() const {
    QJsonObject object{{QStringLiteral("id"), canonicalUuidString(id)},
                       {QStringLiteral("date"), secondsSinceReferenceDate(date)},
                       {QStringLiteral("source"), source}};
    // An unset project gets no key at all, which fromJson reads back as an empty slot.
    if (previousProject)
        object.insert(QStringLiteral("previousProject"), previousProject->toJson());
    if (selectedProject)
        object.insert(QStringLiteral("selectedProject"), selectedProject->toJson());
    return object;
}

std::optional<ProjectSelectionAuditEntry> ProjectSelectionAuditEntry::fromJson(const QJsonObject& object) {
    const auto id = uuidFrom(object.value(QStringLiteral("id")));
    const QJsonValue date = object.value(QStringLiteral("date"));
    const QJsonValue source = object.value(QStringLiteral("source"));
    const auto selectedAt =
        date.isDouble() ? dateFromSecondsSinceReferenceDate(date.toDouble()) : std::nullopt;
    if (!id || !selectedAt || !source.isString())
        return std::nullopt;
    ProjectSelectionAuditEntry entry{*id, *selectedAt, source.toString(), std::nullopt, std::nullopt};
    // Both optional projects follow one rule, with each key paired to the member it fills. An
    // absent value leaves the slot empty; a present one must be an object that decodes, or the
    // entry is refused.
    for (const auto& [key, slot] : {std::pair{QStringLiteral("previousProject"), &entry.previousProject},
                                    std::pair{QStringLiteral("selectedProject"), &entry.selectedProject}}) {
        const QJsonValue value = object.value(key);
        if (json::isAbsent(value))
            continue;
        if (!value.isObject())
            return std::nullopt;
        *slot = Project::fromJson(value.toObject());
        if (!*slot)
            return std::nullopt;
    }
    return entry;
}

std::optional<QList<ProjectSelectionAuditEntry>>
ProjectSelectionAuditEntry::listFromJson(const QJsonValue& value) {
    if (!value.isArray())
        return std::nullopt;
    QList<ProjectSelectionAuditEntry> entries;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return std::nullopt;
        // Stopping at the first bad element keeps a shortened list from passing for the full log.
        auto entry = fromJson(element.toObject());
        if (!entry)
            return std::nullopt;
        entries.append(std::move(*entry));
    }
    return entries;
}

QJsonArray ProjectSelectionAuditEntry::listToJson(const QList<ProjectSelectionAuditEntry>& entries) {
    QJsonArray array;
    for (const auto& entry : entries)
        array.append(entry.toJson());
    return array;
}

} // namespace corvane
