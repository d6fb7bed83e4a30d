#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

struct RemoteProject;

// One change of the selected project, kept in the audit log "bridge.projectSelectionAudit.json".
struct ProjectSelectionAuditEntry {
    struct Project {
        QUuid id;
        QString name;
        QString path;

        static Project from(const RemoteProject& project);
        QJsonObject toJson() const;
        static std::optional<Project> fromJson(const QJsonObject& object);
        bool operator==(const Project&) const = default;
    };

    QUuid id;
    QDateTime date;
    QString source; // surface and action, e.g. "telegram:project_picker"
    std::optional<Project> previousProject;
    std::optional<Project> selectedProject;

    QJsonObject toJson() const;
    static std::optional<ProjectSelectionAuditEntry> fromJson(const QJsonObject& object);
    bool operator==(const ProjectSelectionAuditEntry&) const = default;

    // The file's array, oldest first; nothing when any element does not decode.
    static std::optional<QList<ProjectSelectionAuditEntry>> listFromJson(const QJsonValue& value);
    static QJsonArray listToJson(const QList<ProjectSelectionAuditEntry>& entries);
};

} // namespace corvane
