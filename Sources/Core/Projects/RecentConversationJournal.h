#pragma once

#include "Projects/ProjectMemoryError.h"
#include "Projects/RecentConversationWrite.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class ProjectMemoryQueue;

// The transcript writes of this program, on their way to the project memories: each is kept in a file of
// this program's until its database has taken it, and written in the order given (per project; a project
// whose database is held does not hold up the others). A write that finds its database held past the busy
// time-out by another connection (a restore, another program's long write) is kept and tried again every
// `retryPause`, and at the latest by the next program on this data folder: each program keeps its own file
// under a lock it holds for as long as it lives, and one that starts takes in what a program that is gone
// left, before anything of its own. Only a write the database refuses for another reason is dropped: it is
// logged, and told through `saveAttempted`, as is a write kept while its file could not be written.
// A write made again after a crash between the database and the file does no harm for a prompt or a reply
// (its exchange is found by its run); progress may then be in twice. A memory queue that goes first
// leaves what waits in the file. Main thread only.
class RecentConversationJournal : public QObject {
    Q_OBJECT
public:
    using FailureLog =
        std::function<void(const RecentConversationWrite& write, const ProjectMemoryError& error)>;
    static constexpr std::chrono::milliseconds defaultRetryPause{2000};

    // `folder`: where the programs keep their files (the data folder's "RecentConversationWrites" when
    // none is given; without a data folder, writes are kept only while this program runs).
    RecentConversationJournal(ProjectMemoryQueue& memory, FailureLog onFailure,
                              std::optional<QString> folder = std::nullopt,
                              std::chrono::milliseconds retryPause = defaultRetryPause,
                              QObject* parent = nullptr);
    // What waits is handed to the memory queue, which writes it at its own end within its bound; what it
    // cannot write by then stays in the file for the next program.
    ~RecentConversationJournal() override;

    void add(RecentConversationWrite write);
    // The writes not yet taken by their database.
    qsizetype waiting() const;

signals:
    // A write found its database held by another connection and is kept for the next try.
    void writeHeld();
    // Each write's outcome: why it was dropped, empty when its database took it. A write kept for a later
    // try has none yet.
    void saveAttempted(const QString& failure);

private:
    struct Shared;
    struct Round;
    void drain(bool atTheEnd = false);
    void roundEnded(const Round& round);

    // A queue gone first leaves what waits in the file, for the next program.
    QPointer<ProjectMemoryQueue> m_memory;
    FailureLog m_onFailure;
    std::shared_ptr<Shared> m_shared;
    QTimer m_retry;
};

} // namespace corvane
