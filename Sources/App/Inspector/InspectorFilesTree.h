#pragma once

#include "Diff/FileTree.h"
#include "Inspector/InspectorPartSupport.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

namespace corvane {

class InspectorGitWorker;

// The files tab's tree of the project, loaded off the window's thread, and which of its folders are
// unfolded.
class InspectorFilesTree : public QObject {
    Q_OBJECT

public:
    InspectorFilesTree(InspectorGitWorker& git, InspectorProjectSource project, QObject* parent = nullptr);

    const QList<BridgeInspectorFileNode>& items() const { return m_items; }
    // Grows each time a new tree replaces `items`, so a view rebuilds its rows only then.
    quint64 revision() const { return m_revision; }
    const QSet<QString>& expandedIDs() const { return m_expandedIDs; }

    void refresh();
    void setExpanded(const QString& id, bool expanded);
    void cancel();
    // Another project: its folds start closed.
    void reset();

signals:
    void changed();

private:
    InspectorGitWorker& m_git;
    InspectorProjectSource m_project;
    QList<BridgeInspectorFileNode> m_items;
    QSet<QString> m_expandedIDs;
    quint64 m_revision = 0;
    InspectorTaskHandle m_task;
};

} // namespace corvane
