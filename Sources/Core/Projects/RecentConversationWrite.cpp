/*
 * Holds one transcript change as a value that can be applied to the project memory, merged with a
 * later one, or carried through JSON and back. The three factories fill the fields their kind
 * uses, and `apply`, `toJson` and `fromJson` branch on that kind, so a new kind needs a case in
 * each of them as well as in `kindText` and the list in `kindOf`. The journal keeps the `toJson`
 * form in its file, where a later program reads it through `fromJson`, and calls `apply` on the
 * memory queue's worker.
 */
#include "Projects/RecentConversationWrite.h"

#include <QJsonArray>
#include <utility>

namespace corvane {

namespace Memory = ProjectMemoryStore;

namespace {

// These words go into the journal's file: after one is changed, entries already on disk under the
// old word are no longer recognised and get skipped.
QString kindText(RecentConversationWrite::Kind kind) {
    switch (kind) {
    case RecentConversationWrite::Kind::prompt:
        return QStringLiteral("prompt");
    case RecentConversationWrite::Kind::reply:
        return QStringLiteral("reply");
    case RecentConversationWrite::Kind::sections:
        return QStringLiteral("sections");
    }
    return {};
}

// Searches through `kindText` itself, so both directions share one spelling. A kind left out of
// this list could be written but not read back.
std::optional<RecentConversationWrite::Kind> kindOf(const QString& text) {
    for (const auto kind : {RecentConversationWrite::Kind::prompt, RecentConversationWrite::Kind::reply,
                            RecentConversationWrite::Kind::sections})
        if (kindText(kind) == text)
            return kind;
    return std::nullopt;
}

} // namespace

RecentConversationWrite RecentConversationWrite::prompt(QString projectPath, QString exchange, QString text,
                                                        QDateTime submittedAt) {
    RecentConversationWrite write;
    write.kind = Kind::prompt;
    write.projectPath = std::move(projectPath);
    write.exchange = std::move(exchange);
    write.text = std::move(text);
    write.submittedAt = std::move(submittedAt);
    return write;
}

RecentConversationWrite RecentConversationWrite::reply(QString projectPath, QString exchange, QString text,
                                                       int limit) {
    RecentConversationWrite write;
    write.kind = Kind::reply;
    write.projectPath = std::move(projectPath);
    write.exchange = std::move(exchange);
    write.text = std::move(text);
    write.limit = limit;
    return write;
}

RecentConversationWrite
RecentConversationWrite::progress(QString projectPath, QString exchange,
                                  QList<ProjectMemoryStore::RecentConversationSection> sections,
                                  qsizetype omitted) {
    RecentConversationWrite write;
    write.kind = Kind::sections;
    write.projectPath = std::move(projectPath);
    write.exchange = std::move(exchange);
    write.sections = std::move(sections);
    write.omitted = omitted;
    return write;
}

// Changes nothing in the write, so the journal can call it again after a busy error; any other
// error makes the journal drop the write.
MemoryResult<void> RecentConversationWrite::apply() const {
    switch (kind) {
    case Kind::prompt:
        return Memory::recordRecentConversationPrompt(text, projectPath, submittedAt, exchange);
    case Kind::reply:
        return Memory::recordRecentConversationResponse(QStringLiteral("Assistant"), text, limit, projectPath,
                                                        exchange);
    case Kind::sections:
        return Memory::recordRecentConversationSections(sections, omitted, projectPath, exchange);
    }
    return {};
}

// Later sections go to the end, so dropping from the front loses the oldest first. With a bound of
// 16000 and three sections of 6000 characters each, the sum is 18000: the first goes, 12000 remain
// and `omitted` grows by one. The last section stays even when it alone exceeds the bound.
void RecentConversationWrite::absorb(const RecentConversationWrite& later) {
    sections += later.sections;
    omitted += later.omitted;
    qsizetype characters = 0;
    for (const auto& section : std::as_const(sections))
        characters += Memory::recentConversationSectionText(section).size();
    while (sections.size() > 1 && characters > Memory::recentConversationSectionsLimit) {
        characters -= Memory::recentConversationSectionText(sections.takeFirst()).size();
        ++omitted;
    }
}

QJsonObject RecentConversationWrite::toJson() const {
    QJsonObject json{{"kind", kindText(kind)}, {"project", projectPath}, {"exchange", exchange}};
    switch (kind) {
    case Kind::prompt:
        json.insert("text", text);
        // Stored in UTC with milliseconds, so the moment survives a change of time zone and
        // prompts sent within one second keep their order.
        json.insert("submittedAt", submittedAt.toUTC().toString(Qt::ISODateWithMs));
        break;
    case Kind::reply:
        json.insert("text", text);
        json.insert("limit", limit);
        break;
    case Kind::sections: {
        QJsonArray list;
        for (const auto& section : sections)
            list.append(QJsonObject{{"role", section.role}, {"text", section.text}});
        json.insert("sections", list);
        json.insert("omitted", qint64(omitted));
        break;
    }
    }
    return json;
}

// Gives nothing for an entry it cannot use, and the journal's reader skips that one and keeps the
// rest. `exchange` may be empty, which addresses the newest exchange, but it has to be present as
// a string.
std::optional<RecentConversationWrite> RecentConversationWrite::fromJson(const QJsonObject& json) {
    const auto kind = kindOf(json.value("kind").toString());
    const QString project = json.value("project").toString();
    if (!kind || project.isEmpty() || !json.value("exchange").isString())
        return std::nullopt;
    RecentConversationWrite write;
    write.kind = *kind;
    write.projectPath = project;
    write.exchange = json.value("exchange").toString();
    switch (*kind) {
    case Kind::prompt:
        write.text = json.value("text").toString();
        write.submittedAt = QDateTime::fromString(json.value("submittedAt").toString(), Qt::ISODateWithMs);
        // The submission time decides where the prompt goes among the exchanges, so a prompt
        // without one cannot be placed.
        if (!write.submittedAt.isValid())
            return std::nullopt;
        break;
    case Kind::reply:
        write.text = json.value("text").toString();
        write.limit = json.value("limit").toInt();
        // `toInt` gives 0 for a missing or non-numeric value, so this turns those away too.
        if (write.limit <= 0)
            return std::nullopt;
        break;
    case Kind::sections:
        for (const auto& value : json.value("sections").toArray()) {
            const QJsonObject section = value.toObject();
            write.sections.append({section.value("role").toString(), section.value("text").toString()});
        }
        write.omitted = qsizetype(json.value("omitted").toInteger());
        break;
    }
    return write;
}

} // namespace corvane
