#pragma once

#include "Projects/RemoteProject.h"

#include <variant>

namespace corvane {

// One entry of the project lists that chat panels page through. Two items are equal when their projects
// agree in every field, so an item goes stale once its project is selected again.
struct StoredProjectListItem {
    RemoteProject project;
    bool operator==(const StoredProjectListItem&) const = default;
};

using ProjectListItem = std::variant<StoredProjectListItem>;

} // namespace corvane
