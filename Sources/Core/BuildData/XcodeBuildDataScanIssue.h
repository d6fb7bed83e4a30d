#pragma once

#include <QString>
#include <QUuid>

namespace corvane {

// A project the scan could not look into: its folder is missing or is no folder.
struct XcodeBuildDataScanIssue {
    QUuid id;
    QUuid projectID;
    QString message;

    bool operator==(const XcodeBuildDataScanIssue&) const = default;
};

} // namespace corvane
