#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace corvane {

// The changes the change-set popover reviews. A rebuild after a git command keeps the identity when the
// same changes remain and only renews `refreshID`, which makes the shown diff load again.
struct BridgeGitDiffPreviewRequest {
    QString root; // the work tree's top level, which the changes' paths are relative to
    QList<BridgeGitScopedChange> changes;
    QUuid refreshID = QUuid::createUuid();

    // The changes' ids joined with "|".
    QString id() const;
};

// The commit whose changed files the commit-changes sheet shows; the sheet is keyed by `commitID`.
struct BridgeGitCommitChangesPreviewRequest {
    QString root; // the work tree's top level
    QString commitID;
    QString title;

    QString id() const { return commitID; }
};

// A hunk revert waiting for the user's answer.
struct BridgeGitPendingHunkRevert {
    QUuid id = QUuid::createUuid();
    BridgeGitScopedChange change;
    QByteArray patch;
};

// The change the detail side shows: the one `selectedID` names, else the first; none for no changes.
std::optional<BridgeGitScopedChange> selectedChangeOf(const BridgeGitDiffPreviewRequest& request,
                                                      const std::optional<QString>& selectedID);

// The change's id and the refresh id: a new value loads the diff again.
QString diffLoadID(const BridgeGitScopedChange& change, const QUuid& refreshID);

} // namespace corvane
