/*
 * Converts project records to JSON and back, and defines the order in which lists show them.
 * Decoding is all or nothing: a missing or mistyped required field, a malformed id or an unusable
 * date rejects the record, so callers never get a half-filled project. Ordering goes through one
 * shared collator for names and falls back on the id text made here.
 */
#include "Projects/RemoteProject.h"

#include "Platform/JsonDecoding.h"
#include "Platform/ReferenceDate.h"

#include <QCollator>
#include <QLocale>

namespace corvane {

namespace {

// Built on the first comparison and kept, so a locale change while the program runs does not
// reorder names.
const QCollator& nameCollator() {
    // The C locale would order "file10" before "file9"; fall back to English there.
    static const QCollator collator = [] {
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace

QString canonicalUuidString(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString RemoteProject::idString() const {
    return canonicalUuidString(id);
}

QJsonObject RemoteProject::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), idString()},
        {QStringLiteral("name"), name},
        {QStringLiteral("path"), path},
        {QStringLiteral("createdAt"), secondsSinceReferenceDate(createdAt)},
        {QStringLiteral("lastSelectedAt"), secondsSinceReferenceDate(lastSelectedAt)},
    };
}

std::optional<RemoteProject> RemoteProject::fromJson(const QJsonObject& object) {
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue path = object.value(QStringLiteral("path"));
    const QJsonValue createdAt = object.value(QStringLiteral("createdAt"));
    const QJsonValue lastSelectedAt = object.value(QStringLiteral("lastSelectedAt"));
    if (!id.isString() || !name.isString() || !path.isString() || !createdAt.isDouble())
        return std::nullopt;
    // An optional key written as null counts as absent, as it does for every optional value we read.
    const bool hasLastSelected = !json::isAbsent(lastSelectedAt);
    if (hasLastSelected && !lastSelectedAt.isDouble())
        return std::nullopt;
    const QString idText = id.toString();
    const QUuid uuid = QUuid::fromString(idText);
    // QUuid also parses the 38-character form in braces; the length check admits only the bare
    // one. Lower-case digits pass and come out upper-case from `idString`.
    if (idText.size() != 36 || uuid.isNull())
        return std::nullopt;
    const auto created = dateFromSecondsSinceReferenceDate(createdAt.toDouble());
    const auto lastSelected =
        hasLastSelected ? dateFromSecondsSinceReferenceDate(lastSelectedAt.toDouble()) : created;
    if (!created || !lastSelected)
        return std::nullopt;
    RemoteProject project;
    project.id = uuid;
    project.name = name.toString();
    project.path = path.toString();
    project.createdAt = *created;
    project.lastSelectedAt = *lastSelected;
    return project;
}

// One shared instance, so callers may hold the reference rather than a copy.
const RemoteProjectListSnapshot& RemoteProjectListSnapshot::empty() {
    static const RemoteProjectListSnapshot snapshot;
    return snapshot;
}

// Each key decides only when the ones before it tie. With equal times, "app" and "App" also tie in
// the collator, and the id text settles it, so sorting does not depend on the input order.
bool remoteProjectDisplayedBefore(const RemoteProject& a, const RemoteProject& b) {
    if (a.lastSelectedAt != b.lastSelectedAt)
        return a.lastSelectedAt > b.lastSelectedAt;
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    if (const int order = nameCollator().compare(a.name, b.name); order != 0)
        return order < 0;
    return a.idString() < b.idString();
}

} // namespace corvane
