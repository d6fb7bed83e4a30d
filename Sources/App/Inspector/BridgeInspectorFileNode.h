#pragma once

#include "Git/BridgeGitFileChange.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One entry of the files tab's tree, or a changed file the git tab previews.
struct BridgeInspectorFileNode {
    QString id; // the absolute path
    QString rootPath;
    QString path;
    QString name;
    bool isDirectory = false;
    QString relativePath; // below the root, no leading "/"
    std::optional<BridgeGitFileChange> change;
    qint64 changedDescendantCount = 0;
    std::optional<QList<BridgeInspectorFileNode>> children;
};

} // namespace corvane
