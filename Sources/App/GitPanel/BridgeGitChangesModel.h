#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSet>

#include <array>

namespace corvane {

struct BridgeGitRepositorySnapshot;

// The changes outline as a tree: the uncommitted group, its staged and working-tree sections (and the
// clean text), and one row per scoped change. A new snapshot is applied in place by change id, so the
// view keeps its scroll position and open sections, and an unchanged snapshot touches nothing.
class BridgeGitChangesModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class RowType { group, stagedSection, workingTreeSection, clean, change };
    enum Role {
        RowTypeRole = Qt::UserRole + 1,
        CountRole,     // headers: the rows below them
        SelectedRole,  // changes: the inspector's selection holds them
        CodeRole,      // changes: the side's status letter
        KindRole,      // changes: BridgeGitChangeKind as int
        DirectoryRole, // changes: the folder part of the path
        ChangeIDRole,  // changes: the scoped change's id text
    };
    static constexpr int sectionCount = 2;

    explicit BridgeGitChangesModel(QObject* parent = nullptr);

    // Returns whether anything changed.
    bool setSnapshot(const BridgeGitRepositorySnapshot& snapshot);
    void setSelectedChangeIDs(const QSet<BridgeGitChangeID>& ids);

    QModelIndex groupIndex() const;
    QModelIndex sectionIndex(int section) const; // 0 staged, 1 working tree
    QModelIndex cleanIndex() const;
    const QList<BridgeGitScopedChange>& sectionChanges(int section) const { return m_sections.at(section); }
    // The change a row stands for, or nothing for a header.
    std::optional<BridgeGitScopedChange> changeAt(const QModelIndex& index) const;
    bool hasFileChanges() const { return m_hasFileChanges; }
    qsizetype totalCount() const { return m_totalCount; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void applySection(int section, const QList<BridgeGitScopedChange>& next);

    std::array<QList<BridgeGitScopedChange>, sectionCount> m_sections;
    QSet<BridgeGitChangeID> m_selected;
    qsizetype m_totalCount = 0;
    bool m_hasFileChanges = false;
    bool m_applied = false;
    QList<BridgeGitFileChange> m_lastChanges;
};

} // namespace corvane
