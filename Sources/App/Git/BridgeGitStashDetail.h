#pragma once

#include "Git/BridgeGitCommandResult.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What the inspector shows of one stash: its files and its patch, or why they could not be read.
struct BridgeGitStashDetail {
    QString stashID;  // the stash's refName when it was read
    QString commitID; // the stash itself: "stash@{0}" names another stash once a new one is made
    QStringList changedFiles;
    QString diff;
    std::optional<BridgeGitServiceError> error;

    bool operator==(const BridgeGitStashDetail&) const = default;
};

} // namespace corvane
