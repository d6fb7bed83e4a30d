#pragma once

#include "GitPanel/CommitGraphLayout.h"

#include <QAbstractListModel>

#include <optional>

namespace corvane {

// The branch flow's history, one row per commit with its graph layout. A new history is applied in place
// by commit id: loading older commits appends rows, a new commit on top inserts one, and an unchanged
// history touches nothing, so the list keeps its scroll position.
class BridgeGitCommitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit BridgeGitCommitListModel(QObject* parent = nullptr);

    // Returns whether anything changed.
    bool setCommits(const QList<BridgeGitCommit>& commits);
    void setSelectedCommitID(const std::optional<QString>& id);
    void setMergeBaseCommitID(const std::optional<QString>& id);

    const QList<BridgeGitCommitGraphRowLayout>& rows() const { return m_rows; }
    const std::optional<QString>& selectedCommitID() const { return m_selected; }
    const std::optional<QString>& mergeBaseCommitID() const { return m_mergeBase; }
    double graphWidth() const { return m_graphWidth; }
    int rowOf(const QString& commitID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void changedAll();

    QList<BridgeGitCommitGraphRowLayout> m_rows;
    std::optional<QString> m_selected;
    std::optional<QString> m_mergeBase;
    double m_graphWidth = 22;
};

} // namespace corvane
