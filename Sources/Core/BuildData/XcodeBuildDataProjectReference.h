#pragma once

#include <QString>
#include <QUuid>

namespace corvane {

// One registered project as the cleaner sees it: `path` is the project folder as an absolute path.
struct XcodeBuildDataProjectReference {
    QUuid id;
    QString name;
    QString path;

    bool operator==(const XcodeBuildDataProjectReference&) const = default;
};

} // namespace corvane
