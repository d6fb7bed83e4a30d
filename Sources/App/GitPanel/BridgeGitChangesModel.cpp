/*
 * Turns a git snapshot into a three-level tree and keeps it current with exact row removals,
 * insertions and updates. setSnapshot compares the new reading with the last one, flattens it into
 * one list per section and hands each list that differs to applySection. No tree nodes are stored:
 * an index's internal id tells its level, and m_sections holds the change rows. index, parent,
 * rowCount and data all decode that same id scheme, so a change to it has to reach all four. The
 * selection is a separate set of ids that data looks up for each row.
 */
#include "GitPanel/BridgeGitChangesModel.h"

#include "Git/BridgeGitRepositorySnapshot.h"
#include "GitPanel/GitPanelRules.h"
#include "Kit/PlainTextLabel.h"
#include "Localization/LocalizedText.h"

#include <QHash>

namespace corvane {

namespace {

// Where an index's parent is: the internal id names the node, since rows move while ids stay.
constexpr quintptr groupNode = 1;
constexpr quintptr headerNode = 2;      // the group's children
// Rows of section 0 carry id 10 and rows of section 1 carry 11, so subtracting the base gives the
// section back. changeAt takes any lower id for a header.
constexpr quintptr changeNodeBase = 10; // + section

// Decides whether a section, or a row whose id stayed, needs an update. A field that data starts
// to show must be compared here too, or a change to it alone would not reach the view.
bool sameChange(const BridgeGitScopedChange& a, const BridgeGitScopedChange& b) {
    return a.path == b.path && a.rawStatus == b.rawStatus && a.scope == b.scope && a.code == b.code &&
           a.kind == b.kind;
}

// The group borders are dropped but the order is kept, so a change's position in this list is its
// row number under the section.
QList<BridgeGitScopedChange> flattened(const QList<BridgeGitChangeGroup>& groups) {
    QList<BridgeGitScopedChange> changes;
    for (const BridgeGitChangeGroup& group : groups)
        changes.append(group.changes);
    return changes;
}

} // namespace

BridgeGitChangesModel::BridgeGitChangesModel(QObject* parent) : QAbstractItemModel(parent) {}

QModelIndex BridgeGitChangesModel::groupIndex() const {
    return createIndex(0, 0, groupNode);
}

QModelIndex BridgeGitChangesModel::sectionIndex(int section) const {
    return createIndex(section, 0, headerNode);
}

// The clean text sits after the sections, at row 2, so that rows 0 and 1 can double as section
// numbers. The row is in the tree at all times; showing or hiding it is left to the view.
QModelIndex BridgeGitChangesModel::cleanIndex() const {
    return createIndex(sectionCount, 0, headerNode);
}

bool BridgeGitChangesModel::setSnapshot(const BridgeGitRepositorySnapshot& snapshot) {
    // The monitor hands the same reading every two seconds: sorting and grouping thousands of paths again
    // to find nothing changed would cost more than the whole comparison of the raw list.
    const bool sameChanges =
        m_applied && snapshot.changes.size() == m_lastChanges.size() &&
        std::equal(snapshot.changes.cbegin(), snapshot.changes.cend(), m_lastChanges.cbegin(),
                   [](const BridgeGitFileChange& a, const BridgeGitFileChange& b) {
                       // Order counts: the same files in another order go on to the comparison by
                       // section, which may still find nothing to do.
                       return a.path == b.path && a.status == b.status;
                   });
    if (sameChanges)
        return false;
    // Without this flag a first reading with no changes would equal the empty m_lastChanges and be
    // taken for one already applied.
    m_applied = true;
    m_lastChanges = snapshot.changes;
    const std::array<QList<BridgeGitScopedChange>, sectionCount> next = {
        flattened(snapshot.stagedChanges()), flattened(snapshot.workingTreeChanges())};
    const qsizetype total = snapshot.scopedChanges().size();
    // Read from the raw list and not from the sections, so a file that ends up in neither section
    // still keeps the clean text away.
    const bool hasFileChanges = !snapshot.changes.isEmpty();

    bool changed = false;
    for (int section = 0; section < sectionCount; ++section) {
        const QList<BridgeGitScopedChange>& current = m_sections.at(section);
        const bool same = current.size() == next.at(section).size() &&
                          std::equal(current.cbegin(), current.cend(), next.at(section).cbegin(), sameChange);
        if (same)
            continue;
        // `current` refers to the very list applySection edits, so the old size has to be read
        // before the call. Going from 3 rows to 5 signals the header's count; swapping one file
        // for another leaves it at 3 and signals nothing for the header.
        const qsizetype before = current.size();
        applySection(section, next.at(section));
        if (before != next.at(section).size())
            emit dataChanged(sectionIndex(section), sectionIndex(section), {CountRole});
        changed = true;
    }
    if (total != m_totalCount) {
        // Stored before the signal, because a view may call data from within dataChanged and must
        // find the new count.
        m_totalCount = total;
        emit dataChanged(groupIndex(), groupIndex(), {CountRole});
        changed = true;
    }
    // The clean row's text does not depend on this flag. The true result is what makes the outline
    // view work out again whether the row is hidden.
    if (hasFileChanges != m_hasFileChanges) {
        m_hasFileChanges = hasFileChanges;
        emit dataChanged(cleanIndex(), cleanIndex());
        changed = true;
    }
    return changed;
}

// Survivors keep their relative order (the sort key is part of the id), so removing the rows that went
// and inserting the runs that came is enough; anything else replaces the section's rows.
void BridgeGitChangesModel::applySection(int section, const QList<BridgeGitScopedChange>& next) {
    QList<BridgeGitScopedChange>& current = m_sections[section];
    const QModelIndex parent = sectionIndex(section);

    QSet<QString> nextIDs;
    nextIDs.reserve(next.size());
    for (const BridgeGitScopedChange& change : next)
        nextIDs.insert(change.id());

    // Runs from the end so that a removal does not shift the rows still to be checked, and joins
    // neighbours into one removal. With rows A B C D and a next list of A D, the scan keeps D,
    // grows the run from C back to B, removes rows 1 to 2 and goes on at A.
    for (qsizetype end = current.size() - 1; end >= 0;) {
        if (nextIDs.contains(current.at(end).id())) {
            --end;
            continue;
        }
        qsizetype start = end;
        while (start > 0 && !nextIDs.contains(current.at(start - 1).id()))
            --start;
        // The list may change only between the begin and end calls, since Qt adjusts persistent
        // indexes and views around them.
        beginRemoveRows(parent, int(start), int(end));
        current.remove(start, end - start + 1);
        endRemoveRows();
        end = start - 1;
    }

    QSet<QString> survivors;
    for (const BridgeGitScopedChange& change : current)
        survivors.insert(change.id());
    // Walks the next list and checks that the ids which already have rows come in the order of
    // those rows. With rows A B and a next list of B X A, the first survivor met is B while row 0
    // is A, so the order differs.
    qsizetype matched = 0;
    bool sameOrder = true;
    for (const BridgeGitScopedChange& change : next)
        if (survivors.contains(change.id()))
            if (current.at(matched++).id() != change.id()) {
                sameOrder = false;
                break;
            }
    if (!sameOrder) {
        // An empty list has no valid row range to announce. Once the rows are cleared, the loop
        // below inserts the whole next list as one run.
        if (!current.isEmpty()) {
            beginRemoveRows(parent, 0, int(current.size() - 1));
            current.clear();
            endRemoveRows();
        }
    }

    qsizetype i = 0;
    // At each pass the rows before i already equal the next list, and the old rows from i on
    // appear in the rest of it in the same order.
    while (i < next.size()) {
        if (i < current.size() && current.at(i).id() == next.at(i).id()) {
            if (!sameChange(current.at(i), next.at(i))) {
                current[i] = next.at(i);
                emit dataChanged(index(int(i), 0, parent), index(int(i), 0, parent));
            }
            ++i;
            continue;
        }
        // The run of new rows ends where the next old row turns up again; with no old row left it
        // takes all the rest. With rows A D and a next list of A B C D, i is 1 and end stops at 3,
        // so rows 1 to 2 are inserted and D then matches at 3.
        qsizetype end = i;
        const QString resume = i < current.size() ? current.at(i).id() : QString();
        while (end < next.size() && (resume.isNull() || next.at(end).id() != resume))
            ++end;
        beginInsertRows(parent, int(i), int(end - 1));
        // Blank entries make the room and are overwritten before endInsertRows, so a view does not
        // get to see them.
        current.insert(i, end - i, BridgeGitScopedChange{});
        std::copy(next.cbegin() + i, next.cbegin() + end, current.begin() + i);
        endInsertRows();
        i = end;
    }
}

// Ids without a row are kept as well, so a change that arrives later shows as selected at once.
// Only rows whose state flips are signalled: going from {a, b} to {b, c} touches a and c but not
// b.
void BridgeGitChangesModel::setSelectedChangeIDs(const QSet<BridgeGitChangeID>& ids) {
    if (ids == m_selected)
        return;
    const QSet<BridgeGitChangeID> before = std::exchange(m_selected, ids);
    for (int section = 0; section < sectionCount; ++section) {
        const QList<BridgeGitScopedChange>& changes = m_sections.at(section);
        for (qsizetype row = 0; row < changes.size(); ++row) {
            const BridgeGitChangeID id = changeIDOf(changes.at(row));
            if (before.contains(id) != m_selected.contains(id)) {
                const QModelIndex changed = index(int(row), 0, sectionIndex(section));
                emit dataChanged(changed, changed, {SelectedRole});
            }
        }
    }
}

// Checks the row against the list as it is now, since an index kept across a snapshot may point
// past its end. The result is a copy, so it outlives later edits of the section.
std::optional<BridgeGitScopedChange> BridgeGitChangesModel::changeAt(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() < changeNodeBase)
        return std::nullopt;
    const auto& changes = m_sections.at(index.internalId() - changeNodeBase);
    if (index.row() < 0 || index.row() >= changes.size())
        return std::nullopt;
    return changes.at(index.row());
}

