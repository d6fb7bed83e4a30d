#pragma once

#include "BuildData/XcodeBuildDataArtifact.h"
#include "BuildData/XcodeBuildDataProjectReference.h"
#include "BuildData/XcodeBuildDataScanIssue.h"

#include <QList>

namespace corvane {

// What one scan found: the projects it was given (unchanged, in order), every item once, largest first,
// and one issue per project folder it could not scan.
struct XcodeBuildDataScanReport {
    QList<XcodeBuildDataProjectReference> projects;
    QList<XcodeBuildDataArtifact> artifacts;
    QList<XcodeBuildDataScanIssue> issues;

    bool operator==(const XcodeBuildDataScanReport&) const = default;
};

} // namespace corvane
