/*
 * Lays a commit history out as graph rows and applies it to a Qt list as removals and insertions
 * matched by commit id. setCommits drops the rows that went, inserts the runs that came, then
 * swaps in the freshly laid out list. The selected and merge-base ids are stored apart from the
 * rows, may name a commit that has no row, and reach the views through dataChanged.
 */
#include "GitPanel/BridgeGitCommitListModel.h"

#include <QSet>

namespace corvane {

BridgeGitCommitListModel::BridgeGitCommitListModel(QObject* parent) : QAbstractListModel(parent) {}

bool BridgeGitCommitListModel::setCommits(const QList<BridgeGitCommit>& commits) {
    QList<BridgeGitCommitGraphRowLayout> next = layoutCommitGraph(commits);
    if (next == m_rows)
        return false;
    const double width = commitGraphWidth(next);

    // Rows that went, then the runs that came; survivors keep their order in a topological history.
    QSet<QString> nextIDs;
    for (const auto& row : next)
        nextIDs.insert(row.id());
    // Walking from the end keeps the indices still to be visited valid. With A B C D held and B C
    // gone, end stops at 2, start backs up to 1, and rows 1 to 2 go as one removal.
    for (int end = int(m_rows.size()) - 1; end >= 0;) {
        if (nextIDs.contains(m_rows.at(end).id())) {
            --end;
            continue;
        }
        int start = end;
        while (start > 0 && !nextIDs.contains(m_rows.at(start - 1).id()))
            --start;
        beginRemoveRows({}, start, end);
        m_rows.remove(start, end - start + 1);
        endRemoveRows();
        end = start - 1;
    }
    qsizetype matched = 0;
    for (const auto& row : next)
        if (matched < m_rows.size() && m_rows.at(matched).id() == row.id())
            ++matched;
    // The insertion pass needs the survivors to be a subsequence of next. Held A B against next B
    // A matches only A, so the rows are cleared and come back as one run.
    if (matched != m_rows.size() && !m_rows.isEmpty()) {
        beginRemoveRows({}, 0, int(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
    }
    int i = 0;
    while (i < next.size()) {
        if (i < m_rows.size() && m_rows.at(i).id() == next.at(i).id()) {
            ++i;
            continue;
        }
        int end = i;
        // The survivor at i marks where the run stops; a null id means none is left and the run
        // reaches the end. Held B C against next A B C inserts row 0 and resumes at 1.
        const QString resume = i < m_rows.size() ? m_rows.at(i).id() : QString();
        while (end < next.size() && (resume.isNull() || next.at(end).id() != resume))
            ++end;
        beginInsertRows({}, i, end - 1);
        for (int k = i; k < end; ++k)
            m_rows.insert(k, next.at(k));
        endInsertRows();
        i = end;
    }
    // Lanes are a property of the whole list: a commit on top can move every lane below it.
    m_rows = std::move(next);
    m_graphWidth = width;
    changedAll();
    return true;
}

void BridgeGitCommitListModel::changedAll() {
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

void BridgeGitCommitListModel::setSelectedCommitID(const std::optional<QString>& id) {
    if (id == m_selected)
        return;
    // Both the row losing the selection and the row gaining it need a repaint, so the old id is
    // kept; an id without a row is skipped.
    const std::optional<QString> before = std::exchange(m_selected, id);
    for (const auto& changed : {before, id})
        if (changed)
            if (const int row = rowOf(*changed); row >= 0) {
                // Its dot's ring reaches into the rows beside it.
                const int first = std::max(0, row - 1);
                const int last = std::min(int(m_rows.size()) - 1, row + 1);
                emit dataChanged(index(first), index(last));
            }
}

void BridgeGitCommitListModel::setMergeBaseCommitID(const std::optional<QString>& id) {
    if (id == m_mergeBase)
        return;
    m_mergeBase = id;
    changedAll();
}

int BridgeGitCommitListModel::rowOf(const QString& commitID) const {
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).id() == commitID)
            return row;
    return -1;
}

int BridgeGitCommitListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BridgeGitCommitListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const BridgeGitCommit& commit = m_rows.at(index.row()).commit;
    switch (role) {
    case Qt::DisplayRole:
        return commit.subject.isEmpty() ? commit.abbreviatedID : commit.subject;
    case Qt::ToolTipRole:
        return commit.id;
    case Qt::AccessibleTextRole:
        return commit.abbreviatedID + u' ' + commit.subject;
    default:
        return {};
    }
}

} // namespace corvane
