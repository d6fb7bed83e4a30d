#pragma once

#include <QString>

namespace corvane {

// An item the removal refused or could not delete. `path` is the report's text, not the resolved one.
struct XcodeBuildDataRemovalFailure {
    QString path;
    QString message;

    bool operator==(const XcodeBuildDataRemovalFailure&) const = default;
};

} // namespace corvane
