#pragma once

#include "Projects/RemoteProject.h"
#include "TaskPlans/TaskPlanItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace corvane {

// The text of a plan file and of the task lists users type. A plan file is a Markdown checklist that the
// agent edits while it works: only checkbox lines are tasks, so its notes and headings never become tasks.

// The lines of a text, split at every kind of line end, empty pieces dropped.
QStringList taskPlanLines(const QString& text);

// The text of a new plan: the header, then one open checkbox line per item, whatever the items' flags.
QString renderTaskPlan(const QList<TaskPlanItem>& items, const RemoteProject& project,
                       bool autoApproveRequests, TaskPlanStatus status);

// The accepted lines of a text, in order. With `requireCheckbox` a line must carry a checkbox (a plan
// file); without, any line is a task and never starts ticked (a list a user typed or an agent proposed).
QList<TaskPlanItem> parseTaskPlanFile(const QString& text, const WorkProfile& defaultProfile,
                                      bool requireCheckbox);
std::optional<TaskPlanItem> parseTaskPlanLine(const QString& line, const WorkProfile& defaultProfile,
                                              bool requireCheckbox);
// A leading "[profile:<id>]", "[<profile>]" or "<profile>:" and the title after it.
std::optional<std::pair<WorkProfile, QString>> parseProfilePrefix(const QString& text);
// Where a leading "1." to "999." marker ends.
std::optional<qsizetype> numberedListMarkerEnd(const QString& text);
// The value of a line that is nothing but an auto-approve flag; none for any other line.
std::optional<bool> parseAutoApproveFlag(const QString& line);

struct TaskPlanUserList {
    QList<TaskPlanItem> items;
    bool autoApproveRequests = false; // the last flag line wins
};
TaskPlanUserList parseUserTaskList(const QString& text, const WorkProfile& defaultProfile);

// The status word of the first "status:" line, lower-cased; none without one.
std::optional<QString> readTaskPlanStatusText(const QString& text);
// The plan's auto-approve setting: of the lines that read "Auto-approve requests: enabled" or "...: disabled"
// (in any letter case, blanks around them ignored), the last one; off without one. The whole file counts,
// header or not: an agent that edits the plan could as well edit its header.
bool readTaskPlanAutoApprove(const QString& text);
// The status line rewritten, or appended when the text has none.
QString withTaskPlanStatus(const QString& text, TaskPlanStatus status);

} // namespace corvane
