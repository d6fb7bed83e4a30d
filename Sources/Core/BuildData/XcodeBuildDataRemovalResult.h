#pragma once

#include "BuildData/XcodeBuildDataArtifact.h"
#include "BuildData/XcodeBuildDataRemovalFailure.h"

#include <QList>

namespace corvane {

// What a removal did, in report order. An item that had already gone is in neither list.
struct XcodeBuildDataRemovalResult {
    QList<XcodeBuildDataArtifact> removedArtifacts;
    QList<XcodeBuildDataRemovalFailure> failures;

    bool operator==(const XcodeBuildDataRemovalResult&) const = default;
};

} // namespace corvane
