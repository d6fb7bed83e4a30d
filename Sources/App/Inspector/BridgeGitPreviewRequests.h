#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace corvane {

// The changes an open diff preview shows; a new `refreshID` makes it load their diffs again.
struct BridgeGitDiffPreviewRequest {
    QString root;
    QList<BridgeGitScopedChange> changes;
    QUuid refreshID;

    QString id() const;
};

// The commit whose changed files the commit-changes sheet shows; the sheet is keyed by `commitID`.
struct BridgeGitCommitChangesPreviewRequest {
    QString root;
    QString commitID;
    QString title;

    QString id() const { return commitID; }
};

} // namespace corvane