QModelIndex BridgeGitChangesModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    if (!parent.isValid())
        return row == 0 ? groupIndex() : QModelIndex();
    // `<=` lets the clean row through as well as the sections.
    if (parent.internalId() == groupNode)
        return row <= sectionCount ? createIndex(row, 0, headerNode) : QModelIndex();
    // The change's id carries its section, because a row number alone would not tell the sections
    // apart: row 5 of the working tree gets id 11. The clean row and the change rows have no
    // children and fall through to an invalid index.
    if (parent.internalId() == headerNode && parent.row() < sectionCount &&
        row < m_sections.at(parent.row()).size())
        return createIndex(row, 0, changeNodeBase + quintptr(parent.row()));
    return {};
}

QModelIndex BridgeGitChangesModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() == groupNode)
        return {};
    if (child.internalId() == headerNode)
        return groupIndex();
    // Worked out from the id alone, so the answer does not depend on what the section lists hold
    // at the moment.
    return sectionIndex(int(child.internalId() - changeNodeBase));
}

int BridgeGitChangesModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return 1;
    // Counts the clean row even while the view hides it, and has to agree with the rows index
    // accepts.
    if (parent.internalId() == groupNode)
        return sectionCount + 1;
    if (parent.internalId() == headerNode && parent.row() < sectionCount)
        return int(m_sections.at(parent.row()).size());
    return 0;
}

int BridgeGitChangesModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant BridgeGitChangesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (index.internalId() == groupNode) {
        switch (role) {
        case Qt::DisplayRole:
            return localizedText(QStringLiteral("inspector.git.uncommittedChanges"));
        case RowTypeRole:
            return int(RowType::group);
        case CountRole:
            return qlonglong(m_totalCount);
        default:
            return {};
        }
    }
    if (index.internalId() == headerNode) {
        // Handled before the section roles because its row, 2, lies past the two lists in
        // m_sections.
        if (index.row() == sectionCount) {
            if (role == Qt::DisplayRole)
                return localizedText(QStringLiteral("inspector.git.clean"));
            return role == RowTypeRole ? QVariant(int(RowType::clean)) : QVariant();
        }
        switch (role) {
        case Qt::DisplayRole:
            return localizedText(index.row() == 0 ? QStringLiteral("inspector.git.stagedSection")
                                                  : QStringLiteral("inspector.git.workingTreeSection"));
        case RowTypeRole:
            return int(index.row() == 0 ? RowType::stagedSection : RowType::workingTreeSection);
        case CountRole:
            return qlonglong(m_sections.at(index.row()).size());
        default:
            return {};
        }
    }
    const auto change = changeAt(index);
    if (!change)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return changeFileName(change->path);
    case Qt::ToolTipRole:
        return plainTextToolTip(change->path);
    case Qt::AccessibleTextRole:
        // The display text is just the file name, so this adds the status letter and folder, as in
        // "M src/main.cpp".
        return change->code + u' ' + change->path;
    case RowTypeRole:
        return int(RowType::change);
    case SelectedRole:
        return m_selected.contains(changeIDOf(*change));
    case CodeRole:
        return change->code;
    case KindRole:
        return int(change->kind);
    case DirectoryRole:
        return changeDirectory(change->path);
    case ChangeIDRole:
        return change->id();
    default:
        return {};
    }
}

} // namespace corvane
