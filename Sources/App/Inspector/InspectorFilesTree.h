#pragma once

#include "Diff/FileTree.h"
#include "Inspector/InspectorPartSupport.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

namespace corvane {

class InspectorClock;
class InspectorGitWorker;

// The files tab's tree of the project, loaded off the window's thread, which of its folders are unfolded,
// and the monitor that loads it again while the tab is in view, so its badges follow the repository.
class InspectorFilesTree : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kMonitorInterval{2000};

    struct Sources {
        InspectorProjectSource project;
        // The monitor beats: the files tab is in view and there is a project.
        std::function<bool()> monitorWanted;
    };

    InspectorFilesTree(InspectorGitWorker& git, InspectorClock& clock, Sources sources,
                       QObject* parent = nullptr);

    const QList<BridgeInspectorFileNode>& items() const { return m_items; }
    // Grows each time a new tree replaces `items`, so a view rebuilds its rows only then.
    quint64 revision() const { return m_revision; }
    const QSet<QString>& expandedIDs() const { return m_expandedIDs; }

    void refresh();
    void setExpanded(const QString& id, bool expanded);
    bool isLoading() const { return m_task.has_value(); }
    bool hasMonitorTask() const { return m_monitorTask.has_value(); }
    // Starts the monitor when it is wanted and stops it when not.
    void updateMonitor();
    // A load under way no longer counts, and the monitor stops.
    void cancel();
    // Another project: its folds start closed.
    void reset();

signals:
    void changed();

private:
    void load(bool quiet);

    InspectorGitWorker& m_git;
    InspectorClock& m_clock;
    Sources m_sources;
    QList<BridgeInspectorFileNode> m_items;
    QSet<QString> m_expandedIDs;
    quint64 m_revision = 0;
    InspectorTaskHandle m_task;
    InspectorTaskHandle m_monitorTask;
};

} // namespace corvane
