#pragma once

#include "Projects/RemoteProject.h"
#include "TaskPlans/TaskPlanItem.h"

#include <QList>
#include <QString>
#include <expected>
#include <optional>

namespace corvane {

// What went wrong on disk, with the system's own words.
struct TaskPlanFileError {
    enum class Kind { cannotCreateFolder, cannotWrite, cannotList };
    Kind kind;
    QString path;
    QString detail{};

    QString description() const;
    bool operator==(const TaskPlanFileError&) const = default;
};

// Plan files live in the project, under ".corvane/task-plans". The file is the whole state of a plan;
// nothing about it is kept in memory between commands.
QString taskPlanFolder(const RemoteProject& project);
// "yyyyMMdd-HHmmss" in local time: the creation stamp of a file name.
QString taskPlanTimestamp();
// "task-plan-<stamp>-<8 hex>.md"
QString newTaskPlanFileName();

// Writes a new plan file (creating the folder) and returns its path.
std::expected<QString, TaskPlanFileError> writeNewTaskPlan(const RemoteProject& project,
                                                           const QList<TaskPlanItem>& items,
                                                           bool autoApproveRequests, TaskPlanStatus status);

// The file as UTF-8; none when it cannot be read or is not valid UTF-8.
std::optional<QString> readTaskPlanText(const QString& file);
// Rewrites the status line in place, everything else left as it was. Failures are ignored: the caller's
// message reports the new state either way.
void setTaskPlanStatus(TaskPlanStatus status, const QString& file);
std::optional<QString> readTaskPlanStatus(const QString& file);

// The newest plan file (by modification time) that can still be resumed: not complete, cancelled or a
// draft, with an open item. None when there is no plan folder; an error when it cannot be listed.
std::expected<std::optional<QString>, TaskPlanFileError>
latestUnfinishedTaskPlan(const RemoteProject& project, const WorkProfile& defaultProfile);

// The existing plan file a chat names: a file name in the plan folder, a path relative to the project or
// to the plan folder, or an absolute path. Any file of the project may hold a plan, but the name comes
// from outside, so only one that really lies inside the project counts: paths are compared whole
// component by component after every link and "..", so "/p/app-x/..." is not inside "/p/app" and a link
// out of the project leads nowhere.
std::optional<QString> resolveTaskPlanFile(const QString& argument, const RemoteProject& project);
// Whether `path`, once its links are resolved, lies inside the plan folder.
bool isInsideTaskPlanFolder(const QString& path, const RemoteProject& project);

// The path messages show: relative to the project when the file lies inside it, else in full.
QString taskPlanDisplayPath(const QString& file, const RemoteProject& project);

} // namespace corvane
