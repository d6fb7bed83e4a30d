/*
 * Finds the plan an argument means and drives it from its file. The plan comes either from a name
 * or from a search for the newest unfinished one, and both ways then share the same steps: read
 * the items, claim the file, mark it running and await the turn loop. Problems are answered as
 * messages, apart from a failed search, which is returned as an error.
 */
#include "Commands/TaskPlanResume.h"

#include "Commands/FeatureOutputs.h"
#include "Commands/TaskPlanRuns.h"
#include "Commands/TaskPlanStart.h"
#include "Commands/TaskPlanTurnLoop.h"
#include "TaskPlans/TaskPlanFiles.h"
#include "TaskPlans/TaskPlanText.h"

namespace corvane {

namespace {

BridgeCommandOutput answer(BridgeSurfaceMessage message) {
    return commandOutput(std::move(message), {}, std::nullopt, BridgeCommandOutput::Presentation::append);
}

BridgeCommandOutput answer(const QString& text) {
    return answer(plainMessage(text));
}

} // namespace

QString taskPlanAlreadyRunningText(const QString& displayPath) {
    return QStringLiteral("Task plan is already running.\n") + displayPath;
}

QCoro::Task<CommandResult> resumeTaskPlan(QString argument, CommandContext context, TaskPlanRuns& runs) {
    const auto project = selectedTaskPlanProject(context);
    if (!project)
        co_return answer(
            QStringLiteral("Select a project before resuming a task plan. Run /projects first."));
    const QString named = argument.trimmed();
    std::optional<QString> file;
    // Blank text, "latest" and "LATEST" all start the search, so a plan cannot be picked by the
    // bare name "latest".
    if (!named.isEmpty() && named.compare(QLatin1String("latest"), Qt::CaseInsensitive) != 0) {
        file = resolveTaskPlanFile(named, *project);
    } else {
        // A failed search ends here as an error, while a search that finds nothing leaves file
        // empty and is answered below.
        const auto latest = latestUnfinishedTaskPlan(*project, context.bridge.selectedWorkProfile);
        if (!latest)
            co_return std::unexpected(CommandError{latest.error().description()});
        file = *latest;
    }
    if (!file)
        co_return answer(QStringLiteral("No unfinished task plan was found in .corvane/task-plans."));
    const QString display = taskPlanDisplayPath(*file, *project);
    const auto text = readTaskPlanText(*file);
    // A non-empty list proves the text was read, so dereferencing text further down is valid.
    const auto items =
        text ? parseTaskPlanFile(*text, context.bridge.selectedWorkProfile, true) : QList<TaskPlanItem>();
    if (items.isEmpty())
        co_return answer(QStringLiteral("Task plan could not be read.\n") + display);
    // Kept in the frame until the loop has ended. A refusal comes before the status is written, so
    // it changes nothing in the file.
    const auto claim = runs.claim(*file);
    if (!claim)
        co_return answer(taskPlanAlreadyRunningText(display));
    const bool autoApprove = readTaskPlanAutoApprove(*text);
    setTaskPlanStatus(TaskPlanStatus::running, *file);
    auto loop = runTaskPlanTurns({*file, *project, items.size(), autoApprove}, context);
    co_return answer(co_await loop);
}

} // namespace corvane
