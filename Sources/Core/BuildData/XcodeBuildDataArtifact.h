#pragma once

#include "BuildData/XcodeBuildDataArtifactKind.h"

#include <QSet>
#include <QString>
#include <QUuid>

namespace corvane {

// One folder or archive bundle of build data: its normalised path, the space it takes on disk and every
// scanned project it belongs to. A scan never reports one without a project.
struct XcodeBuildDataArtifact {
    QString path;
    qint64 byteCount = 0;
    XcodeBuildDataArtifactKind kind = XcodeBuildDataArtifactKind::project;
    QSet<QUuid> projectIDs;

    bool operator==(const XcodeBuildDataArtifact&) const = default;
};

} // namespace corvane
