#pragma once

#include "Projects/ProjectMemoryError.h"
#include "Projects/RecentConversation.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>

namespace corvane {

class ProjectMemoryQueue;

// Gathers a run's progress for the project transcripts and hands it to the memory once per interval, so
// that an event costs what it adds, not a rewrite of the transcript: a run of thousands of events makes a
// few writes, and a prompt that comes next waits behind one of them at most. `flush` hands over what
// waits at once; whoever writes to a transcript after progress (a reply, the next prompt) flushes
// first, so the queue's order is the transcript's. Going away flushes too.
class RecentProgressBatch : public QObject {
    Q_OBJECT
public:
    using FailureLog = std::function<void(const QString& projectPath, const ProjectMemoryError&)>;
    static constexpr std::chrono::milliseconds defaultInterval{2000};

    RecentProgressBatch(ProjectMemoryQueue& memory, int sectionLimit, FailureLog onFailure,
                        std::chrono::milliseconds interval = defaultInterval, QObject* parent = nullptr);
    ~RecentProgressBatch() override;

    void add(const QString& projectPath, const QString& role, const QString& text);
    void flush();

private:
    struct Pending {
        QList<ProjectMemoryStore::RecentConversationSection> sections;
        qsizetype characters = 0;
        qsizetype omitted = 0;
    };

    ProjectMemoryQueue& m_memory;
    int m_sectionLimit;
    FailureLog m_onFailure;
    QTimer m_timer;
    // What waits, by project.
    std::map<QString, Pending> m_pending;
};

} // namespace corvane
