#pragma once

#include "Projects/ProjectMemoryError.h"
#include "Projects/RecentConversation.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

// One change of a project's transcript as a value: a submitted prompt, a reply, or progress sections,
// each for the exchange of the run it names. Kept as data so that a change the database cannot take now
// waits, on disk, for a later moment or a later program.
struct RecentConversationWrite {
    enum class Kind { prompt, reply, sections };

    Kind kind = Kind::prompt;
    QString projectPath;
    QString exchange;
    QDateTime submittedAt;                                         // prompt
    QString text;                                                  // prompt and reply, as given
    int limit = 0;                                                 // reply: the characters it keeps
    QList<ProjectMemoryStore::RecentConversationSection> sections; // sections
    qsizetype omitted = 0;                                         // sections: dropped before they got here

    static RecentConversationWrite prompt(QString projectPath, QString exchange, QString text,
                                          QDateTime submittedAt);
    static RecentConversationWrite reply(QString projectPath, QString exchange, QString text, int limit);
    static RecentConversationWrite progress(QString projectPath, QString exchange,
                                            QList<ProjectMemoryStore::RecentConversationSection> sections,
                                            qsizetype omitted);

    MemoryResult<void> apply() const;
    // Takes in the sections of a later progress write of the same exchange, within the bound one exchange
    // keeps, counting what it drops.
    void absorb(const RecentConversationWrite& later);

    QJsonObject toJson() const;
    static std::optional<RecentConversationWrite> fromJson(const QJsonObject& json);
};

} // namespace corvane
