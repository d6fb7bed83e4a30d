#pragma once

#include "Projects/ProjectMemoryError.h"
#include "Projects/RecentConversation.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <optional>
#include <utility>

namespace corvane {

class RecentConversationJournal;

// Gathers each run's progress for its exchange of the project transcript and hands it to the memory once
// per interval, so that an event costs what it adds, not a rewrite of the transcript: a run of thousands
// of events makes a few writes, and a prompt that comes next waits behind one of them at most. `flush`
// hands over what waits at once; whoever writes to a transcript after progress (a reply, the next prompt)
// flushes first, so that what the memory holds when the next agent reads it is whole. Going away flushes
// too.
//
// What the agent says is the answer in the making: the newest text of the agent is held back rather than
// kept as progress, and the reply that repeats it takes its place (`settle`), so that an answer is kept
// once. Agent text that work followed, or a newer message, was not the answer and is kept as progress in
// its place; so is the held text of a run that ends without a reply that holds it.
class RecentProgressBatch : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultInterval{2000};
    // What a progress text is: work, a snapshot of the agent's message while it is written, or a whole
    // message of the agent.
    enum class AgentText { none, snapshot, message };

    RecentProgressBatch(RecentConversationJournal& memory, int sectionLimit,
                        std::chrono::milliseconds interval = defaultInterval, QObject* parent = nullptr);
    ~RecentProgressBatch() override;

    void add(const QString& projectPath, const QString& exchange, const QString& role, const QString& text,
             AgentText agentText = AgentText::none);
    void flush();
    // The run's reply is on its way: the agent text held for its exchange goes unless the reply holds it,
    // and what waits is handed over first.
    void settle(const QString& projectPath, const QString& exchange, const QString& reply);
    // The run has ended, however: the agent text still held is kept as progress.
    void endRun(const QString& projectPath, const QString& exchange);

private:
    struct Held {
        ProjectMemoryStore::RecentConversationSection section;
        QString text; // as the agent said it, to be found in the reply
        bool whole = false;
    };
    struct Pending {
        QList<ProjectMemoryStore::RecentConversationSection> sections;
        qsizetype characters = 0;
        qsizetype omitted = 0;
        std::optional<Held> held;
    };
    using Key = std::pair<QString, QString>; // project, exchange

    void append(Pending& pending, ProjectMemoryStore::RecentConversationSection section);
    void keepHeld(Pending& pending);

    RecentConversationJournal& m_memory;
    int m_sectionLimit;
    QTimer m_timer;
    // What waits, by run.
    std::map<Key, Pending> m_pending;
};

} // namespace corvane
