#pragma once

#include "Vocabulary/CustomScriptExecutionMode.h"
#include "Vocabulary/CustomScriptScope.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace corvane {

// A slash command the user registered for one of their scripts: general (every project) without a
// project id, else one project's own. JSON: "id", "projectID" (upper-case UUIDs), "name", "displayName",
// "scriptPath", "description", "executionMode" and "createdAt" (seconds since 2001-01-01).
struct CustomScriptCommand {
    QUuid id;
    std::optional<QUuid> projectID{};
    QString name;
    std::optional<QString> displayName{};
    QString scriptPath;
    std::optional<QString> description{};
    CustomScriptExecutionMode executionMode = CustomScriptExecutionMode::app;
    QDateTime createdAt;

    CustomScriptScope scope() const {
        return projectID ? CustomScriptScope::project : CustomScriptScope::general;
    }
    // The trimmed display name, else "/<name>".
    QString displayTitle() const;
    // The trimmed description, else the script path.
    QString detailText() const;

    QJsonObject toJson() const;
    // Files of older versions name the path "scriptRelativePath" and may lack the mode (then `app`); an
    // unknown mode fails the record.
    static std::optional<CustomScriptCommand> fromJson(const QJsonObject& object);

    bool operator==(const CustomScriptCommand&) const = default;
};

} // namespace corvane
