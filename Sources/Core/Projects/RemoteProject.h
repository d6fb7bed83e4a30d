#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// A registered project folder. JSON: "id" (upper-case UUID), "name", "path", "createdAt" and
// "lastSelectedAt" (seconds since 2001-01-01, with fraction).
struct RemoteProject {
    QUuid id;
    QString name;
    QString path;
    QDateTime createdAt;
    QDateTime lastSelectedAt;

    QString idString() const;
    QJsonObject toJson() const;
    // Requires "id", "name", "path" and "createdAt"; a missing "lastSelectedAt" takes "createdAt".
    static std::optional<RemoteProject> fromJson(const QJsonObject& object);

    bool operator==(const RemoteProject&) const = default;
};

// The canonical text of a UUID: 36 upper-case hexadecimal digits and hyphens.
QString canonicalUuidString(const QUuid& id);

// What lists and pickers show: every project in display order, and the selected one.
struct RemoteProjectListSnapshot {
    std::optional<RemoteProject> selectedProject;
    QList<RemoteProject> projects;

    static const RemoteProjectListSnapshot& empty();
    bool operator==(const RemoteProjectListSnapshot&) const = default;
};

// Display order: latest selection first, then latest registration, then name as file browsers sort it
// (case-insensitive, digit runs by value), then id text.
bool remoteProjectDisplayedBefore(const RemoteProject& a, const RemoteProject& b);

} // namespace corvane
