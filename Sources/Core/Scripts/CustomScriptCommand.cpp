/*
 * Supplies a command's display texts and carries the record to and from JSON. Writing uses the
 * current key names only, while reading also accepts the older path key, so an old record that is
 * loaded and saved changes to the new form. Decoding returns nothing at the first field that
 * fails, so a caller does not get a half-filled command.
 */
#include "Scripts/CustomScriptCommand.h"

#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"
#include "Projects/RemoteProject.h"

namespace corvane {

QString CustomScriptCommand::displayTitle() const {
    // A missing display name and one made of blanks end alike: both trim to empty, so a command
    // named build shows as /build.
    const QString trimmed = displayName.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? QStringLiteral("/") + name : trimmed;
}

QString CustomScriptCommand::detailText() const {
    const QString trimmed = description.value_or(QString()).trimmed();
    return trimmed.isEmpty() ? scriptPath : trimmed;
}

QJsonObject CustomScriptCommand::toJson() const {
    QJsonObject object{{QStringLiteral("id"), canonicalUuidString(id)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("scriptPath"), scriptPath},
                       {QStringLiteral("executionMode"), toString(executionMode)},
                       {QStringLiteral("createdAt"), secondsSinceReferenceDate(createdAt)}};
    // A general command gets no projectID key at all, since the absence of the id is what marks it
    // as general.
    if (projectID)
        object.insert(QStringLiteral("projectID"), canonicalUuidString(*projectID));
    json::insertOptional(object, QStringLiteral("displayName"), displayName);
    json::insertOptional(object, QStringLiteral("description"), description);
    return object;
}

std::optional<CustomScriptCommand> CustomScriptCommand::fromJson(const QJsonObject& object) {
    CustomScriptCommand command;
    double createdAt = 0;
    std::optional<QString> scriptPath;
    std::optional<QString> mode;
    // The script path is read as optional although a command needs one, so that its absence leads
    // to the older key below instead of failing here.
    if (!json::readRequired(object, QLatin1String("id"), json::decodeUuid, command.id) ||
        !json::readOptional(object, QLatin1String("projectID"), json::decodeUuid, command.projectID) ||
        !json::readText(object, QLatin1String("name"), command.name) ||
        !json::readOptionalText(object, QLatin1String("displayName"), command.displayName) ||
        !json::readOptionalText(object, QLatin1String("scriptPath"), scriptPath) ||
        !json::readOptionalText(object, QLatin1String("description"), command.description) ||
        !json::readOptionalText(object, QLatin1String("executionMode"), mode) ||
        !json::readDouble(object, QLatin1String("createdAt"), createdAt))
        return std::nullopt;
    if (!scriptPath) {
        QString legacyPath;
        if (!json::readText(object, QLatin1String("scriptRelativePath"), legacyPath))
            return std::nullopt;
        scriptPath = legacyPath;
    }
    command.scriptPath = *scriptPath;
    if (mode) {
        const auto parsed = parseCustomScriptExecutionMode(*mode);
        if (!parsed)
            return std::nullopt;
        command.executionMode = *parsed;
    }
    // The conversion can refuse a number; the whole record is then dropped rather than given a
    // made-up creation time.
    const auto date = dateFromSecondsSinceReferenceDate(createdAt);
    if (!date)
        return std::nullopt;
    command.createdAt = *date;
    return command;
}

} // namespace corvane
